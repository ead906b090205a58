/*
 * Emulates DirectDraw surfaces on Direct3D 9. The constructor derives a kind from the caps, and
 * Build then decides where the pixels live: in a backing for plain, primary, back buffer and depth
 * surfaces, or in the Direct3D 6 texture object for textures. Flip chains and mip chains are built
 * by constructors creating the next surface, which attached_ holds and whose parent_ leads back
 * up. Blits run from backing to backing, and one onto the primary also presents the frame. Locks
 * go to the Direct3D 9 surface or texture level, one at a time for each surface.
 */
#include "ddraw/m_IDirectDrawSurface4.h"

#include "d3d9/D3D9Context.h"
#include "ddraw/Direct3DSupport.h"
#include "ddraw/FamilyMembers.h"
#include "ddraw/Surface9Backings.h"
#include "ddraw/m_IDirectDraw4.h"
#include "ddraw/m_IDirectDrawClipper.h"
#include "ddraw/m_IDirectDrawPalette.h"

#include <cstring>

namespace {

// What a surface without a backing answers to drawing. It never had one (no
// device context, or a kind that keeps no pixels), so it must not report
// itself lost: the game would restore it forever.
constexpr HRESULT kNoBacking = DDERR_GENERIC;

// Other DirectDraw lock flags are masked off before Direct3D sees them. For example DDLOCK_WAIT
// (0x1) with all three of these is 0x2811, and 0x2811 & 0x2810 leaves 0x2810.
constexpr DWORD kLockFlagsPassed = DDLOCK_READONLY | DDLOCK_NOSYSLOCK | DDLOCK_DISCARDCONTENTS;
static_assert(kLockFlagsPassed == 0x2810, "lock flags Direct3D reads as READONLY, NOSYSLOCK, DISCARD");
static_assert(DDLOCK_READONLY == D3DLOCK_READONLY && DDLOCK_NOSYSLOCK == D3DLOCK_NOSYSLOCK &&
                  DDLOCK_DISCARDCONTENTS == D3DLOCK_DISCARD,
              "the passed lock flags mean the same to Direct3D 9");

// The identifier the family's Direct3D device is registered under
// (IID_IDirect3DDevice3; d3d.h cannot share a unit with d3d9.h).
const GUID kIidDirect3DDevice3 = {0xB0AB3B60, 0x33D7, 0x11D1, {0xA9, 0x81, 0x00, 0xC0, 0x4F, 0xD7, 0xB1, 0x74}};

// The Direct3D 9 texture of a texture object; null without one (or without
// the Direct3D 6 emulation).
ComPtr<IDirect3DTexture9> SurfaceTexture9(const ComPtr<IUnknown>& textureObject)
{
    // The registered function can be absent, so it is tested before the call. Adopt takes over the
    // reference that comes back, which is why callers need no release.
    const auto surfaceTexture9 = RegisteredDirect3DMembers().surfaceTexture9;
    return ComPtr<IDirect3DTexture9>::Adopt(textureObject && surfaceTexture9 ? surfaceTexture9(textureObject.Get())
                                                                             : nullptr);
}

} // namespace

// The order of the tests decides when several bits are set. A back buffer made for a flip chain
// still carries DDSCAPS_PRIMARYSURFACE and comes out as primary here; Build changes the kind at
// the end of the chain.
int m_IDirectDrawSurface4::KindFromCaps(DWORD caps)
{
    if (caps & DDSCAPS_OFFSCREENPLAIN)
        return kSurfaceOffscreenPlain;
    if (caps & DDSCAPS_PRIMARYSURFACE)
        return kSurfacePrimary;
    if (caps & DDSCAPS_TEXTURE)
        return kSurfaceTexture;
    if (caps & DDSCAPS_OVERLAY)
        return kSurfaceOverlay;
    if (caps & DDSCAPS_BACKBUFFER)
        return kSurfaceBackBuffer;
    if (caps & DDSCAPS_ZBUFFER)
        return kSurfaceZBuffer;
    return kSurfaceNone;
}

