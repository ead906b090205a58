// CWidescreen: the widescreen service, registered as "IWidescreen". It
// learns the game's resolution and window mode, chooses the game patcher
// and switches it on, rewrites the game's projections for the back buffer's
// shape and hides the game's 2D interface on Shift+F2.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <memory>
#include <string>
#include <vector>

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

class CWidescreen final : public PluginSDK::ObjectImpl<PluginSDK::IWidescreen> {
public:
    CWidescreen(PluginSDK::IContext* context, const WidescreenSettings& settings);
    CWidescreen(PluginSDK::IContext* context, const WidescreenSettings& settings,
                const GameEnvironment& environment);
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

    bool IsInterfaceHidden() const { return m_hideInterface; }
    IGamePatcher* Patcher() const { return m_patcher.get(); }
    IDirect3DDevice9* Device() const { return m_device; }
    void GetBackBufferSize(uint32_t* width, uint32_t* height) const
    {
        *width = m_backBufferWidth;
        *height = m_backBufferHeight;
    }

private:
    static int32_t PLUGINSDK_CALL OnEvent(CWidescreen* self, const char* eventName, PluginSDK::IVariantMap* args);
    void OnDeviceInitialized();
    void OnKeyPress();

    PluginSDK::IContext* m_context;
    std::shared_ptr<IGamePatcher> m_patcher;
    std::vector<PluginSDK::RefPtr<PluginSDK::EventHandlerImpl<CWidescreen>>> m_handlers;
    int32_t m_gameWidth = 640;
    int32_t m_gameHeight = 480;
    bool m_fullScreen = true;
    uint32_t m_backBufferWidth = 0;
    uint32_t m_backBufferHeight = 0;
    bool m_hideInterface = false;
    std::unique_ptr<PluginSDK::GameCamera> m_camera;
    IDirect3DDevice9* m_device = nullptr; // the device context's; not counted here
};
