// Textures made from surfaces: loads with colour keys, binding, the alpha
// rule of modulate, mip levels, and surfaces as render targets.
#include "tests/d3d/D3D6Family.h"

#include "ddraw/CreateEmulatedDirectDraw.h"
#include "ddraw/m_IDirectDrawSurface4.h"
#include "tests/support/SurfaceDescriptions.h"
#include "tests/support/TextureRecordingDevice.h"

#include <cstring>
#include <vector>

using namespace d3dbed;

namespace {

// Family's fixture with an IDirectDraw4 added, plus helpers that make surfaces, fill them through
// Lock and read the result from the Direct3D 9 side. MakeSurface, MakeSurfaceOf and TextureOf
// return raw pointers whose reference belongs to the caller, so each test must release them or
// hand them to ComPtr::Adopt.
class Textures : public Family {
protected:
    void SetUp() override
    {
        Family::SetUp();
        // A skip or a fatal failure in Family::SetUp ends only that function, so it has to be
        // checked here before ddraw_ is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(S_OK, ddraw_->QueryInterface(IID_IDirectDraw4, ddraw4_.ReceiveVoid()));
    }
    void TearDown() override
    {
        // The extra interface goes first, because it was obtained from the DirectDraw object that
        // the family takes down next.
        ddraw4_.Reset();
        Family::TearDown();
    }
    // A 32-bit texture surface, with an alpha channel when asked.
    IDirectDrawSurface4* MakeSurface(DWORD w, DWORD h, bool alpha, DWORD memory, DWORD mipLevels = 0)
    {
        return MakeSurfaceOf(ddraw4_.Get(), w, h, alpha, memory, mipLevels);
    }
    // Takes the DirectDraw object as a parameter so that a test which builds a second family can
    // make surfaces on that one instead of on ddraw4_. A failed creation is recorded without
    // stopping the test, so callers check the result for null.
    static IDirectDrawSurface4* MakeSurfaceOf(IDirectDraw4* ddraw4, DWORD w, DWORD h, bool alpha, DWORD memory,
                                              DWORD mipLevels = 0)
    {
        DDSURFACEDESC2 d;
        std::memset(&d, 0, sizeof(d));
        d.dwSize = sizeof(d);
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.dwWidth = w;
        d.dwHeight = h;
        d.ddsCaps.dwCaps = DDSCAPS_TEXTURE | memory;
        // With zero levels the count flag and the mipmap capabilities stay out of the description,
        // which then asks for a plain single surface. A chain needs the count together with both
        // capabilities.
        if (mipLevels) {
            d.dwFlags |= DDSD_MIPMAPCOUNT;
            d.dwMipMapCount = mipLevels;
            d.ddsCaps.dwCaps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
        }
        d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        d.ddpfPixelFormat.dwFlags = DDPF_RGB | (alpha ? DDPF_ALPHAPIXELS : 0);
        d.ddpfPixelFormat.dwRGBBitCount = 32;
        d.ddpfPixelFormat.dwRBitMask = 0xFF0000;
        d.ddpfPixelFormat.dwGBitMask = 0xFF00;
        d.ddpfPixelFormat.dwBBitMask = 0xFF;
        // The mask has to agree with DDPF_ALPHAPIXELS above. Without alpha the texel is still 32
        // bits wide, but its top byte belongs to no channel.
        d.ddpfPixelFormat.dwRGBAlphaBitMask = alpha ? 0xFF000000 : 0;
        IDirectDrawSurface4* s = nullptr;
        EXPECT_EQ(DD_OK, ddraw4->CreateSurface(&d, &s, nullptr));
        return s;
    }
    static dx6::IDirect3DTexture2* TextureOf(IDirectDrawSurface4* s)
    {
        dx6::IDirect3DTexture2* t = nullptr;
        EXPECT_EQ(S_OK, s->QueryInterface(dx6::IID_IDirect3DTexture2, reinterpret_cast<void**>(&t)));
        return t;
    }
    // Writes the texels row by row, `w` to a row, into the locked surface. Nothing checks the
    // size: `w` must not be zero and the texels must fit the surface. Returns false when the lock
    // or the unlock fails.
    static bool Fill(IDirectDrawSurface4* s, const std::vector<uint32_t>& texels, DWORD w)
    {
        DDSURFACEDESC2 d;
        std::memset(&d, 0, sizeof(d));
        d.dwSize = sizeof(d);
        if (FAILED(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr)))
            return false;
        // Rows are found through lPitch, because a row in memory may be longer than w * 4 bytes.
        // With w = 4, texel 5 lands in row 1, column 1.
        for (size_t i = 0; i < texels.size(); ++i)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(d.lpSurface) + d.lPitch * (i / w))[i % w] = texels[i];
        return SUCCEEDED(s->Unlock(nullptr));
    }
    // The Direct3D 9 texture the device binds for `t` (left bound on stage 0).
    ComPtr<IDirect3DTexture9> Bound9(dx6::IDirect3DTexture2* t)
    {
        // The texture is set through the Direct3D 6 device and then fetched from the Direct3D 9
        // device, so the result is what really arrived on stage 0. The conditions run in that
        // order and stop at the first failure. The type is checked before the cast below, since a
        // stage can also hold a cube or volume texture.
        ComPtr<IDirect3DBaseTexture9> base;
        if (FAILED(device_->SetTexture(0, t)) || FAILED(device9_->GetTexture(0, base.Receive())) || !base ||
            base->GetType() != D3DRTYPE_TEXTURE)
            return ComPtr<IDirect3DTexture9>();
        return ComPtr<IDirect3DTexture9>(static_cast<IDirect3DTexture9*>(base.Get()));
    }
    // Level 0 of what the device binds for `t`, row by row.
    std::vector<uint32_t> Read(dx6::IDirect3DTexture2* t)
    {
        // Stays empty when nothing was bound or the level can't be locked. A comparison with a
        // list of expected texels then fails instead of reading bad memory.
        std::vector<uint32_t> out;
        ComPtr<IDirect3DTexture9> texture = Bound9(t);
        D3DSURFACE_DESC desc;
        D3DLOCKED_RECT r;
        if (!texture || FAILED(texture->GetLevelDesc(0, &desc)) ||
            FAILED(texture->LockRect(0, &r, nullptr, D3DLOCK_READONLY)))
            return out;
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x)
                out.push_back(reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(r.pBits) + r.Pitch * y)[x]);
        // The level must be unlocked before the texture is used again. Clearing stage 0 then
        // undoes the binding that Bound9 left there.
        texture->UnlockRect(0);
        device_->SetTexture(0, nullptr);
        return out;
    }
    ComPtr<IDirectDraw4> ddraw4_;
};

