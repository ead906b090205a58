#pragma once
// Every user setting of the module, kept in config.json in the asset
// folder. One process-wide record; the other subsystems read its fields
// directly, the overlay edits, saves and restores it.

#include <array>
#include <cstdint>
#include <string>

class NexilConfig {
public:
    enum SmaaLevel : int32_t { SmaaOff = 0, SmaaMedium = 1, SmaaHigh = 2, SmaaUltra = 3 };
    enum ComboMode : int32_t { ComboNone = 0, ComboText = 1, ComboShape = 2 };

    struct Main {
        int32_t maxFPS = 98;           // 30 ... 999, the update hook's frame-rate limit
        bool lockMouse = true;         // confine the cursor to the active host window
        bool enableSkinning = true;    // not saved: lets the renderer copy bone matrices
        bool stretchMainMenu = false;  // stretch the 4:3 menu screens over the window
        SmaaLevel smaaLevel = SmaaOff; // 0 ... 3, 0 = off
        bool useD3d9Ex = false;        // create the device through Direct3D 9Ex
        bool hideSettingUI = false;    // hide the settings windows
        int32_t videoMode = 0;         // cut-scene aspect: 0 "ratio_window", 1 "ratio_original"

        template <class Archive>
        void Serialize(Archive& ar);
    };

    // Colours are D3DCOLOR values, 0xAARRGGBB.
    struct ChatFont {
        std::string fontName = "Times New Roman";
        int32_t fontWeight = 800; // 400 ... 800 in the overlay
        int32_t fontSize = 20;    // 9 ... 30 in the overlay
        bool customColorEnabled = false;
        uint32_t chatOutputColor = 0xFFF8EC0Au; // dialogue text
        uint32_t chatInputColor = 0xFF09F914u;  // typed commands and chat
        uint32_t sysInfoColor = 0xFF1DC1E4u;    // in-battle information
        uint32_t bgColor = 0x50000000u;         // text background
        bool changed = false;                   // not saved: the game text rebuilds its fonts

        template <class Archive>
        void Serialize(Archive& ar);
    };

    struct Combo {
        ComboMode mode = ComboShape;
        std::array<float, 2> position = {{0.05f, 0.2f}}; // fractions of width and height, 0 ... 1
        std::string fontName = u8"\u6977\u4F53";
        int32_t fontSize = 48;    // 10 ... 96 in the overlay
        int32_t fontWeight = 400; // 400 ... 800 in the overlay
        uint32_t fontColor = 0xFFFFFF00u;
        float durationLimit = 3.0f; // 2 ... 5 seconds in the overlay
        int32_t reserved = 0;       // not saved: set when a font field changes; the combo remakes its font

        template <class Archive>
        void Serialize(Archive& ar);
    };

    Main main;
    ChatFont chatFont;
    Combo combo;
    std::string path; // UTF-8

    // The process-wide record, made with the defaults on first use.
    static NexilConfig& GetConfig();

    void SetPath(const std::string& utf8Path) { path = utf8Path; }

    // Reads the file over the current values: missing keys, values of the
    // wrong kind and an unreadable file leave them as they are. Returns
    // whether the file was read.
    bool Load();
    // Writes the record; the old file is replaced only once the new one is
    // complete. Returns whether it was written.
    bool Save();
    // The three records back to their defaults; the path stays.
    void RestoreDefaults();
    // maxFPS to 30 ... 999, smaaLevel to 0 ... 3, videoMode to 0 or 1.
    void ApplyClamps();

    // The file's text for the current values (after the clamps).
    std::string ToJsonText();
    // Reads `text` as Load reads a file's content.
    bool FromJsonText(const std::string& text);

    template <class Archive>
    void Serialize(Archive& ar);
};
