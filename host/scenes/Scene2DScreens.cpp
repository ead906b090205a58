// The game's 2D screens: a primary with a flip chain and one back buffer, a
// clipper on the window, off-screen pictures in system and video memory
// filled through Lock, colour-keyed BltFast sprites, a scaled Blt, colour
// fills, text drawn through GetDC, and the back buffer blitted onto the
// primary every frame. Everything is a function of the frame index, so a
// frame can be compared between runs and DirectDraw implementations.
//
// Variants with one deliberate fault show that a comparison of pictures
// notices such faults: large ones over the whole screen (a sprite key left
// off, a wrong fill colour, the scaled picture drawn 16 pixels aside) and
// small ones within the regions the scene names (one character of the text,
// one sprite a pixel aside, the scaled picture a pixel narrower, a sprite cut
// at the screen's edge one column off), and one that only the first frame
// shows (the sprites' key left off in frame 0, as a key that takes effect a
// frame late would).
#include "host/GameScreen.h"
#include "host/Scene.h"
#include "host/scenes/Scene2DPictures.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace host {
namespace {

using namespace scene2d;

// IID_IDirectDraw4, written here so the host needs no GUID library.

enum class Fault {
    None,
    SpriteKeyOff,
    FillColour,
    PictureShift,
    TextCharacter,
    LoneSpriteAside,
    ScaledNarrower,
    ClipColumn,
    FirstFrameKeyOff
};

// A sprite drawn alone over the background, and the disc sprite cut at the
// screen's left edge the way the game cuts what leaves the screen: only the
// source columns from kClipColumn on are drawn, at x = 0.
constexpr int kLoneSpriteX = 560, kLoneSpriteY = 300;
constexpr int kClipY = 300, kClipColumn = 14;
// The scaled picture's place.
constexpr int kScaledX = 16, kScaledY = 40;

struct Options2D {
    int sprites;
    Fault fault;
    // The lone and the edge-cut sprite; off where the frame must match the
    // plain Direct3D 9 program's sprite for sprite.
    bool detailSprites = true;
};

template <class T>
void ReleaseAndClear(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// Writes pixels through Lock; `pixel(x, y)` gives 0x00RRGGBB.
template <class F>
bool FillThroughLock(IDirectDrawSurface4* surface, int width, int height, F pixel)
{
    DDSURFACEDESC2 d;
    std::memset(&d, 0, sizeof(d));
    d.dwSize = sizeof(d);
    if (FAILED(surface->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr)))
        return false;
    for (int y = 0; y < height; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(d.lpSurface) + d.lPitch * y);
        for (int x = 0; x < width; ++x)
            row[x] = pixel(x, y);
    }
    return SUCCEEDED(surface->Unlock(nullptr));
}

class Screens2D final : public Scene {
public:
    explicit Screens2D(Options2D options) : options_(options) {}