// Loads the same eight texels into a target with a key and into one without. A texel matching the
// key in its low 24 bits gets alpha 0 and keeps its colour, and the others get alpha FF whatever
// they had before. So 0x80FF00FF becomes 0x00FF00FF with the key and 0xFFFF00FF without it.
TEST_F(Textures, LoadMakesKeyedTexelsTransparentAndTheRestOpaque)
{
    // Magenta appears with four different top bytes to show that alpha plays no part in the match.
    // 0x00FF00FE misses the key by one in blue, and the all-zero texel shows that zero is not
    // taken for transparent by itself.
    const std::vector<uint32_t> source = {0x00FF00FF, 0x80FF00FF, 0x12345678, 0x00FF00FE,
                                          0xFFFF00FF, 0x00000000, 0x7F00FF00, 0x01FF00FF};
    struct Case {
        const char* what;
        bool keyed;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {"key magenta",
         true,
         {0x00FF00FF, 0x00FF00FF, 0xFF345678, 0xFFFF00FE, 0x00FF00FF, 0xFF000000, 0xFF00FF00, 0x00FF00FF}},
        {"no key",
         false,
         {0xFFFF00FF, 0xFFFF00FF, 0xFF345678, 0xFFFF00FE, 0xFFFF00FF, 0xFF000000, 0xFF00FF00, 0xFFFF00FF}},
    };
    for (const Case& c : cases) {
        // Both surfaces are made afresh for each case, so the key set in the first can't carry
        // over into the second. The source lies in system memory and the target in video memory,
        // so Load has to copy between the two.
        IDirectDrawSurface4* from = MakeSurface(4, 2, true, DDSCAPS_SYSTEMMEMORY);
        IDirectDrawSurface4* to = MakeSurface(4, 2, true, DDSCAPS_VIDEOMEMORY);
        ASSERT_TRUE(from && to) << c.what;
        ASSERT_TRUE(Fill(from, source, 4)) << c.what;
        if (c.keyed) {
            DDCOLORKEY key = {0xAAFF00FF, 0xAAFF00FF}; // the top byte is not compared
            // The key is put on the target. The source has none, so the transparency in the result
            // can only come from the target's key.
            ASSERT_EQ(DD_OK, to->SetColorKey(DDCKEY_SRCBLT, &key));
        }
        dx6::IDirect3DTexture2* source2 = TextureOf(from);
        dx6::IDirect3DTexture2* target2 = TextureOf(to);
        ASSERT_TRUE(source2 && target2);
        // A null source is refused with an error code. It is tried before the real load, which
        // must still work afterwards.
        EXPECT_EQ(E_INVALIDARG, target2->Load(nullptr));
        EXPECT_EQ(D3D_OK, target2->Load(source2)) << c.what;
        EXPECT_EQ(c.expected, Read(target2)) << c.what;
        source2->Release();
        target2->Release();
        from->Release();
        to->Release();
    }
    // A smaller source is refused rather than read past its end.
    IDirectDrawSurface4* small = MakeSurface(2, 2, false, DDSCAPS_SYSTEMMEMORY);
    // The target needs 16 texels and the source has 4, so a copy sized by the target would run 12
    // texels too far.
    IDirectDrawSurface4* big = MakeSurface(4, 4, false, DDSCAPS_VIDEOMEMORY);
    dx6::IDirect3DTexture2* s2 = TextureOf(small);
    dx6::IDirect3DTexture2* b2 = TextureOf(big);
    EXPECT_EQ(E_INVALIDARG, b2->Load(s2));
    s2->Release();
    b2->Release();
    small->Release();
    big->Release();
}

