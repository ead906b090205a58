#pragma once
// NexilGui: the in-game settings window. Shift+F1 shows and hides it; while
// shown it is drawn in every overlay frame ("ImGUIRenderUpdate") with the
// frame rate, the announcement, the version, the help page and three pages
// that edit the settings record live. "保存" writes config.json; "恢复默认设置"
// puts the defaults back in memory.
//
// What the window needs from the platform comes in through Services, so the
// window itself builds and is tested without one.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "announce/FeedDocument.h"
#include "overlay/GuiWidgets.h"
#include "overlay/NexilConfig.h"
#include "sdk/IContext.h"
#include "sdk/ObjectImpl.h"
#include "sdk/PluginHelpers.h"

// True only for an http: or https: URL (scheme in any case, nothing before
// it, "//" and a host after it) without spaces, control characters or
// quotes, which the shell would split into a program's arguments. Links
// come from the network: nothing else may reach the shell.
bool IsOpenableLink(const std::string& url);

// Whether a font family the system lists belongs in the font lists: a
// TrueType family with a name that is not a vertical ("@") variant.
bool IsListedFontFamily(const std::string& utf8Name, bool trueType);

class NexilGui {
public:
    // The last 100 frame rates of the game loop, oldest at `writeIndex`.
    struct FrameRates {
        const float* values = nullptr;
        int count = 0;
        int writeIndex = 0;
        float mean = 0.0f;
    };
    struct FeedImage {
        void* texture = nullptr; // the overlay library's texture handle
        float width = 0.0f, height = 0.0f;
    };
    struct Services {
        std::shared_ptr<GuiWidgets> widgets;
        std::function<void(int32_t level)> setSmaaLevel;
        std::function<void(const char* modeName)> setVideoModeName;
        // Called only with links IsOpenableLink accepts.
        std::function<void(const std::string& url)> openLink;
        std::function<FrameRates()> frameRates;
        // Null until the feed has read its document.
        std::function<const announce::DonateConfig*()> feedConfig;
        std::function<FeedImage()> feedImage;
    };

    static constexpr int32_t kShiftModifier = 1;
    static constexpr int32_t kF1Key = 59; // DirectInput code
    static constexpr int kUKeyIndex = 85; // the overlay library's key table

    NexilGui(PluginSDK::IContext* context, NexilConfig& config, std::set<std::string> fontNames, Services services);
    ~NexilGui();
    NexilGui(const NexilGui&) = delete;
    NexilGui& operator=(const NexilGui&) = delete;

    bool IsOpen() const { return open_; }
    const std::set<std::string>& FontNames() const { return fontNames_; }

private:
    typedef PluginSDK::EventHandlerImpl<NexilGui> Handler;
    static int32_t PLUGINSDK_CALL OnRenderUpdate(NexilGui* self, const char* eventName, PluginSDK::IVariantMap* args);
    static int32_t PLUGINSDK_CALL OnKeyPress(NexilGui* self, const char* eventName, PluginSDK::IVariantMap* args);
    void Subscribe(const char* eventName, Handler::Function function);

    void DrawWindow();
    void DrawMenuBar();
    void DrawHelpPage();
    void DrawFriendLinks(const announce::DonateConfig& feed);
    void DrawMainPage();
    void DrawChatFontPage();
    void DrawComboPage();
    // A combo over the font set; true when `name` was changed.
    bool FontCombo(const char* label, std::string& name);
    void RestoreDefaults();

    PluginSDK::IContext* context_;
    NexilConfig& config_;
    std::set<std::string> fontNames_;
    std::vector<const char*> fontItems_; // views of fontNames_, in its order
    Services services_;
    bool open_ = false;
    std::vector<PluginSDK::RefPtr<Handler>> handlers_;
    bool firstShow_ = true;
};
