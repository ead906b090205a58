// Intro: the welcome banner, registered as the service "Intro". A short
// text in the top-left corner (welcome, the Shift+F1 hint, the loaded
// plug-ins) shown after the first ten presented frames for 7 seconds of game
// time; then it unsubscribes for good.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "overlay/IntroBanner.h"
#include "sdk/ID3D9Context.h"
#include "sdk/IContext.h"
#include "sdk/ObjectImpl.h"
#include "sdk/PluginHelpers.h"

class Intro final : public PluginSDK::ObjectImpl<PluginSDK::IObject> {
public:
    static constexpr D3DCOLOR kColour = 0xC8FF7F27;

    explicit Intro(PluginSDK::IContext* context);
    ~Intro() override;

    int32_t PLUGINSDK_CALL QueryInterface(const char* name, void** out) override;
    const char* PLUGINSDK_CALL GetInterfaceName() override { return "Intro"; }

    const std::wstring& Text() const { return text_; }
    const intro::IntroSchedule& Schedule() const { return schedule_; }
    int32_t Font() const { return font_; }
    bool Subscribed() const { return !handlers_.empty(); }

private:
    static int32_t PLUGINSDK_CALL OnEvent(Intro* self, const char* eventName, PluginSDK::IVariantMap* args);
    void CreateBannerFont();
    void ReleaseFont();
    void OnPresent();
    void Draw();

    PluginSDK::IContext* context_;
    std::vector<PluginSDK::RefPtr<PluginSDK::EventHandlerImpl<Intro>>> handlers_;
    intro::IntroSchedule schedule_;
    std::wstring text_;
    // The device context the font was made by, held so the font can be
    // given back at destruction, after the registry has gone.
    PluginSDK::RefPtr<PluginSDK::ID3D9Context> d3d9_;
    int32_t font_ = 0;
};