// Checks the way back from a Direct3D 9 stage to the Direct3D 6 texture: the same pointer must
// return with one more reference. When there is no such texture the call must fail and also set
// the caller's pointer to null.
TEST_F(Textures, SetAndGetTextureMapBackToTheSurfacesTexture)
{
    IDirectDrawSurface4* surface = MakeSurface(8, 8, false, DDSCAPS_VIDEOMEMORY);
    dx6::IDirect3DTexture2* texture = TextureOf(surface);
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(2u, CountOf(texture)) << "the surface and our query hold it";

    // Binding puts a Direct3D 9 texture of the surface's size on stage 0.
    ComPtr<IDirect3DTexture9> bound = Bound9(texture);
    ASSERT_TRUE(bound);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(D3D_OK, bound->GetLevelDesc(0, &desc));
    EXPECT_EQ(8u, desc.Width);
    EXPECT_EQ(8u, desc.Height);
    bound.Reset();

    // Bound9 left the texture on stage 0, and the GetTexture call below depends on that. The count
    // is taken now so that the reference handed out can be told from those already held.
    const ULONG before = CountOf(texture);
    dx6::IDirect3DTexture2* got = nullptr;
    ASSERT_EQ(D3D_OK, device_->GetTexture(0, &got));
    EXPECT_EQ(texture, got);
    EXPECT_EQ(before + 1, CountOf(texture));
    got->Release();

    EXPECT_EQ(D3DERR_INVALIDCALL, device_->GetTexture(0, nullptr));
    // A texture bound by someone else belongs to no surface.
    IDirect3DTexture9* foreign = nullptr;
    ASSERT_EQ(D3D_OK, device9_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &foreign, nullptr));
    device9_->SetTexture(1, foreign);
    // The value 0x1 is neither null nor a real pointer, so a null afterwards proves that the
    // failing call wrote it. It must never be dereferenced.
    got = reinterpret_cast<dx6::IDirect3DTexture2*>(0x1);
    EXPECT_EQ(D3DERR_INVALIDCALL, device_->GetTexture(1, &got));
    EXPECT_EQ(nullptr, got);
    // The stage is emptied before the release, so the foreign texture does not stay alive through
    // the binding.
    device9_->SetTexture(1, nullptr);
    foreign->Release();
    ASSERT_EQ(D3D_OK, device_->SetTexture(0, nullptr));
    got = reinterpret_cast<dx6::IDirect3DTexture2*>(0x1);
    EXPECT_EQ(D3DERR_INVALIDCALL, device_->GetTexture(0, &got)) << "nothing bound";
    EXPECT_EQ(nullptr, got);
    texture->Release();
    surface->Release();
}