m_IDirectDrawSurface4::m_IDirectDrawSurface4(const DDSURFACEDESC2& description,
                                             std::shared_ptr<WrapperLookupTable> family, m_IDirectDrawSurface4* parent)
    : EmulatedObject<IDirectDrawSurface4>(std::move(family)), description_(description), parent_(parent)
{
    context_ = D3D9Context::Find();
    kind_ = KindFromCaps(description_.ddsCaps.dwCaps);
    // Must come last: Build reads the context, the kind and the description set above.
    Build();
}

// Needs a context, which Build has checked. The format is A8R8G8B8 whatever the game asked for. If
// the allocation fails the backing stays null, and drawing then answers kNoBacking.
std::unique_ptr<ISurface9Wrapper> m_IDirectDrawSurface4::MakeColourBacking(int kind, UINT width, UINT height)
{
    if (context_->IsHardwareMode())
        return std::unique_ptr<ISurface9Wrapper>(
            new (std::nothrow) HardwareSurface9Wrapper(context_, width, height, D3DFMT_A8R8G8B8, kind, description_));
    return std::unique_ptr<ISurface9Wrapper>(
        new (std::nothrow) SoftwareSurface9Wrapper(context_, width, height, D3DFMT_A8R8G8B8, kind));
}

void m_IDirectDrawSurface4::Build()
{
    // Without a device context there is nothing to keep pixels in; the
    // surface still answers, and its blits and locks fail cleanly.
    if (!context_)
        return;
    // A reference, so a bit added below also shows in the description that GetSurfaceDesc reports.
    DWORD& caps = description_.ddsCaps.dwCaps;
    switch (kind_) {
    case kSurfaceOffscreenPlain:
        backing_ = MakeColourBacking(kSurfaceOffscreenPlain, description_.dwWidth, description_.dwHeight);
        break;
    case kSurfacePrimary: {
        int32_t w = 0, h = 0;
        // A primary takes the frame buffer's size; whatever size the caller put in the description
        // is overwritten.
        context_->GetFrameBufferSize(&w, &h);
        description_.dwWidth = static_cast<DWORD>(w);
        description_.dwHeight = static_cast<DWORD>(h);
        if (!(caps & DDSCAPS_COMPLEX)) {
            backing_ = MakeColourBacking(kSurfacePrimary, description_.dwWidth, description_.dwHeight);
            break;
        }
        if (!(caps & DDSCAPS_FLIP) || !(description_.dwFlags & DDSD_BACKBUFFERCOUNT))
            break; // a chain head without a chain gets no backing
        // Each surface creates the next one with the count reduced by one. With a count of 1 the
        // head is marked as the front buffer and gets a primary backing, and the next surface
        // arrives here with 0, takes the else branch and becomes the back buffer.
        if (description_.dwBackBufferCount > 0) {
            // A surface created further down the chain already has the back buffer bit and must
            // not be marked as the front.
            if (!(caps & DDSCAPS_BACKBUFFER))
                caps |= DDSCAPS_FRONTBUFFER;
            backing_ = MakeColourBacking(kSurfacePrimary, description_.dwWidth, description_.dwHeight);
            // Copied after the size and caps were settled, so the next surface inherits both; the
            // front buffer bit has to be taken out again.
            DDSURFACEDESC2 next = description_;
            next.dwBackBufferCount -= 1;
            next.ddsCaps.dwCaps = (next.ddsCaps.dwCaps & ~DDSCAPS_FRONTBUFFER) | DDSCAPS_BACKBUFFER;
            attached_ =
                ComPtr<m_IDirectDrawSurface4>::Adopt(new (std::nothrow) m_IDirectDrawSurface4(next, family_, this));
        } else {
            // The caps still say primary. Without this change Blt would present when drawing to
            // the back buffer, and BltFast would refuse it.
            kind_ = kSurfaceBackBuffer;
            backing_ = MakeColourBacking(kSurfaceBackBuffer, description_.dwWidth, description_.dwHeight);
        }
        break;
    }
    case kSurfaceZBuffer: {
        int32_t w = 0, h = 0;
        // The depth buffer takes its size and multisampling from the back buffer, because Direct3D
        // 9 needs the two to be compatible when they are used together. The size and depth format
        // in the description are not used.
        context_->GetBackBufferSize(&w, &h);
        description_.dwWidth = static_cast<DWORD>(w);
        description_.dwHeight = static_cast<DWORD>(h);
        D3DMULTISAMPLE_TYPE type = D3DMULTISAMPLE_NONE;
        DWORD quality = 0;
        context_->GetMultiSample(&type, &quality);
        const int32_t id = context_->CreateDepthStencilSurface(static_cast<UINT>(w), static_cast<UINT>(h), D3DFMT_D24X8,
                                                               type, quality, FALSE);
        // The backing knows the depth surface by its id in the context, not by pointer.
        backing_.reset(new (std::nothrow) ZBuffer9Wrapper(context_, id, kSurfaceZBuffer));
        break;
    }
    case kSurfaceTexture: BuildTexture(); break;
    default:
        // Overlays, kind 0 and a stand-alone back buffer have no backing.
        break;
    }
}

