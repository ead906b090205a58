// What components draw over a finished frame, on a live device context:
// a widescreen service of a chosen game size, frames presented on a plain
// background, and the back buffer read inside "AboutToPresentScreen" after
// every component subscribed before the reader has drawn.
#pragma once

#include "d3d9/D3D9Context.h"
#include "framework/ComPtr.h"
#include "sdk/IWidescreen.h"
#include "sdk/ObjectImpl.h"
#include "sdk/PluginHelpers.h"
#include "tests/support/FixedWidescreen.h"
#include "tests/support/PixelProbe.h"

#include <windows.h>
#include <d3d9.h>

#include <cstring>
#include <functional>

namespace testsupport {

// Presents frames of the device context on a background colour and keeps
// the back buffer as it was when the frame was about to be presented. The
// reader subscribes at construction: components made earlier draw before it.
class PresentedFrames {
public:
    PresentedFrames(PluginSDK::IContext* context, D3D9Context* d3d9) : context_(context), d3d9_(d3d9)
    {
        handler_ = PluginSDK::RefPtr<PluginSDK::EventHandlerImpl<PresentedFrames>>(
            new PluginSDK::EventHandlerImpl<PresentedFrames>(this, &PresentedFrames::OnPresent));
        PluginSDK::Subscribe(context_, handler_.Get(), "AboutToPresentScreen");
    }

    // One frame: the frame buffer filled with `background`, then presented.
    // With `read`, Last() is the back buffer as the components left it.
    // `drawAfter` runs on the back buffer after the components, before the
    // read (a test's own reference drawing).
    void Present(D3DCOLOR background, bool read, std::function<void(IDirect3DDevice9*)> drawAfter = nullptr)
    {
        IDirect3DDevice9* device = d3d9_->PeekDevice();
        d3d9_->BindFrameBuffer();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0);
        read_ = read;
        drawAfter_ = std::move(drawAfter);
        last_ = Picture();
        int32_t width = 0, height = 0;
        d3d9_->GetBackBufferSize(&width, &height);
        d3d9_->PresentFrame(RECT{0, 0, width, height});
        drawAfter_ = nullptr;
    }
    const Picture& Last() const { return last_; }

    // Pixels of `picture` that differ from `colour` (alpha not compared).
    static size_t CountOtherThan(const Picture& picture, D3DCOLOR colour, const RECT& area)
    {
        size_t count = 0;
        for (LONG y = area.top; y < area.bottom; ++y)
            for (LONG x = area.left; x < area.right; ++x)
                if (!CompareColor(picture.At(x, y), colour, 0))
                    ++count;
        return count;
    }

private:
    static int32_t PLUGINSDK_CALL OnPresent(PresentedFrames* self, const char*, PluginSDK::IVariantMap*)
    {
        IDirect3DDevice9* device = self->d3d9_->PeekDevice();
        if (self->drawAfter_)
            self->drawAfter_(device);
        if (self->read_) {
            ComPtr<IDirect3DSurface9> back;
            device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Receive());
            self->last_ = ReadPicture(device, back.Get());
        }
        return 1;
    }

    PluginSDK::IContext* context_;
    D3D9Context* d3d9_;
    PluginSDK::RefPtr<PluginSDK::EventHandlerImpl<PresentedFrames>> handler_;
    bool read_ = false;
    std::function<void(IDirect3DDevice9*)> drawAfter_;
    Picture last_;
};

} // namespace testsupport