// Setting the modulate blend looks at the texture on stage 0 to choose the alpha operation, so the
// texture is bound before the render state is set. The colour operation is modulate in both cases.
// The reference counts show that this look leaves nothing held.
TEST_F(Textures, ModulateTakesAlphaFromTheTextureOnlyWhenItsFormatHasAlpha)
{
    struct Case {
        const char* what;
        bool alphaFormat;
        DWORD alphaOp;
    };
    // SELECTARG1 passes on the stage's first alpha argument alone and SELECTARG2 the second alone,
    // so neither case multiplies alpha.
    const Case cases[] = {
        {"alpha format", true, D3DTOP_SELECTARG1},
        {"no alpha", false, D3DTOP_SELECTARG2},
    };
    for (const Case& c : cases) {
        IDirectDrawSurface4* surface = MakeSurface(8, 8, c.alphaFormat, DDSCAPS_VIDEOMEMORY);
        dx6::IDirect3DTexture2* texture = TextureOf(surface);
        ASSERT_EQ(D3D_OK, device_->SetTexture(0, texture));
        // Counted after the binding, so any reference the binding itself takes is already included
        // and only the blend's effect is measured.
        const ULONG textureCount = CountOf(texture), surfaceCount = CountOf(surface);
        ASSERT_EQ(D3D_OK, device_->SetRenderState(dx6::D3DRENDERSTATE_TEXTUREMAPBLEND, dx6::D3DTBLEND_MODULATE));
        EXPECT_EQ(c.alphaOp, Stage9(0, D3DTSS_ALPHAOP)) << c.what;
        EXPECT_EQ(static_cast<DWORD>(D3DTOP_MODULATE), Stage9(0, D3DTSS_COLOROP)) << c.what;
        EXPECT_EQ(textureCount, CountOf(texture)) << c.what << ": no reference left behind";
        EXPECT_EQ(surfaceCount, CountOf(surface)) << c.what << ": no reference left behind";
        device_->SetTexture(0, nullptr);
        texture->Release();
        surface->Release();
    }
}

// Callback for InstallDeviceWrapper. It ignores the device it is offered and returns the recording
// device, so the second argument must point to a TextureRecordingDevice.
IDirect3DDevice9* PLUGINSDK_CALL StandInForTheDevice(IDirect3DDevice9*, void* recording)
{
    IDirect3DDevice9* device = static_cast<testsupport::TextureRecordingDevice*>(recording)->AsDevice();
    device->AddRef(); // the device context's reference (counted at the real device)
    return device;
}