// Textures have no backing: the Direct3D 6 texture carries the pixels, and
// the levels below a mip-mapped top are further surfaces locking its levels.
void m_IDirectDrawSurface4::BuildTexture()
{
    // A sub-level's texture object has no Direct3D 9 texture of its own:
    // binding it unbinds the stage.
    const Direct3DMembers& direct3D = RegisteredDirect3DMembers();
    // Without the Direct3D 6 emulation the texture object stays null; the surface is still
    // created, but locking it fails.
    if (direct3D.createSurfaceTexture)
        textureInterface_ = ComPtr<IUnknown>::Adopt(direct3D.createSurfaceTexture(this, description_));
    const bool subLevel =
        (description_.ddsCaps.dwCaps & DDSCAPS_MIPMAP) && (description_.ddsCaps.dwCaps2 & DDSCAPS2_MIPMAPSUBLEVEL);
    // The loop of the top surface creates all levels, so a sub-level stops here and neither enters
    // the map nor builds a chain of its own.
    if (subLevel)
        return;
    ComPtr<IDirect3DTexture9> texture = SurfaceTexture9(textureInterface_);
    if (!texture)
        return;
    // Lets a texture bound on the device be traced back to this surface. If the family has no
    // IDirectDraw4 object the entry is skipped.
    if (m_IDirectDraw4* ddraw = FamilyDirectDraw4())
        ddraw->TextureMap().Add(texture.Get(), this);
    if ((description_.ddsCaps.dwCaps & DDSCAPS_MIPMAP) && description_.dwMipMapCount > 1) {
        m_IDirectDrawSurface4* previous = this;
        // Level 0 is this surface, so the loop starts at 1. A 256x256 texture with a count of 3
        // gets two further surfaces, 128x128 and 64x64.
        for (DWORD level = 1; level < description_.dwMipMapCount; ++level) {
            D3DSURFACE_DESC levelDescription;
            // Fails once the texture has no such level, which ends the chain early when the
            // description asks for more levels than exist.
            if (FAILED(texture->GetLevelDesc(level, &levelDescription)))
                break;
            DDSURFACEDESC2 next = description_;
            // This bit, together with the inherited mipmap bit, makes the new surface's own
            // BuildTexture return early; without it each level would start another chain.
            next.ddsCaps.dwCaps2 |= DDSCAPS2_MIPMAPSUBLEVEL;
            next.dwWidth = levelDescription.Width;
            next.dwHeight = levelDescription.Height;
            // The parent is the level just above, not the top, because TextureLevel counts parent
            // steps to find the level number.
            m_IDirectDrawSurface4* surface = new (std::nothrow) m_IDirectDrawSurface4(next, family_, previous);
            if (!surface)
                break;
            previous->attached_ = ComPtr<m_IDirectDrawSurface4>::Adopt(surface);
            previous = surface;
        }
    }
}

