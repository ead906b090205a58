#pragma once
// The enhanced renderer's settings for one map, kept in render.json in the
// map's folder: global settings, an ordered list of lights (the first is
// always the directional main light) and an ordered list of object rules.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class RendererConfig {
public:
    enum LightType : int32_t { Directional = 0, Point = 1 };
    enum FogType : int32_t { FogNone = 0, FogCommon = 1, FogHeight = 2 };
    enum ShadowmapSize : int32_t { Shadowmap512 = 512, Shadowmap1024 = 1024, Shadowmap2048 = 2048 };

    // Colours are packed D3DCOLOR values, 0xAARRGGBB.
    struct Global {
        bool enabled = false;
        uint32_t ambientColor = 0xFF808080u; // alpha kept at 255
        ShadowmapSize shadowmapSize = Shadowmap1024;
        bool enableHollowEffect = false;
        float hollowThreshold = 0.3f; // 0 ... 0.5
        bool strictRenderTwoSide = false;
        FogType fogType = FogNone;
        float fogStart = 0.0f;
        float fogEnd = 0.1f;
        std::array<float, 3> fogColor = {{1.0f, 1.0f, 1.0f}};
        float fogHeight = 0.0f;
        float fogHeightScale = 0.5f;
        // Not in the file.
        bool disableModelColor = false; // debug: hide model textures
        bool unusedFlag = false;

        template <class Archive>
        void Serialize(Archive& ar);
    };

    struct Light {
        struct GodRays {
            uint32_t color = 0xFFFFFFFFu;
            int32_t sampleCount = 10; // 3 ... 100
            float density = 1.0f;     // 0 ... 2
            float weight = 0.01f;     // 0 ... 0.1
            float decay = 1.0f;       // 0.95 ... 1.05
            float exposure = 1.0f;    // 0 ... 2
            float scale = 1.0f;       // 1 ... 1000

            template <class Archive>
            void Serialize(Archive& ar);
        };

        std::string name;
        bool enabled = true;
        LightType lightType = Directional;
        std::array<float, 3> position = {{0.0f, 0.0f, 0.0f}};
        std::array<float, 4> rotation = {{0.0f, 0.0f, 0.0f, 1.0f}}; // quaternion x, y, z, w
        // `color` is the 8-bit form of the working colour `colorFullRange`
        // (red, green, blue, alpha; alpha kept at 1), recomputed on writing.
        uint32_t color = 0xFFFFFFFFu;
        std::array<float, 4> colorFullRange = {{1.0f, 1.0f, 1.0f, 1.0f}};
        float brightness = 1.0f; // at least 0.01
        float range = 10.0f;     // at least 0.01
        bool shadowsEnabled = true;
        bool detailShadow = true;
        float shadowStrength = 0.0f; // 0 ... 1
        int32_t pcfRow = 2;          // 0 ... 7
        float normalOffset = 0.003f; // at least 0
        bool bindToObject = false;
        float shadowSplitLogFactor = 0.9f; // 0 ... 0.999
        bool blendAcrossCascade = true;
        float shadowMaxDistance = 0.5f; // 0.1 ... 1
        bool godrayEnabled = false;
        GodRays godRays;
        // Not in the file: set when binding to a map object succeeded.
        bool bindingSucceeded = false;

        // The clamps of one light.
        void Clamp();
        template <class Archive>
        void Serialize(Archive& ar);
    };

    struct Object {
        std::string name; // pattern with * and ? wildcards
        bool castShadows = true;
        bool receiveShadows = true;
        bool affectedByLight = true;
        bool isSkyBox = false;
        // Not in the file: the rule matched at least one map object.
        bool matched = false;

        template <class Archive>
        void Serialize(Archive& ar);
    };

    // What a reload changed for the renderer's dependent state. The effect
    // is always rebuilt (the lights are new) and the object rules always
    // re-evaluated.
    struct ReloadOutcome {
        bool loadedFile = false;           // false: defaults were used
        bool shadowmapSizeChanged = false; // shadow maps to re-create
        bool mainPcfRowChanged = false;    // a shader macro changed
    };

    static const char* const kDefaultLightName; // "pingXingGuang"

    int32_t version = 0; // kept, not interpreted
    Global global;
    std::vector<Light> lights;
    std::vector<Object> objects;
    std::string path; // UTF-8

    // Remembers `utf8Path`, reads the file over the current values and
    // normalises. False (nothing changed but the path) when the file is
    // missing, does not parse or has no root object.
    bool Load(const std::string& utf8Path);
    // Appends the default main light and normalises.
    void LoadDefaults();
    // Clamps every value to its range; the list has a directional first light.
    void Normalize();
    // Writes the record to the remembered path (replacing the file only once
    // the new one is complete), then normalises. Returns whether it was written.
    bool Save();
    // Replaces lights and object rules by those of another file (or the
    // defaults); global keys the file lacks keep their values.
    ReloadOutcome Reload(const std::string& utf8Path);

    // Text of the record as Save writes it (colours recomputed).
    std::string ToJsonText();
    // Reads `text` as Load reads a file's content, without normalising.
    bool ReadJsonText(const std::string& text);

    // <game directory>\<map name>
    static std::string MapFolder(const std::string& gameDirectory, const std::string& mapName);
    // <map folder>\render.json
    static std::string ConfigPathFor(const std::string& mapFolder);
    // <map folder>\<relative with every '/' turned into '\'>
    static std::string ResolveInMapFolder(const std::string& mapFolder, const std::string& relative);

    // The 8-bit colour of a working colour: each channel times 255,
    // truncated, clamped to 0 ... 255.
    static uint32_t PackColor(const std::array<float, 4>& rgba);
    static std::array<float, 4> UnpackColor(uint32_t packed);

    template <class Archive>
    void Serialize(Archive& ar);
};
