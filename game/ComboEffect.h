// ComboEffect: the hit counter drawn over the game while the character the
// player controls keeps landing hits, as text ("連擊" with the count and the
// last attack's pose name) or as a picture of digit images on a background.
// Driven by the game's events; drawn when the frame is about to be presented.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <array>
#include <string>
#include <vector>

#include "game/ComboRules.h"
#include "overlay/NexilConfig.h"
#include "sdk/ID3D9Context.h"
#include "sdk/IContext.h"
#include "sdk/ObjectImpl.h"
#include "sdk/PluginHelpers.h"

class ComboEffect {
public:
    static constexpr UINT kDigitSize = 64;
    static constexpr UINT kBackgroundWidth = 256;
    static constexpr UINT kBackgroundHeight = 128;

    // `settings` is the combo group of the settings record; it outlives the
    // effect.
    ComboEffect(PluginSDK::IContext* context, NexilConfig::Combo& settings);
    ~ComboEffect();
    ComboEffect(const ComboEffect&) = delete;
    ComboEffect& operator=(const ComboEffect&) = delete;

    const combo::ComboCounter& Counter() const { return counter_; }
    const combo::PoseNames& PoseNames() const { return poseNames_; }
    int32_t DigitImage(int digit) const { return digits_[static_cast<size_t>(digit)]; }
    int32_t BackgroundImage() const { return background_; }
    int32_t Sprite() const { return sprite_; }
    int32_t Font() const { return font_; }

private:
    static int32_t PLUGINSDK_CALL OnEvent(ComboEffect* self, const char* eventName, PluginSDK::IVariantMap* args);
    void LoadResources();
    int32_t LoadComboImage(const std::string& path, UINT width, UINT height);
    void CreateComboFont();
    void ReleaseResources();
    void Draw();
    void DrawCounterText(int32_t width, int32_t height);
    void DrawCounterPicture(IDirect3DDevice9* device, int32_t width, int32_t height);

    PluginSDK::IContext* context_;
    NexilConfig::Combo& settings_;
    std::vector<PluginSDK::RefPtr<PluginSDK::EventHandlerImpl<ComboEffect>>> handlers_;
    combo::ComboCounter counter_;
    combo::PoseNames poseNames_;
    // The device context the resources were made by, held so they can be
    // given back at destruction, after the registry has gone.
    PluginSDK::RefPtr<PluginSDK::ID3D9Context> d3d9_;
    int32_t font_ = 0;
    std::array<int32_t, 10> digits_ = {};
    int32_t background_ = 0;
    int32_t sprite_ = 0;
};