// Looks the object up without creating it or adding a reference. Null when there is no family or
// no such member, so callers have to test it.
m_IDirectDraw4* m_IDirectDrawSurface4::FamilyDirectDraw4() const
{
    return family_ ? dynamic_cast<m_IDirectDraw4*>(family_->Find(IID_IDirectDraw4)) : nullptr;
}

// The Direct3D 9 texture of this texture surface's chain and the level this
// surface is (the number of parent steps to the top), reference added.
ComPtr<IDirect3DTexture9> m_IDirectDrawSurface4::TextureLevel(UINT* level) const
{
    const m_IDirectDrawSurface4* top = this;
    UINT steps = 0;
    // Stops at the first surface whose parent is not a texture. For the second surface below the
    // top it takes two steps, so level becomes 2 and the texture is the top's.
    while (top->parent_ && top->parent_->kind_ == kSurfaceTexture) {
        top = top->parent_;
        ++steps;
    }
    *level = steps;
    return SurfaceTexture9(top->textureInterface_);
}

m_IDirectDrawSurface4::~m_IDirectDrawSurface4()
{
    clipper_ = nullptr;
    // The lower levels or back buffers are let go while this surface is still intact, since they
    // refer to it as their parent.
    attached_ = nullptr;
    if (textureInterface_) {
        // The texture is the map's key and is reached through the texture object, so the entry has
        // to be removed before that object is released. Sub-levels have no texture and skip this.
        ComPtr<IDirect3DTexture9> texture = SurfaceTexture9(textureInterface_);
        m_IDirectDraw4* ddraw = FamilyDirectDraw4();
        if (texture && ddraw && !ddraw->TextureMap().IsDestroying())
            ddraw->TextureMap().Remove(texture.Get());
    }
    textureInterface_ = nullptr;
    backing_.reset();
}

// Tries the surface's own identifiers first, then the texture object, and finally the family. A
// refusal by the texture object is not final.
HRESULT STDMETHODCALLTYPE m_IDirectDrawSurface4::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    if (riid == IID_IDirectDrawSurface4 || riid == IID_IUnknown)
        return ReturnSelf(out);
    // A texture surface answers for its texture object (IDirect3DTexture2).
    if (textureInterface_ && SUCCEEDED(textureInterface_->QueryInterface(riid, out)))
        return S_OK;
    return QueryFamilyMember(family_, riid, out);
}

// Built from the description, which for primary and depth surfaces holds the size taken from the
// context.
RECT m_IDirectDrawSurface4::WholeRect() const
{
    RECT r = {0, 0, static_cast<LONG>(description_.dwWidth), static_cast<LONG>(description_.dwHeight)};
    return r;
}

// Gives null when there is no backing, so callers test the result. The reference is dropped when
// the returned pointer goes out of scope.
ComPtr<IDirect3DSurface9> m_IDirectDrawSurface4::BackingSurface()
{
    ComPtr<IDirect3DSurface9> surface;
    if (backing_)
        backing_->GetSurface(surface.Receive());
    return surface;
}