// The Direct3D 9 texture behind a binding keeps its count through a
// modulate blend and through GetTexture, whether the Direct3D 6 device sits on
// the real device (which adds a reference to what GetTexture hands out) or on
// a device standing in for it that hands out its recorded texture without one.
TEST_F(Textures, ModulateAndGetTextureLeaveTheDirect3D9TextureCountAsItWas)
{
    PluginSDK::ID3D9Context* context = BedDeviceContext();
    ASSERT_NE(nullptr, context);
    // Declared outside the loop so that it outlives both its installation and its removal. It is
    // built on the fixture's device, so textures bound through it can also be read from device9_.
    testsupport::TextureRecordingDevice recording(device9_);
    ASSERT_TRUE(recording.Ready());
    struct Case {
        const char* what;
        bool standIn;
    };
    const Case cases[] = {{"real device", false}, {"stand-in device", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.standIn) {
            // Installed before the inner block makes its DirectDraw family, because that family
            // takes whichever device is active when it is made. Getting the recording device back
            // shows that the callback's answer was accepted.
            ASSERT_EQ(recording.AsDevice(), context->InstallDeviceWrapper(&StandInForTheDevice, &recording));
        }
        {
            // A family made now draws on the active device.
            ComPtr<IDirectDraw> ddraw;
            ComPtr<IDirectDraw4> ddraw4;
            ComPtr<dx6::IDirect3D3> d3d;
            ComPtr<dx6::IDirect3DDevice3> device;
            ASSERT_EQ(DD_OK, CreateEmulatedDirectDraw(ddraw.Receive()));
            ASSERT_EQ(S_OK, ddraw->QueryInterface(IID_IDirectDraw4, ddraw4.ReceiveVoid()));
            ASSERT_EQ(S_OK, ddraw->QueryInterface(dx6::IID_IDirect3D3, d3d.ReceiveVoid()));
            ASSERT_EQ(D3D_OK, d3d->CreateDevice(dx6::IID_IDirect3DHALDevice, nullptr, device.Receive(), nullptr));
            ComPtr<IDirectDrawSurface4> surface =
                ComPtr<IDirectDrawSurface4>::Adopt(MakeSurfaceOf(ddraw4.Get(), 8, 8, true, DDSCAPS_VIDEOMEMORY));
            ASSERT_TRUE(surface);
            ComPtr<dx6::IDirect3DTexture2> texture = ComPtr<dx6::IDirect3DTexture2>::Adopt(TextureOf(surface.Get()));
            ASSERT_EQ(D3D_OK, device->SetTexture(0, texture.Get()));

            ComPtr<IDirect3DBaseTexture9> texture9;
            ASSERT_EQ(D3D_OK, device9_->GetTexture(0, texture9.Receive()));
            ASSERT_TRUE(texture9);
            EXPECT_EQ(c.standIn ? texture9.Get() : nullptr, recording.Recorded(0)) << "bound through the stand-in";
            const ULONG count = CountOf(texture9.Get());

            ASSERT_EQ(D3D_OK, device->SetRenderState(dx6::D3DRENDERSTATE_TEXTUREMAPBLEND, dx6::D3DTBLEND_MODULATE));
            // The surface has alpha, so SELECTARG1 appears only if the blend really looked at the
            // bound texture. Without this check an unchanged count could mean that nothing was
            // read.
            EXPECT_EQ(static_cast<DWORD>(D3DTOP_SELECTARG1), Stage9(0, D3DTSS_ALPHAOP)) << "the texture was found";
            EXPECT_EQ(count, CountOf(texture9.Get())) << "after the modulate blend";
            dx6::IDirect3DTexture2* got = nullptr;
            ASSERT_EQ(D3D_OK, device->GetTexture(0, &got));
            EXPECT_EQ(texture.Get(), got);
            // The expectation above doesn't stop the test, so `got` may still be null here.
            if (got)
                got->Release();
            EXPECT_EQ(count, CountOf(texture9.Get())) << "after GetTexture";
            // Give back what a faulty read took, so the bed's texture lives on.
            for (ULONG now = CountOf(texture9.Get()); now < count; ++now)
                texture9->AddRef();

            device->SetTexture(0, nullptr);
        }
        // The inner block has already released the family and its surface, so they are gone before
        // the wrapper is removed. The Release pairs with the AddRef in StandInForTheDevice.
        if (c.standIn) {
            context->RemoveDeviceWrapper(recording.AsDevice());
            recording.AsDevice()->Release();
        }
    }
}

