/*
 * Connects the text queue to Direct3D: it creates a font and a vertex buffer through the device
 * context, keeps only their ids, and draws the queue over the frame about to be presented.
 * OnDeviceInitialized has to succeed in getting the context first; until then OnAboutToPresent
 * just empties the queue. On each present the ids are resolved to interfaces, wrapped in a canvas
 * that lives for that one call, and passed to DrawGameTexts, which calls back into the canvas to
 * measure, fill backgrounds and draw.
 */
#include "game/GameTextLayer.h"

#include <d3dx9.h>

#include "d3d9/DeviceStateSaver.h"
#include "framework/ComPtr.h"
#include "overlay/NexilConfig.h"

// The device context's font slot, not GDI's CreateFont macro.
#undef CreateFont

using namespace PluginSDK;

namespace {

constexpr DWORD kBackgroundFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
// Room for 100 texts of 6 vertices at 20 bytes, 12000 bytes in all. DrawGameTexts caps its count
// at the same constant, so the lock in DrawBackgrounds stays within the buffer.
constexpr UINT kBackgroundBytes = static_cast<UINT>(kBackgroundVertexCount * sizeof(BackgroundVertex));
constexpr DWORD kDefaultCharSet = 1;

// The font and the device of one frame's drawing.
class DeviceTextCanvas final : public TextCanvas {
public:
    // The pointers are borrowed without a reference, so the caller must hold all three for as long
    // as the canvas is used. The font must not be null; the other two may be, and then no
    // backgrounds are drawn.
    DeviceTextCanvas(ID3DXFont* font, IDirect3DDevice9* device, IDirect3DVertexBuffer9* backgrounds)
        : font_(font), device_(device), backgrounds_(backgrounds)
    {}

    void Measure(const std::string& text, TextRect* rect) override
    {
        RECT r = {rect->left, rect->top, rect->right, rect->bottom};
        // DT_CALCRECT only adjusts the rectangle and draws nothing, so the colour passed here has
        // no effect.
        font_->DrawTextA(nullptr, text.c_str(), static_cast<INT>(text.size()), &r, DT_CALCRECT, 0xFFFFFFFF);
        *rect = TextRect{r.left, r.top, r.right, r.bottom};
    }

    void DrawBackgrounds(const TextDrawEntry* entries, size_t count, uint32_t colour) override
    {
        if (!device_ || !backgrounds_)
            return;
        // A buffer that cannot be locked keeps what it held last.
        void* data = nullptr;
        // Only the part in use is locked, 120 bytes per entry. The count must not be zero, since a
        // zero size would lock the whole buffer; DrawGameTexts returns before this call when there
        // is nothing to draw.
        const UINT bytes = static_cast<UINT>(count * 6 * sizeof(BackgroundVertex));
        if (SUCCEEDED(backgrounds_->Lock(0, bytes, &data, 0)) && data) {
            WriteBackgroundQuads(entries, count, colour, static_cast<BackgroundVertex*>(data));
            backgrounds_->Unlock();
        }
        // What the game or the renderer left bound must not shape the
        // quads, and what they expect must be there again afterwards.
        DeviceStateSaver blending(device_);
        // The vertices are already in screen space and carry their own colour, so the fixed
        // pipeline draws them without texture or shaders.
        blending.SetTexture(0, nullptr);
        blending.SetPixelShader(nullptr);
        blending.SetVertexShader(nullptr);
        blending.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        blending.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        blending.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        blending.SetRenderState(D3DRS_LIGHTING, FALSE);
        // Without the depth test the quads cover the finished frame whatever depth the scene left
        // behind.
        blending.SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        blending.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        blending.SetFVF(kBackgroundFvf);
        blending.SetStreamSource(0, backgrounds_, 0, sizeof(BackgroundVertex));
        DeviceStateSaver stage(device_);
        // Colour and alpha both come straight from the vertex, so the alpha of the background
        // colour sets how much of the frame shows through.
        stage.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        stage.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        stage.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        stage.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        // A leftover alpha test could reject the translucent pixels before they are blended.
        stage.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(count * 2));
    }

    void DrawEntry(const TextDrawEntry& entry) override
    {
        RECT r = {entry.rect.left, entry.rect.top, entry.rect.right, entry.rect.bottom};
        font_->DrawTextA(nullptr, entry.text.c_str(), static_cast<INT>(entry.text.size()), &r, 0, entry.colour);
    }

private:
    ID3DXFont* font_;
    IDirect3DDevice9* device_;
    IDirect3DVertexBuffer9* backgrounds_;
};

