/*
 * Connects framework events to the banner's drawing. The constructor builds the text once and
 * subscribes one handler per event. After that the device event makes the font, updates feed game
 * time to schedule_, and presents ask schedule_ whether to count, draw or finish. Drawing needs
 * the font, so presents that come before the device event advance the schedule but show nothing.
 */
#include "overlay/Intro.h"

#include <d3dx9core.h>

#include <chrono>
#include <cstring>

#include "framework/ComPtr.h"
#include "framework/TextEncoding.h"
#include "game/GameLoop.h"
#include "overlay/NexilConfig.h"
#include "sdk/IWidescreen.h"

#undef CreateFont

using namespace PluginSDK;

Intro::Intro(PluginSDK::IContext* context) : context_(context)
{
    const std::u16string wide = nexil::Utf8ToUtf16(intro::BuildIntroText(context_));
    // wchar_t is 16 bits on Windows, so the UTF-16 units copy across one to one and surrogate
    // pairs stay intact.
    text_.assign(wide.begin(), wide.end());
    for (const char* name : {"ID3D9Context_Initialized", "GameUpdate", "AboutToPresentScreen"}) {
        RefPtr<EventHandlerImpl<Intro>> handler(new EventHandlerImpl<Intro>(this, &Intro::OnEvent));
        if (Subscribe(context_, handler.Get(), name))
            handlers_.push_back(handler);
    }
}

Intro::~Intro()
{
    // The handlers were given a raw pointer to this object, so they go before the font state that
    // their events use.
    handlers_.clear();
    ReleaseFont();
}

int32_t Intro::QueryInterface(const char* name, void** out)
{
    if (!name || !out)
        return 0;
    if (std::strcmp(name, "Intro") == 0 || std::strcmp(name, "IObject") == 0)
        return Answer(static_cast<IObject*>(this), out);
    return 0;
}

int32_t Intro::OnEvent(Intro* self, const char* eventName, IVariantMap* args)
{
    if (std::strcmp(eventName, "ID3D9Context_Initialized") == 0) {
        self->CreateBannerFont();
    } else if (std::strcmp(eventName, "GameUpdate") == 0) {
        float delta = 0.0f;
        // An update without a "delta" value is not reported at all, so the schedule treats the
        // next present as one without an update.
        if (MapGetFloat(args, "delta", &delta))
            self->schedule_.OnGameUpdate(delta);
    } else if (std::strcmp(eventName, "AboutToPresentScreen") == 0) {
        self->OnPresent();
    }
    return 1;
}

void Intro::CreateBannerFont()
{
    // A repeated device event would otherwise overwrite font_ and lose the earlier font.
    ReleaseFont();
    d3d9_ = GetServiceAs<ID3D9Context>(context_, "ID3D9Context", "ID3D9Context");
    if (!d3d9_)
        return;
    int32_t width = 0, height = 0;
    d3d9_->GetBackBufferSize(&width, &height);
    RefPtr<IString> face = MakeString(context_, "Times New Roman");
    // The size scales from 20 at a height of 720 and the cast drops the fraction: 1080 gives 30,
    // 768 gives 21.
    font_ = d3d9_->CreateFont(static_cast<INT>(height / 720.0 * 20), 0, 800, 1, FALSE, 1, OUT_DEFAULT_PRECIS,
                              DEFAULT_QUALITY, DEFAULT_PITCH, face.Get());
}

void Intro::ReleaseFont()
{
    // After the device context's shutdown the font went with the device.
    if (d3d9_ && font_) {
        ComPtr<IDirect3DDevice9> device;
        d3d9_->GetDevice(device.Receive());
        if (device)
            d3d9_->ReleaseResource(font_);
    }
    // Clearing both members makes a second call harmless and makes Draw return early.
    font_ = 0;
    d3d9_.Reset();
}

void Intro::OnPresent()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    switch (schedule_.OnPresent(std::chrono::duration_cast<std::chrono::microseconds>(now).count())) {
    case intro::IntroSchedule::Step::Counted: break;
    case intro::IntroSchedule::Step::Draw: Draw(); break;
    case intro::IntroSchedule::Step::Finish:
        // Every subscription ends with its handler; the banner never comes back.
        handlers_.clear();
        break;
    }
}

void Intro::Draw()
{
    if (!d3d9_ || !font_)
        return;
    ComPtr<IUnknown> object;
    // The font is looked up by its id for each drawn frame; if none comes back, that frame is
    // skipped while the schedule runs on.
    d3d9_->GetResource(font_, object.Receive(), nullptr, 0);
    ID3DXFont* font = static_cast<ID3DXFont*>(object.Get());
    if (!font)
        return;
    int32_t width = 0, height = 0;
    if (RefPtr<IWidescreen> widescreen = GetServiceAs<IWidescreen>(context_, "IWidescreen", "IWidescreen"))
        widescreen->GetGameResolution(&width, &height);
    else
        d3d9_->GetBackBufferSize(&width, &height);
    const bool menuStretched = IsInGameUpdate() && NexilConfig::GetConfig().main.stretchMainMenu;
    const intro::TextRect r = intro::IntroTextRect(width, height, menuStretched);
    RECT rect = {r.left, r.top, r.right, r.bottom};
    ComPtr<IDirect3DDevice9> device;
    d3d9_->GetDevice(device.Receive());
    // BeginScene fails when a scene is already open. EndScene is then left to whoever opened it,
    // as closing it here would break their drawing.
    const bool ownScene = device && SUCCEEDED(device->BeginScene());
    font->DrawTextW(nullptr, text_.c_str(), -1, &rect, 0, kColour);
    if (ownScene)
        device->EndScene();
}