// Makes a chain of 16, 8 and 4 texels a side, fills each level through its own surface, then reads
// the levels back through the one Direct3D 9 texture. A level that locked the wrong memory would
// show another level's colour.
TEST_F(Textures, MipLevelsAreSurfacesLockingTheirOwnLevel)
{
    IDirectDrawSurface4* top = MakeSurface(16, 16, false, DDSCAPS_VIDEOMEMORY, 3);
    ASSERT_NE(nullptr, top);
    dx6::IDirect3DTexture2* texture = TextureOf(top);
    ComPtr<IDirect3DTexture9> texture9 = Bound9(texture);
    ASSERT_TRUE(texture9);
    EXPECT_EQ(3u, texture9->GetLevelCount());

    // Walk the chain: each level fills its own Direct3D 9 level.
    IDirectDrawSurface4* level = top;
    // The loop releases every surface it steps through, including the first. This extra reference
    // keeps `top` valid for the release at the end.
    level->AddRef();
    for (DWORD i = 0; i < 3; ++i) {
        DDSURFACEDESC2 d;
        std::memset(&d, 0, sizeof(d));
        d.dwSize = sizeof(d);
        ASSERT_EQ(DD_OK, level->GetSurfaceDesc(&d));
        EXPECT_EQ(16u >> i, d.dwWidth) << "level " << i;
        // Each level gets its own value. The product wraps at 32 bits, giving 0xFF000010,
        // 0xFE000020 and 0xFD000030, and the same expression is used for the check below.
        ASSERT_TRUE(Fill(level, std::vector<uint32_t>((16u >> i) * (16u >> i), 0xFF000010u * (i + 1)), 16u >> i));
        IDirectDrawSurface4* next = nullptr;
        DDSCAPS2 caps = {};
        caps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP;
        // On success `next` carries a reference, which the loop gives back when that surface has
        // had its turn as `level`.
        const HRESULT hr = level->GetAttachedSurface(&caps, &next);
        if (i < 2) {
            ASSERT_EQ(DD_OK, hr) << "level " << i;
            // A sub-level has no texture of its own: binding it unbinds.
            dx6::IDirect3DTexture2* sub = nullptr;
            ASSERT_EQ(S_OK, next->QueryInterface(dx6::IID_IDirect3DTexture2, reinterpret_cast<void**>(&sub)));
            // The top texture is bound again first, so the empty stage found afterwards is the
            // work of binding the sub-level and not left from an earlier turn.
            device_->SetTexture(0, texture);
            EXPECT_EQ(D3D_OK, device_->SetTexture(0, sub));
            IDirect3DBaseTexture9* bound = reinterpret_cast<IDirect3DBaseTexture9*>(0x1);
            device9_->GetTexture(0, &bound);
            EXPECT_EQ(nullptr, bound);
            // `bound` may still be the marker 0x1 if the call wrote nothing, and a marker must not
            // be released.
            if (bound && bound != reinterpret_cast<IDirect3DBaseTexture9*>(0x1))
                bound->Release();
            sub->Release();
        } else {
            EXPECT_NE(DD_OK, hr) << "no level below the last";
        }
        level->Release();
        level = next;
    }
    // Reading goes through the texture fetched before the levels were filled, so the writes must
    // have reached that same object. One texel is enough, because each level was filled with a
    // single value.
    for (UINT i = 0; i < 3; ++i) {
        D3DLOCKED_RECT r;
        ASSERT_EQ(D3D_OK, texture9->LockRect(i, &r, nullptr, D3DLOCK_READONLY));
        EXPECT_EQ(0xFF000010u * (i + 1), *static_cast<const uint32_t*>(r.pBits)) << "level " << i;
        texture9->UnlockRect(i);
    }
    texture9.Reset();
    device_->SetTexture(0, nullptr);
    texture->Release();
    top->Release();
}

// A back buffer set as the render target must put its own Direct3D 9 surface on the device.
// Neither setting it nor getting it back may change its reference count, unlike GetTexture, which
// adds one.
TEST_F(Textures, RenderTargetIsTheSurfacesBackingAndIsNotCounted)
{
    DDSURFACEDESC2 d = testsupport::FlipChainDescription(1);
    IDirectDrawSurface4* primary = nullptr;
    ASSERT_EQ(DD_OK, ddraw4_->CreateSurface(&d, &primary, nullptr));
    IDirectDrawSurface4* back = nullptr;
    DDSCAPS2 caps = {};
    caps.dwCaps = DDSCAPS_BACKBUFFER;
    ASSERT_EQ(DD_OK, primary->GetAttachedSurface(&caps, &back));

    // The family's own target is kept here and put back before the flip chain is released, so the
    // device isn't left drawing to the back buffer.
    ComPtr<IDirect3DSurface9> saved;
    device9_->GetRenderTarget(0, saved.Receive());
    const ULONG count = CountOf(back);
    ASSERT_EQ(D3D_OK, device_->SetRenderTarget(back, 0));
    EXPECT_EQ(count, CountOf(back)) << "the device keeps no reference";
    ComPtr<IDirect3DSurface9> bound, backing;
    device9_->GetRenderTarget(0, bound.Receive());
    // The cast reaches Backing(), which the public interface lacks. It holds only because this
    // surface comes from the emulated DirectDraw.
    static_cast<m_IDirectDrawSurface4*>(back)->Backing()->GetSurface(backing.Receive());
    // Checked separately, because two null pointers would pass the comparison below.
    EXPECT_NE(nullptr, bound.Get());
    EXPECT_EQ(backing.Get(), bound.Get());
    IDirectDrawSurface4* got = nullptr;
    ASSERT_EQ(D3D_OK, device_->GetRenderTarget(&got));
    EXPECT_EQ(back, got);
    // Since no reference came with `got`, it must not be released. The single release of `back`
    // below answers for GetAttachedSurface.
    EXPECT_EQ(count, CountOf(back)) << "handed out without a reference";

    device9_->SetRenderTarget(0, saved.Get());
    back->Release();
    primary->Release();
}

} // namespace