    bool Start(HostEnv& env) override
    {
        if (const char* failed = OpenGameScreen(env, &dd_, &primary_, &back_, &clipper_))
            return Fail(failed);

        DDSURFACEDESC2 pd = PlainSurfaceDescription(kPictureW, kPictureH, DDSCAPS_VIDEOMEMORY);
        if (FAILED(dd_->CreateSurface(&pd, &picture_, nullptr)) ||
            !FillThroughLock(picture_, kPictureW, kPictureH, PicturePixel))
            return Fail("picture (video memory)");
        DDSURFACEDESC2 sd = PlainSurfaceDescription(kSpriteSize * kSpriteKinds, kSpriteSize, DDSCAPS_SYSTEMMEMORY);
        if (FAILED(dd_->CreateSurface(&sd, &sprites_, nullptr)) ||
            !FillThroughLock(sprites_, kSpriteSize * kSpriteKinds, kSpriteSize, SpritePixel))
            return Fail("sprite sheet (system memory)");
        DDCOLORKEY key = {kKey, kKey};
        if (FAILED(sprites_->SetColorKey(DDCKEY_SRCBLT, &key)))
            return Fail("SetColorKey");

        DDSURFACEDESC2 td = PlainSurfaceDescription(kTextW, kTextH, DDSCAPS_SYSTEMMEMORY);
        if (FAILED(dd_->CreateSurface(&td, &text_, nullptr)) || FAILED(text_->SetColorKey(DDCKEY_SRCBLT, &key)))
            return Fail("text surface");
        DDBLTFX fx;
        std::memset(&fx, 0, sizeof(fx));
        fx.dwSize = sizeof(fx);
        fx.dwFillColor = kKey;
        if (FAILED(text_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx)))
            return Fail("text fill");
        HDC dc = nullptr;
        if (FAILED(text_->GetDC(&dc)))
            return Fail("GetDC");
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
        const char* label = options_.fault == Fault::TextCharacter ? "2D SCREEN 800x800" : "2D SCREEN 800x600";
        TextOutA(dc, 4, 4, label, static_cast<int>(std::strlen(label)));
        SelectObject(dc, old);
        if (FAILED(text_->ReleaseDC(dc)))
            return Fail("ReleaseDC");
        return true;
    }

    bool Frame(HostEnv& env, int index) override
    {
        DDBLTFX fx;
        std::memset(&fx, 0, sizeof(fx));
        fx.dwSize = sizeof(fx);
        fx.dwFillColor = 0x00203858;
        if (FAILED(back_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx)))
            return Fail("background fill");

        // The picture twice its size; the fault variant draws it aside.
        const LONG shift = options_.fault == Fault::PictureShift ? 16 : 0;
        const LONG narrower = options_.fault == Fault::ScaledNarrower ? 1 : 0;
        RECT scaled = {kScaledX + shift, kScaledY, kScaledX + shift + 2 * kPictureW - narrower,
                       kScaledY + 2 * kPictureH};
        if (FAILED(back_->Blt(&scaled, picture_, nullptr, DDBLT_WAIT, nullptr)))
            return Fail("scaled Blt");
        RECT same = {env.width - kPictureW - 16, 40, env.width - 16, 40 + kPictureH};
        if (FAILED(back_->Blt(&same, picture_, nullptr, DDBLT_WAIT, nullptr)))
            return Fail("Blt");

        fx.dwFillColor = options_.fault == Fault::FillColour ? 0x00C05030 : 0x00C03030;
        RECT bar = {16, env.height - 48, env.width - 16, env.height - 16};
        if (FAILED(back_->Blt(&bar, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx)))
            return Fail("bar fill");

        const bool keyOff =
            options_.fault == Fault::SpriteKeyOff || (options_.fault == Fault::FirstFrameKeyOff && index == 0);
        const DWORD keyFlag = keyOff ? 0 : DDBLTFAST_SRCCOLORKEY;
        for (int i = 0; i < options_.sprites; ++i) {
            int x = 0, y = 0;
            SpritePosition(index, i, env.width, env.height, &x, &y);
            const int kind = i % kSpriteKinds;
            RECT r = {kind * kSpriteSize, 0, (kind + 1) * kSpriteSize, kSpriteSize};
            if (FAILED(back_->BltFast(static_cast<DWORD>(x), static_cast<DWORD>(y), sprites_, &r,
                                      keyFlag | DDBLTFAST_WAIT)))
                return Fail("sprite BltFast");
        }
        if (options_.detailSprites && !DrawDetailSprites())
            return false;
        RECT t = {0, 0, kTextW, kTextH};
        if (FAILED(back_->BltFast(kTextX, kTextY, text_, &t, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT)))
            return Fail("text BltFast");

        const HRESULT hr = primary_->Blt(nullptr, back_, nullptr, DDBLT_WAIT, nullptr);
        if (hr == DDERR_SURFACELOST) {
            primary_->Restore();
            return true;
        }
        return SUCCEEDED(hr) || Fail("primary Blt");
    }

    void PrintRegions(const HostEnv&) const override
    {
        if (!options_.detailSprites)
            return;
        PrintRegion("text", kTextX, kTextY, kTextW, kTextH);
        PrintRegion("sprite", kLoneSpriteX - 4, kLoneSpriteY - 4, kSpriteSize + 8, kSpriteSize + 8);
        // The right edge of the scaled picture, both sides of it.
        PrintRegion("scaled-edge", kScaledX + 2 * kPictureW - 12, kScaledY, 16, 2 * kPictureH);
        PrintRegion("clipped-edge", 0, kClipY - 4, kSpriteSize - kClipColumn + 6, kSpriteSize + 8);
    }

    void Stop(HostEnv&) override
    {
        if (primary_)
            primary_->SetClipper(nullptr);
        ReleaseAndClear(text_);
        ReleaseAndClear(sprites_);
        ReleaseAndClear(picture_);
        ReleaseAndClear(clipper_);
        ReleaseAndClear(back_);
        ReleaseAndClear(primary_);
        if (dd_)
            dd_->RestoreDisplayMode();
        ReleaseAndClear(dd_);
    }