// The settings are read anew for each drawn frame, so a changed colour shows at once, while a
// changed font waits for the changed flag.
TextStyle StyleFromSettings(const NexilConfig::ChatFont& settings)
{
    TextStyle style;
    style.customColours = settings.customColorEnabled;
    style.outputColour = settings.chatOutputColor;
    style.inputColour = settings.chatInputColor;
    style.systemColour = settings.sysInfoColor;
    style.backgroundColour = settings.bgColor;
    return style;
}

} // namespace

GameTextLayer::~GameTextLayer()
{
    ReleaseResources();
}

void GameTextLayer::ReleaseResources()
{
    if (deviceContext_) {
        if (fontId_)
            deviceContext_->ReleaseResource(fontId_);
        if (vertexBufferId_)
            deviceContext_->ReleaseResource(vertexBufferId_);
    }
    // Zero stands for no resource, so clearing the ids makes a second call harmless, as when the
    // destructor follows an earlier release.
    fontId_ = 0;
    vertexBufferId_ = 0;
}

void GameTextLayer::OnDeviceInitialized()
{
    RefPtr<ID3D9Context> d3d9 = GetServiceAs<ID3D9Context>(context_, "ID3D9Context", "ID3D9Context");
    if (!d3d9)
        return;
    // The old ids belong to the context held so far, so they are released before it is replaced.
    // This also lets the method run again without leaving the earlier font and buffer behind.
    ReleaseResources();
    deviceContext_ = d3d9;
    MakeFont();
    // Direct3D restores managed resources after a device reset, so the buffer need not be made
    // again then.
    vertexBufferId_ = d3d9->CreateVertexBuffer(kBackgroundBytes, D3DUSAGE_WRITEONLY, kBackgroundFvf, D3DPOOL_MANAGED);
}

void GameTextLayer::MakeFont()
{
    const NexilConfig::ChatFont& settings = NexilConfig::GetConfig().chatFont;
    int32_t width = 0, height = 0;
    deviceContext_->GetBackBufferSize(&width, &height);
    // The size setting is meant for a 720 line back buffer and scales with its height, truncated:
    // size 20 gives 30 at 1080 lines.
    const INT fontHeight = static_cast<INT>(height / 720.0 * settings.fontSize);
    RefPtr<IString> face = MakeString(context_, settings.fontName.c_str());
    fontId_ = face ? deviceContext_->CreateFont(fontHeight, 0, static_cast<UINT>(settings.fontWeight), 1, FALSE,
                                                kDefaultCharSet, 0, 0, 0, face.Get())
                   : 0;
}

void GameTextLayer::OnAboutToPresent()
{
    // Cleared first, so that the early returns below report zero texts instead of the previous
    // frame's count.
    lastDrawn_ = 0;
    if (!deviceContext_) {
        queue_.Clear();
        return;
    }
    NexilConfig::ChatFont& settings = NexilConfig::GetConfig().chatFont;
    if (settings.changed) {
        if (fontId_)
            deviceContext_->ReleaseResource(fontId_);
        fontId_ = 0;
        MakeFont();
        // Cleared even if no font could be made, so a failing font is tried once per change and
        // not at every frame.
        settings.changed = false;
    }
    if (queue_.Empty())
        return;
    // The smart pointers keep the font, device and buffer referenced until this method returns,
    // after the last draw.
    ComPtr<IUnknown> font;
    if (fontId_)
        deviceContext_->GetResource(fontId_, font.Receive(), nullptr, 0);
    if (!font) {
        queue_.Clear();
        return;
    }
    TextScreens screens;
    deviceContext_->GetBackBufferSize(&screens.backWidth, &screens.backHeight);
    deviceContext_->GetFrameBufferSize(&screens.gameWidth, &screens.gameHeight);
    ComPtr<IDirect3DDevice9> device;
    deviceContext_->GetActiveDevice(device.Receive());
    ComPtr<IUnknown> backgrounds;
    if (vertexBufferId_)
        deviceContext_->GetResource(vertexBufferId_, backgrounds.Receive(), nullptr, 0);
    // The casts rely on each id having come from the matching create call, since the table hands
    // back a plain IUnknown.
    DeviceTextCanvas canvas(static_cast<ID3DXFont*>(font.Get()), device.Get(),
                            static_cast<IDirect3DVertexBuffer9*>(backgrounds.Get()));
    // The present path may come outside the game's scene.
    const bool ownScene = device && SUCCEEDED(device->BeginScene());
    // BeginScene fails if a scene is already open; drawing then goes into that scene, and ending
    // it is left to whoever began it.
    lastDrawn_ = DrawGameTexts(queue_, drawList_, screens, StyleFromSettings(settings), canvas);
    if (ownScene)
        device->EndScene();
}
