// CWidescreen: the widescreen service, registered as "IWidescreen". It
// learns the game's resolution and window mode, chooses the game patcher
// and switches it on, rewrites the game's projections for the back buffer's
// shape and hides the game's 2D interface on Shift+F2. It owns the layer
// that redraws the game's texts over the finished frame.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <memory>
#include <string>
#include <vector>

#include "game/ComboEffect.h"
#include "game/GameTextLayer.h"
#include "game/IGamePatcher.h"
#include "game/ProjectionFix.h"
#include "sdk/IContext.h"
#include "sdk/IWidescreen.h"
#include "sdk/ObjectImpl.h"
#include "sdk/PluginHelpers.h"

// The settings the widescreen service's construction uses.
struct WidescreenSettings {
    int smaaLevel = 0;
    int videoMode = 0;
};

// Where the game's own configuration comes from; tests give their own.
struct GameEnvironment {
    std::string configPath = ".\\config.ini";
    std::wstring commandLine; // empty: the process's command line
};

class m_IDirect3DDevice9;

class CWidescreen final : public PluginSDK::ObjectImpl<PluginSDK::IWidescreen> {
public:
    CWidescreen(PluginSDK::IContext* context, const WidescreenSettings& settings);
    CWidescreen(PluginSDK::IContext* context, const WidescreenSettings& settings, const GameEnvironment& environment);
    ~CWidescreen() override;

    int32_t PLUGINSDK_CALL QueryInterface(const char* name, void** out) override;
    const char* PLUGINSDK_CALL GetInterfaceName() override;
    void PLUGINSDK_CALL GetGameVersion(uint8_t* major, uint8_t* minor, uint8_t* build) override;
    int32_t PLUGINSDK_CALL GetGameVersionString(char* buffer, int32_t size) override;
    void PLUGINSDK_CALL GetGameResolution(int32_t* width, int32_t* height) override;
    bool PLUGINSDK_CALL IsFullScreen() override;
    void PLUGINSDK_CALL SetGameInterfaceVisible(bool visible) override;
    PluginSDK::GameCamera* PLUGINSDK_CALL GetCamera() override;

    // The projection fix, for every SetTransform with a matrix: returns the
    // matrix to pass on.
    D3DMATRIX FixTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX& matrix);

    PluginSDK::IContext* FrameworkContext() const { return context_; }
    // The device wrapper installed on "ID3D9Context_Initialized", or null.
    m_IDirect3DDevice9* DeviceWrapper() const { return deviceWrapper_.get(); }
    IGamePatcher* Patcher() const { return patcher_.get(); }
    ComboEffect* Combo() const { return combo_.get(); }
    // The game's texts: the text hook queues into it.
    GameTextLayer& Texts() { return *texts_; }
    IDirect3DDevice9* Device() const { return device_; }
    void GetBackBufferSize(uint32_t* width, uint32_t* height) const
    {
        *width = backBufferWidth_;
        *height = backBufferHeight_;
    }

private:
    static int32_t PLUGINSDK_CALL OnEvent(CWidescreen* self, const char* eventName, PluginSDK::IVariantMap* args);
    void OnDeviceInitialized();
    void OnKeyPress();

    PluginSDK::IContext* context_;
    std::shared_ptr<IGamePatcher> patcher_;
    std::vector<PluginSDK::RefPtr<PluginSDK::EventHandlerImpl<CWidescreen>>> handlers_;
    int32_t gameWidth_ = 640;
    int32_t gameHeight_ = 480;
    bool fullScreen_ = true;
    uint32_t backBufferWidth_ = 0;
    uint32_t backBufferHeight_ = 0;
    bool hideInterface_ = false;
    std::unique_ptr<PluginSDK::GameCamera> camera_;
    std::unique_ptr<ComboEffect> combo_;
    std::unique_ptr<GameTextLayer> texts_;
    IDirect3DDevice9* device_ = nullptr; // the device context's; not counted here
    std::unique_ptr<m_IDirect3DDevice9> deviceWrapper_;
};