private:
    static constexpr int kTextX = 16, kTextY = 8, kTextW = 192, kTextH = 24;

    // Drawn over the moving sprites, so that nothing covers them.
    bool DrawDetailSprites()
    {
        const DWORD flags = DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT;
        const DWORD aside = options_.fault == Fault::LoneSpriteAside ? 1 : 0;
        RECT diamond = {kSpriteSize, 0, 2 * kSpriteSize, kSpriteSize};
        if (FAILED(back_->BltFast(kLoneSpriteX + aside, kLoneSpriteY, sprites_, &diamond, flags)))
            return Fail("lone sprite BltFast");
        const LONG column = options_.fault == Fault::ClipColumn ? kClipColumn - 1 : kClipColumn;
        RECT cut = {column, 0, column + kSpriteSize - kClipColumn, kSpriteSize};
        return SUCCEEDED(back_->BltFast(0, kClipY, sprites_, &cut, flags)) || Fail("cut sprite BltFast");
    }

    static bool Fail(const char* what)
    {
        std::printf("scene 2d: %s failed\n", what);
        return false;
    }

    Options2D options_;
    IDirectDraw4* dd_ = nullptr;
    IDirectDrawSurface4* primary_ = nullptr;
    IDirectDrawSurface4* back_ = nullptr;
    IDirectDrawClipper* clipper_ = nullptr;
    IDirectDrawSurface4* picture_ = nullptr;
    IDirectDrawSurface4* sprites_ = nullptr;
    IDirectDrawSurface4* text_ = nullptr;
};

} // namespace

std::unique_ptr<Scene> MakeScene2DScreens()
{
    return std::make_unique<Screens2D>(Options2D{40, Fault::None});
}

std::unique_ptr<Scene> MakeScene2DSprites200()
{
    return std::make_unique<Screens2D>(Options2D{200, Fault::None, false});
}

std::unique_ptr<Scene> MakeScene2DFaultSpriteKey()
{
    return std::make_unique<Screens2D>(Options2D{40, Fault::SpriteKeyOff});
}

std::unique_ptr<Scene> MakeScene2DFaultFill()
{
    return std::make_unique<Screens2D>(Options2D{40, Fault::FillColour});
}

std::unique_ptr<Scene> MakeScene2DFaultShift()
{
    return std::make_unique<Screens2D>(Options2D{40, Fault::PictureShift});
}

std::unique_ptr<Scene> MakeScene2DFaultText()
{
    return std::make_unique<Screens2D>(Options2D{40, Fault::TextCharacter});
}

std::unique_ptr<Scene> MakeScene2DFaultSprite()
{
    return std::make_unique<Screens2D>(Options2D{40, Fault::LoneSpriteAside});
}

std::unique_ptr<Scene> MakeScene2DFaultEdge()
{
    return std::make_unique<Screens2D>(Options2D{40, Fault::ScaledNarrower});
}

std::unique_ptr<Scene> MakeScene2DFaultClip()
{
    return std::make_unique<Screens2D>(Options2D{40, Fault::ClipColumn});
}

std::unique_ptr<Scene> MakeScene2DFaultFirstFrame()
{
    return std::make_unique<Screens2D>(Options2D{40, Fault::FirstFrameKeyOff});
}

} // namespace host