// Handles a colour fill first and returns, so a fill needs no source and does not present, even on
// the primary. Otherwise it copies from the source backing, and on the primary it presents and
// then clears the source area.
HRESULT STDMETHODCALLTYPE m_IDirectDrawSurface4::Blt(LPRECT destinationRect, LPDIRECTDRAWSURFACE4 source,
                                                     LPRECT sourceRect, DWORD flags, LPDDBLTFX effects)
{
    if (flags & DDBLT_COLORFILL) {
        // The fill colour is carried in the effects structure, so a fill cannot be done without
        // one.
        if (!effects)
            return DDERR_INVALIDPARAMS;
        const RECT rect = destinationRect ? *destinationRect : WholeRect();
        if (!backing_)
            return kNoBacking;
        // Has to run before the drawing call, because it decides whether that call may be held
        // back.
        AllowDeferredDrawing();
        backing_->ColorFill(&rect, effects->dwFillColor);
        return DD_OK;
    }
    if (!source)
        return E_INVALIDARG;

    // The cast is unchecked: a source must be a surface created by this emulation.
    m_IDirectDrawSurface4* from = static_cast<m_IDirectDrawSurface4*>(source);
    RECT src = sourceRect ? *sourceRect : from->WholeRect();
    RECT dst = destinationRect ? *destinationRect : WholeRect();
    // Moves the rectangle to the origin and keeps its size: {100, 50, 740, 530} becomes {0, 0,
    // 640, 480}.
    if (kind_ == kSurfacePrimary) {
        // The frame buffer is the game's whole screen, wherever its window is.
        dst.right -= dst.left;
        dst.bottom -= dst.top;
        dst.left = dst.top = 0;
    }
    const DDCOLORKEY* sourceKey = nullptr;
    // A key in the effects wins over the one stored on the source. If the override flag comes
    // without effects, the stored key is still used when DDBLT_KEYSRC is set; the destination key
    // below follows the same pattern.
    if ((flags & DDBLT_KEYSRCOVERRIDE) && effects)
        sourceKey = &effects->ddckSrcColorkey;
    else if (flags & DDBLT_KEYSRC)
        sourceKey = &from->description_.ddckCKSrcBlt;
    const DDCOLORKEY* destinationKey = nullptr;
    if ((flags & DDBLT_KEYDESTOVERRIDE) && effects)
        destinationKey = &effects->ddckDestColorkey;
    else if (flags & DDBLT_KEYDEST)
        destinationKey = &description_.ddckCKDestBlt;

    if (!backing_ || !from->backing_)
        return kNoBacking;
    AllowDeferredDrawing();
    backing_->Blt(from->backing_.get(), &src, &dst, sourceKey, destinationKey);

    if (kind_ != kSurfacePrimary)
        return DD_OK;
    // Presenting comes before the clear. When the device is lost the source keeps its picture and
    // the game is told to restore.
    if (FAILED(Present(dst))) {
        // The back buffer keeps what it showed; no clear follows.
        if (HardwareSurface9Wrapper* hardware = dynamic_cast<HardwareSurface9Wrapper*>(from->backing_.get()))
            hardware->SettleRecord();
        return DDERR_SURFACELOST;
    }
    // After a successful present the copied area of the source is set to 0, so the next frame does
    // not start on top of the old one.
    from->backing_->ColorFill(&src, 0);
    return DD_OK;
}

// Decided anew before each blit or fill, as the Direct3D device may have joined or left the family
// since the last one. A software backing fails the cast and is left alone.
void m_IDirectDrawSurface4::AllowDeferredDrawing()
{
    // Sprite blits and fills may wait for the next use of the device only
    // while the family has no Direct3D device: that device draws without
    // asking the device context, and waiting drawing would land after its.
    if (HardwareSurface9Wrapper* hardware = dynamic_cast<HardwareSurface9Wrapper*>(backing_.get()))
        hardware->SetDeferDrawing(!family_ || !family_->Find(kIidDirect3DDevice3));
}

// Needs a context; Blt calls it after finding a backing, and a backing is created only with a
// context. The two device-loss codes become DDERR_SURFACELOST and any other result counts as
// success, so the game starts restoring for a lost device and nothing else.
HRESULT m_IDirectDrawSurface4::Present(const RECT& rect)
{
    const HRESULT hr = context_->PresentFrame(rect);
    return hr == D3DERR_DEVICELOST || hr == D3DERR_DEVICENOTRESET ? DDERR_SURFACELOST : DD_OK;
}

// Copies to a position without scaling, so unlike Blt it takes no destination rectangle and
// insists on a source rectangle.
HRESULT STDMETHODCALLTYPE m_IDirectDrawSurface4::BltFast(DWORD x, DWORD y, LPDIRECTDRAWSURFACE4 source,
                                                         LPRECT sourceRect, DWORD flags)
{
    if (!source || !sourceRect)
        return E_INVALIDARG;
    // The primary is refused here, so presenting is left to Blt.
    if (kind_ != kSurfaceOffscreenPlain && kind_ != kSurfaceBackBuffer)
        return E_FAIL;
    m_IDirectDrawSurface4* from = static_cast<m_IDirectDrawSurface4*>(source);
    const DDCOLORKEY* sourceKey = (flags & DDBLTFAST_SRCCOLORKEY) ? &from->description_.ddckCKSrcBlt : nullptr;
    const DDCOLORKEY* destinationKey = (flags & DDBLTFAST_DESTCOLORKEY) ? &description_.ddckCKDestBlt : nullptr;
    if (!backing_ || !from->backing_)
        return kNoBacking;
    AllowDeferredDrawing();
    return backing_->BltFast(from->backing_.get(), sourceRect, static_cast<LONG>(x), static_cast<LONG>(y), sourceKey,
                             destinationKey);
}

