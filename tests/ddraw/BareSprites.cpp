// The floor for the 2D benchmark: the stand-in host's 2D screen with its
// sprites drawn straight through Direct3D 9 (one sprite batch a frame, the key
// colour turned into alpha at load), at the same size, with the same present
// parameters the module uses.
//
//   bare_d3d9_sprites.exe [--frames N] [--sprites N] [--size WxH] [--frame-buffer]
// Prints "bare: N frames in X ms (Y fps)".
// With --frame-buffer the frame is drawn into a render-target texture of the
// same size and copied onto the back buffer before the present, as the
// module's frame buffer is: the floor of anything built on such a texture.
#include "host/scenes/Scene2DPictures.h"
#include "tests/support/BareDevice.h"

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace scene2d;

namespace {

// Builds a one-level texture by calling pixel(x, y) once per texel, so any callable that returns a
// colour as a DWORD will do. Returns null when creation fails; otherwise the caller holds the only
// reference and must release it. The managed pool lets the texture be filled through a plain lock.
template <class F>
IDirect3DTexture9* MakeTexture(IDirect3DDevice9* device, int w, int h, F pixel, bool keyToAlpha)
{
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(device->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr)))
        return nullptr;
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, 0);
    for (int y = 0; y < h; ++y) {
        // Pitch is in bytes and may be larger than w * 4, so the row offset is added to a BYTE
        // pointer before the cast to DWORD.
        DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + locked.Pitch * y);
        for (int x = 0; x < w; ++x) {
            const DWORD p = pixel(x, y);
            // The key is compared with the raw value, before alpha is forced on. A key texel
            // becomes 0, fully transparent; any other turns opaque, so 0x00C03030 is stored as
            // 0xFFC03030.
            row[x] = (keyToAlpha && p == kKey) ? 0 : (p | 0xFF000000);
        }
    }
    texture->UnlockRect(0);
    return texture;
}

} // namespace

int main(int argc, char** argv)
{
    // A steadyAfter of 0 means that no separate steady-state start time is taken.
    int frames = 300, sprites = 200, width = 800, height = 600, steadyAfter = 0;
    bool frameBuffer = false;
    for (int i = 1; i < argc; ++i) {
        // An option that needs a value is ignored when it comes last. A --size without its second
        // number, such as "1024", changes the width and keeps the height.
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--frame-buffer"))
            frameBuffer = true;
        else if (!std::strcmp(argv[i], "--frames") && hasValue)
            frames = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--steady-after") && hasValue)
            steadyAfter = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--sprites") && hasValue)
            sprites = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--size") && hasValue)
            std::sscanf(argv[++i], "%dx%d", &width, &height);
    }
    testsupport::BareDeviceOptions options;
    options.width = width;
    options.height = height;
    testsupport::BareDevice bed;
    if (!bed.Create(options)) {
        std::printf("bare: no device: %s\n", bed.Reason().c_str());
        return 3;
    }
    IDirect3DDevice9* device = bed.Device();
    IDirect3DTexture9* picture = MakeTexture(device, kPictureW, kPictureH, PicturePixel, false);
    // The kinds lie side by side in one row, which is the layout the source rectangles in the
    // sprite loop rely on.
    IDirect3DTexture9* sheet = MakeTexture(device, kSpriteSize * kSpriteKinds, kSpriteSize, SpritePixel, true);
    ID3DXSprite* sprite = nullptr;
    D3DXCreateSprite(device, &sprite);
    if (!picture || !sheet || !sprite)
        return 3;
    IDirect3DSurface9* back = nullptr;
    IDirect3DTexture9* target = nullptr;
    IDirect3DSurface9* targetSurface = nullptr;
    if (frameBuffer) {
        if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) ||
            FAILED(device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                         &target, nullptr)) ||
            FAILED(target->GetSurfaceLevel(0, &targetSurface))) {
            std::printf("bare: no frame buffer\n");
            return 3;
        }
    }

    // The clock starts after all loading, so only the frame loop is measured.
    const double start = testsupport::NowMs();
    double steadyStart = 0;
    for (int frame = 0; frame < frames; ++frame) {
        if (steadyAfter > 0 && frame == steadyAfter)
            steadyStart = testsupport::NowMs();
        testsupport::PumpMessages();
        // Needed each frame, because the copy at the end of the previous one left the back buffer
        // bound.
        if (targetSurface)
            device->SetRenderTarget(0, targetSurface);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203858, 0.0f, 0);
        // At 800x600 the bar spans x 16 to 784 and y 552 to 584.
        const D3DRECT bar = {16, height - 48, width - 16, height - 16};
        device->Clear(1, &bar, D3DCLEAR_TARGET, 0xFFC03030, 0.0f, 0);
        device->BeginScene();
        sprite->Begin(D3DXSPRITE_ALPHABLEND);
        D3DXMATRIX m;
        D3DXVECTOR2 scale(2.0f, 2.0f), at(16.0f, 40.0f);
        // Scaling comes before the translation, so the doubled picture still has its corner at
        // (16, 40).
        D3DXMatrixTransformation2D(&m, nullptr, 0.0f, &scale, nullptr, 0.0f, &at);
        sprite->SetTransform(&m);
        sprite->Draw(picture, nullptr, nullptr, nullptr, 0xFFFFFFFF);
        // The transform stays set for later draws; without this reset the second picture and the
        // sprites would be doubled and shifted too.
        D3DXMatrixIdentity(&m);
        sprite->SetTransform(&m);
        D3DXVECTOR3 same(static_cast<float>(width - kPictureW - 16), 40.0f, 0.0f);
        sprite->Draw(picture, nullptr, nullptr, &same, 0xFFFFFFFF);
        for (int i = 0; i < sprites; ++i) {
            int x = 0, y = 0;
            SpritePosition(frame, i, width, height, &x, &y);
            const int kind = i % kSpriteKinds;
            RECT r = {kind * kSpriteSize, 0, (kind + 1) * kSpriteSize, kSpriteSize};
            D3DXVECTOR3 p(static_cast<float>(x), static_cast<float>(y), 0.0f);
            sprite->Draw(sheet, &r, nullptr, &p, 0xFFFFFFFF);
        }
        // End submits the queued sprites, so it has to come before the render target is switched.
        sprite->End();
        if (targetSurface && (FAILED(device->SetRenderTarget(0, back)) ||
                              FAILED(device->StretchRect(targetSurface, nullptr, back, nullptr, D3DTEXF_POINT)))) {
            std::printf("bare: frame buffer copy failed at frame %d\n", frame);
            return 3;
        }
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    testsupport::PrintFrames(frames, testsupport::NowMs() - start);
    testsupport::PrintSteadyFrames(frames, steadyAfter, steadyStart);
    // A non-null targetSurface implies that target and back were obtained as well, since a failure
    // among the three ends the program earlier.
    if (targetSurface) {
        targetSurface->Release();
        target->Release();
        back->Release();
    }
    sprite->Release();
    sheet->Release();
    picture->Release();
    std::printf("verdict: pass\n");
    return 0;
}