// Checks just the surface directly attached to this one. It must have all the caps bits asked for
// and also be a mip sub-level or a back buffer. Asking the front buffer for DDSCAPS_BACKBUFFER
// gives the next surface in the chain, while an attached depth buffer with neither bit answers
// DDERR_NOTFOUND.
HRESULT STDMETHODCALLTYPE m_IDirectDrawSurface4::GetAttachedSurface(LPDDSCAPS2 caps, LPDIRECTDRAWSURFACE4* out)
{
    if (!out)
        return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (!caps || !attached_ || (attached_->description_.ddsCaps.dwCaps & caps->dwCaps) != caps->dwCaps)
        return DDERR_NOTFOUND;
    const DDSCAPS2& theirs = attached_->description_.ddsCaps;
    const bool fits = (theirs.dwCaps & DDSCAPS_MIPMAP) ? (theirs.dwCaps2 & DDSCAPS2_MIPMAPSUBLEVEL) != 0
                                                       : (theirs.dwCaps & DDSCAPS_BACKBUFFER) != 0;
    if (!fits)
        return DDERR_NOTFOUND;
    m_IDirectDrawSurface4* attached = nullptr;
    attached_.CopyTo(&attached);
    *out = attached;
    return DD_OK;
}

// There is one slot for an attached surface, so a new one takes the place of the former. The new
// surface's backing is also bound as the active device's depth buffer, if there is such a device.
HRESULT STDMETHODCALLTYPE m_IDirectDrawSurface4::AddAttachedSurface(LPDIRECTDRAWSURFACE4 surface)
{
    if (!surface)
        return DDERR_INVALIDPARAMS;
    m_IDirectDrawSurface4* attached = static_cast<m_IDirectDrawSurface4*>(surface);
    // A surface attached before keeps the reference it had: the game may
    // still use it without holding one of its own.
    attached_.Detach();
    attached_ = ComPtr<m_IDirectDrawSurface4>(attached);
    if (context_) {
        // Null when the attached surface has no backing; Direct3D 9 takes a null depth surface as
        // having none bound.
        ComPtr<IDirect3DSurface9> depth = attached->BackingSurface();
        ComPtr<IDirect3DDevice9> active;
        context_->GetActiveDevice(active.Receive());
        if (active)
            active->SetDepthStencilSurface(depth.Get());
    }
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE m_IDirectDrawSurface4::GetClipper(LPDIRECTDRAWCLIPPER* out)
{
    if (!out)
        return DDERR_INVALIDPARAMS;
    if (!clipper_) {
        *out = nullptr;
        return DDERR_NOCLIPPERATTACHED;
    }
    m_IDirectDrawClipper* clipper = nullptr;
    clipper_.CopyTo(&clipper);
    *out = clipper;
    return DD_OK;
}

// The clipper is kept so that GetClipper can return it; no blit here consults it. Null removes the
// current clipper and releases it.
HRESULT STDMETHODCALLTYPE m_IDirectDrawSurface4::SetClipper(LPDIRECTDRAWCLIPPER clipper)
{
    if (clipper) {
        // A clipper set before keeps the reference it had, as it always did.
        clipper_.Detach();
        clipper_ = ComPtr<m_IDirectDrawClipper>(static_cast<m_IDirectDrawClipper*>(clipper));
    } else {
        clipper_ = nullptr;
    }
    return DD_OK;
}

namespace {

// Ties a DirectDraw key selector to the description flag that marks the key as set and to the
// member that stores it, so getting and setting share one table.
struct KeySlot {
    DWORD which;
    DWORD flag;
    DDCOLORKEY DDSURFACEDESC2::*member;
};

const KeySlot kKeySlots[] = {
    {DDCKEY_DESTBLT, DDSD_CKDESTBLT, &DDSURFACEDESC2::ddckCKDestBlt},
    {DDCKEY_DESTOVERLAY, DDSD_CKDESTOVERLAY, &DDSURFACEDESC2::ddckCKDestOverlay},
    {DDCKEY_SRCBLT, DDSD_CKSRCBLT, &DDSURFACEDESC2::ddckCKSrcBlt},
    {DDCKEY_SRCOVERLAY, DDSD_CKSRCOVERLAY, &DDSURFACEDESC2::ddckCKSrcOverlay},
};

// The match is exact: a selector combined with another bit, such as DDCKEY_SRCBLT |
// DDCKEY_COLORSPACE, finds no slot.
const KeySlot* FindKeySlot(DWORD which)
{
    for (const KeySlot& slot : kKeySlots)
        if (slot.which == which)
            return &slot;
    return nullptr;
}

} // namespace

HRESULT STDMETHODCALLTYPE m_IDirectDrawSurface4::GetColorKey(DWORD which, LPDDCOLORKEY key)
{
    if (!key)
        return E_INVALIDARG;
    const KeySlot* slot = FindKeySlot(which);
    // The flag tells a key that was set from a member that merely holds some value; black, for
    // instance, is a valid key of 0.
    if (!slot || !(description_.dwFlags & slot->flag))
        return DDERR_NOCOLORKEY;
    *key = description_.*(slot->member);
    return DD_OK;
}

// Stores the key where Blt and BltFast read it. An unknown selector changes nothing and still
// answers DD_OK.
HRESULT STDMETHODCALLTYPE m_IDirectDrawSurface4::SetColorKey(DWORD which, LPDDCOLORKEY key)
{
    if (!key)
        return E_INVALIDARG;
    if (const KeySlot* slot = FindKeySlot(which)) {
        description_.*(slot->member) = *key;
        // Without the flag GetColorKey would go on reporting that there is no key.
        description_.dwFlags |= slot->flag;
    }
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE m_IDirectDrawSurface4::GetDC(HDC* dc)
{
    // Texture surfaces have no backing, so they give no device context here.
    if (!backing_)
        return DDERR_CANTCREATEDC;
    return backing_->GetDC(dc);
}

HRESULT STDMETHODCALLTYPE m_IDirectDrawSurface4::ReleaseDC(HDC dc)
{
    if (!backing_)
        return DDERR_NODC;
    return backing_->ReleaseDC(dc);
}

HRESULT STDMETHODCALLTYPE m_IDirectDrawSurface4::GetPalette(LPDIRECTDRAWPALETTE* out)
{
    // Palettes live on real surfaces, which the emulation does not have.
    return GlobalWrapperTable::Instance().WrapOrReuse<m_IDirectDrawPalette>(kNoRealObject, out);
}

HRESULT STDMETHODCALLTYPE m_IDirectDrawSurface4::GetSurfaceDesc(LPDDSURFACEDESC2 out)
{
    if (!out)
        return DDERR_INVALIDPARAMS;
    // Copies the full structure, dwSize included, whatever size the caller filled in, so out must
    // have room for a whole DDSURFACEDESC2.
    std::memcpy(out, &description_, sizeof(description_));
    return DD_OK;
}

// Only a primary reports loss, and Restore on a primary is also what resets the device, so the
// game's usual check-and-restore loop leads to the right surface.
HRESULT STDMETHODCALLTYPE m_IDirectDrawSurface4::IsLost()
{
    if (kind_ == kSurfacePrimary && context_ && context_->IsDeviceLost())
        return DDERR_SURFACELOST;
    return DD_OK;
}

// Works on plain surfaces and textures. The result is the surface's description with the pointer
// and pitch of the locked memory filled in.
HRESULT STDMETHODCALLTYPE m_IDirectDrawSurface4::Lock(LPRECT rect, LPDDSURFACEDESC2 out, DWORD flags, HANDLE)
{
    if (locked_)
        return E_FAIL;
    if (!out)
        return DDERR_INVALIDPARAMS;
    const DWORD d3dFlags = flags & kLockFlagsPassed;
    D3DLOCKED_RECT locked;
    if (kind_ == kSurfaceOffscreenPlain) {
        // An equality test, not a mask: a surface with these two caps and any further bit gets
        // past it.
        if (description_.ddsCaps.dwCaps == (DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE))
            return E_INVALIDARG;
        ComPtr<IDirect3DSurface9> surface = BackingSurface();
        if (!surface)
            return E_INVALIDARG;
        if (FAILED(surface->LockRect(&locked, rect, d3dFlags)))
            return E_INVALIDARG;
    } else if (kind_ == kSurfaceTexture) {
        UINT level = 0;
        // A mip level has no pixels of its own, so the lock is taken on the top's texture at this
        // surface's level number.
        ComPtr<IDirect3DTexture9> texture = TextureLevel(&level);
        if (!texture)
            return E_INVALIDARG;
        if (FAILED(texture->LockRect(level, &locked, rect, d3dFlags)))
            return E_INVALIDARG;
    } else {
        // The back buffer, the primary and the rest cannot be locked.
        return E_FAIL;
    }
    // Copied before the two assignments below, which it would otherwise overwrite with the stored
    // values.
    std::memcpy(out, &description_, sizeof(description_));
    out->lpSurface = locked.pBits;
    out->lPitch = locked.Pitch;
    // Set after Direct3D has granted the lock, so a failed attempt can be repeated without an
    // Unlock.
    locked_ = true;
    return DD_OK;
}

// Ignores the rectangle and releases whatever Lock took. If it fails, locked_ stays true, so a new
// Lock is refused until an Unlock succeeds.
HRESULT STDMETHODCALLTYPE m_IDirectDrawSurface4::Unlock(LPRECT)
{
    if (!locked_)
        return E_FAIL;
    if (kind_ == kSurfaceTexture) {
        // The level is worked out again from the parent links, which are the same as at the lock,
        // so the same level is unlocked.
        UINT level = 0;
        ComPtr<IDirect3DTexture9> texture = TextureLevel(&level);
        if (!texture)
            return E_INVALIDARG;
        if (FAILED(texture->UnlockRect(level)))
            return E_INVALIDARG;
        locked_ = false;
        return DD_OK;
    }
    if (kind_ != kSurfaceOffscreenPlain)
        return E_FAIL;
    ComPtr<IDirect3DSurface9> surface = BackingSurface();
    if (!surface)
        return E_INVALIDARG;
    if (FAILED(surface->UnlockRect()))
        return E_INVALIDARG;
    locked_ = false;
    return DD_OK;
}

// A primary resets the device; a depth surface binds itself again; other kinds have nothing to do
// and report success.
HRESULT STDMETHODCALLTYPE m_IDirectDrawSurface4::Restore()
{
    if (!context_)
        return DD_OK;
    if (kind_ == kSurfacePrimary) {
        if (FAILED(context_->ResetDevice()))
            return E_FAIL;
    } else if (kind_ == kSurfaceZBuffer) {
        ComPtr<IDirect3DDevice9> device;
        context_->GetDevice(device.Receive());
        ComPtr<IDirect3DSurface9> depth = BackingSurface();
        if (device) {
            // A Direct3D 9 reset puts render states back to their defaults, so depth testing and
            // full white ambient light are set again along with the depth buffer.
            device->SetDepthStencilSurface(depth.Get());
            device->SetRenderState(D3DRS_ZENABLE, TRUE);
            device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
        }
    }
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE m_IDirectDrawSurface4::GetDDInterface(LPVOID* out)
{
    if (!out)
        return DDERR_INVALIDPARAMS;
    // Goes through the family, so the caller gets the IDirectDraw4 object this surface belongs
    // with.
    return QueryFamilyMember(family_, IID_IDirectDraw4, out);
}
