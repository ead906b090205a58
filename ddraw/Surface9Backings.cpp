/*
 * Carries out DirectDraw-style blits, fills and DC access on Direct3D 9 resources, which are held
 * as ids in a shared context and looked up on use. On the GPU path, work is put off: a blit joins
 * a sprite batch or a recorded list of steps, and the context calls Finish when something else
 * needs the device. Functions that run inside Finish therefore use the context's Peek calls, while
 * GetSurface settles all waiting work first. Whole fills leave marks about zero pixels, which
 * later blits and fills consult to skip work. Where the GPU cannot draw, locked surfaces are
 * combined on the CPU.
 */
#include "ddraw/Surface9Backings.h"

#include "d3d9/D3D9Context.h"
#include "d3d9/DeviceStateSaver.h"
#include "ddraw/KeyedCopy.h"

#include <cstring>
#include <string>

namespace {

LONG Width(const RECT& r)
{
    return r.right - r.left;
}

LONG Height(const RECT& r)
{
    return r.bottom - r.top;
}

// Only the low value of each colour key is taken, so a key is one exact colour and not a range. A
// null key leaves its flag as the default-constructed Keys has it.
keyed_copy::Keys KeysOf(const DDCOLORKEY* sourceKey, const DDCOLORKEY* destinationKey)
{
    keyed_copy::Keys keys;
    if (sourceKey) {
        keys.hasSource = true;
        keys.source = sourceKey->dwColorSpaceLowValue;
    }
    if (destinationKey) {
        keys.hasDestination = true;
        keys.destination = destinationKey->dwColorSpaceLowValue;
    }
    return keys;
}

// Surface level 0 of a texture resource, or the resource itself when it is a
// surface.
ComPtr<IDirect3DSurface9> SurfaceOf(D3D9Context* context, int32_t id, bool isTexture)
{
    ComPtr<IUnknown> object;
    // GetResource lets the context finish pending drawing first, unlike PeekResource. Code that
    // runs as part of that drawing takes OwnSurface instead.
    context->GetResource(id, object.Receive(), nullptr, 0);
    ComPtr<IDirect3DSurface9> surface;
    if (!object)
        return surface;
    if (isTexture)
        static_cast<IDirect3DTexture9*>(object.Get())->GetSurfaceLevel(0, surface.Receive());
    else
        surface = ComPtr<IDirect3DSurface9>(static_cast<IDirect3DSurface9*>(object.Get()));
    return surface;
}

std::wstring AssetDirectory(D3D9Context* context)
{
    // Each failure on the way, a null context included, yields an empty string.
    PluginSDK::IContext* framework = context ? context->FrameworkContext() : nullptr;
    ComPtr<PluginSDK::IString> text;
    if (!framework || !framework->GetAssetDirectory(text.Receive()) || !text)
        return std::wstring();
    // Zeroed, so that the buffer reads as an empty string if nothing is written to it.
    wchar_t buffer[260] = {};
    text->GetWide(reinterpret_cast<PluginSDK::WideChar*>(buffer), 260);
    return buffer;
}

} // namespace

// --- CPU rules ---------------------------------------------------------------

HRESULT CpuKeyedBlit(IDirect3DSurface9* source, const RECT& sourceRect, IDirect3DSurface9* destination,
                     const RECT& destinationRect, const DDCOLORKEY* sourceKey, const DDCOLORKEY* destinationKey,
                     bool primaryDestination, std::vector<uint32_t>* staging, std::vector<int>* columnMap,
                     std::vector<int>* rowMap)
{
    // Empty or mirrored rectangles (width or height of 0 or less) and null surfaces count as
    // nothing to do and report success. The sizes must be checked before the resizes below, which
    // cast them to unsigned.
    const int dw = Width(destinationRect), dh = Height(destinationRect);
    const int sw = Width(sourceRect), sh = Height(sourceRect);
    if (!source || !destination || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
        return DD_OK;
    // The source column and row of each destination pixel are worked out once here, so the copy
    // loop does a table lookup per pixel instead of a scaling calculation.
    columnMap->resize(static_cast<size_t>(dw));
    rowMap->resize(static_cast<size_t>(dh));
    for (int i = 0; i < dw; ++i)
        (*columnMap)[static_cast<size_t>(i)] = keyed_copy::SourceIndex(i, dw, sw);
    for (int j = 0; j < dh; ++j)
        (*rowMap)[static_cast<size_t>(j)] = keyed_copy::SourceIndex(j, dh, sh);
    // The scaled source goes through this buffer, so the two surfaces are never locked together
    // and may be one and the same, even with overlapping rectangles.
    staging->resize(static_cast<size_t>(dw) * static_cast<size_t>(dh));

    // Locking with a rectangle makes pBits point at its top left pixel, so the maps hold offsets
    // within sourceRect and not positions on the surface.
    D3DLOCKED_RECT locked;
    if (FAILED(source->LockRect(&locked, &sourceRect, D3DLOCK_READONLY)))
        return DD_OK;
    const uint8_t* base = static_cast<const uint8_t*>(locked.pBits);
    for (int j = 0; j < dh; ++j) {
        // Pitch counts bytes, hence the arithmetic on a byte pointer: with a pitch of 2560 and a
        // mapped row of 3, the row starts 7680 bytes after base. Pixels are taken as 32 bits wide.
        const uint32_t* row =
            reinterpret_cast<const uint32_t*>(base + locked.Pitch * (*rowMap)[static_cast<size_t>(j)]);
        uint32_t* out = staging->data() + static_cast<size_t>(j) * static_cast<size_t>(dw);
        for (int i = 0; i < dw; ++i)
            out[i] = row[(*columnMap)[static_cast<size_t>(i)]];
    }
    // Has to come before the destination is locked: when both are the same surface, a second lock
    // would fail.
    source->UnlockRect();

    // Locked without the read-only flag and without discarding, as a destination key is tested
    // against the pixels already there.
    if (FAILED(destination->LockRect(&locked, &destinationRect, 0)))
        return DD_OK;
    const keyed_copy::Keys keys = KeysOf(sourceKey, destinationKey);
    uint8_t* target = static_cast<uint8_t*>(locked.pBits);
    for (int j = 0; j < dh; ++j)
        keyed_copy::CombineRow(staging->data() + static_cast<size_t>(j) * static_cast<size_t>(dw),
                               reinterpret_cast<uint32_t*>(target + locked.Pitch * j), dw, keys, primaryDestination);
    destination->UnlockRect();
    return DD_OK;
}

// Fills 32-bit pixels through a lock. A null rectangle means the whole surface; a null surface or
// a failed lock leaves things unchanged and still reports DD_OK.
static HRESULT CpuFill(IDirect3DSurface9* surface, const RECT* rect, DWORD colour)
{
    if (!surface)
        return DD_OK;
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    RECT r = rect ? *rect : RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    D3DLOCKED_RECT locked;
    if (FAILED(surface->LockRect(&locked, &r, 0)))
        return DD_OK;
    uint8_t* base = static_cast<uint8_t*>(locked.pBits);
    // Row and column count from 0 because the lock already starts at the rectangle's corner: for
    // {10, 20, 14, 22} this writes 2 rows of 4 pixels.
    for (LONG j = 0; j < Height(r); ++j) {
        uint32_t* row = reinterpret_cast<uint32_t*>(base + locked.Pitch * j);
        for (LONG i = 0; i < Width(r); ++i)
            row[i] = colour;
    }
    surface->UnlockRect();
    return DD_OK;
}

// The device's fill of a render target (all of it without a rectangle),
// every device state left as it was.
static void ClearOnDevice(IDirect3DDevice9* device, IDirect3DSurface9* target, const RECT* rect, DWORD colour)
{
    DeviceStateSaver saved(device, {DeviceState::RenderTargetOf(0)});
    saved.SetRenderTarget(0, target);
    if (rect) {
        const D3DRECT r = {rect->left, rect->top, rect->right, rect->bottom};
        device->Clear(1, &r, D3DCLEAR_TARGET, colour, 0.0f, 0);
    } else {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 0.0f, 0);
    }
}

// --- hardware backing ----------------------------------------------------------

HardwareSurface9Wrapper::HardwareSurface9Wrapper(D3D9Context* context, UINT width, UINT height, D3DFORMAT format,
                                                 int kind, const DDSURFACEDESC2& description)
    : context_(context), kind_(kind), description_(description)
{
    const bool threeD = (description.ddsCaps.dwCaps & DDSCAPS_3DDEVICE) != 0;
    // DcSurface repeats this test to tell which backings are texture render targets, so the two
    // must change together.
    if (kind == kSurfaceBackBuffer || (kind == kSurfaceOffscreenPlain && threeD)) {
        // Direct3D 9 allows render targets in the default pool only, and such resources lose their
        // pixels at a device reset. That is why the marks below are stored with a reset count.
        resourceId_ = context->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT);
        renderTarget_ = texture_ = true;
    } else if (kind == kSurfaceOffscreenPlain) {
        // A managed texture can be locked and outlives a reset, but the GPU cannot draw into it.
        // Blits and fills onto it therefore take the CPU path, while it can still be the source of
        // sprites.
        resourceId_ = context->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED);
        texture_ = true;
    } else if (kind == kSurfacePrimary) {
        // The frame buffer's id is borrowed from the context; frameBuffer_ keeps the destructor
        // from releasing it. Any other kind leaves resourceId_ at 0.
        resourceId_ = context->GetFrameBufferId();
        renderTarget_ = frameBuffer_ = true;
    }
    if (renderTarget_) {
        spriteId_ = context->CreateSprite();
        CompileColourKeyShader();
    }
}

// Compiles one pixel shader per ShaderForm from a single source file, each with its own entry
// point. The general form comes first: if it fails, a message box shows the compiler's text and no
// form is set. A failed special form just leaves its slot empty for ShaderFor to replace.
void HardwareSurface9Wrapper::CompileColourKeyShader()
{
    std::wstring path = AssetDirectory(context_);
    // The directory is cut to 259 characters before the file name is added, so the complete path
    // can be longer than that.
    if (path.size() > 259)
        path.resize(259);
    path += L"\\shaders\\ColorKey.hlsl";
    ComPtr<IDirect3DDevice9> device;
    static const char* const kEntryPoints[kShaderFormCount] = {"ps_main", "ps_opaque", "ps_source_key", "ps_primary"};
    for (int form = kGeneralForm; form < kShaderFormCount; ++form) {
        ComPtr<ID3DXBuffer> code;
        ComPtr<ID3DXBuffer> errors;
        CompiledShader& compiled = shaders_[form];
        const HRESULT hr = D3DXCompileShaderFromFileW(path.c_str(), nullptr, nullptr, kEntryPoints[form], "ps_2_a", 0,
                                                      code.Receive(), errors.Receive(), compiled.constants.Receive());
        if (FAILED(hr)) {
            if (form != kGeneralForm)
                continue; // drawn with the general form
            const char* text = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "ColorKey.hlsl";
            MessageBoxA(nullptr, text, nullptr, MB_OK);
            return;
        }
        // Fetched at the first form that compiles and reused for the others.
        if (!device)
            context_->GetDevice(device.Receive());
        if (device && code)
            device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), compiled.shader.Receive());
    }
}

// Picks the cheapest form that still obeys the keys. Without keys it is the primary or the opaque
// form, and a source key alone off the primary gets its own form. A destination key, or a source
// key on the primary, needs the general form. An empty slot also falls back to the general form.
const HardwareSurface9Wrapper::CompiledShader&
HardwareSurface9Wrapper::ShaderFor(const SpriteBatch::KeyState& state) const
{
    const bool primary = kind_ == kSurfacePrimary;
    ShaderForm form = kGeneralForm;
    if (!state.hasDestinationKey && !state.hasSourceKey)
        form = primary ? kPrimaryForm : kOpaqueForm;
    else if (!state.hasDestinationKey && !primary)
        form = kSourceKeyForm;
    return shaders_[form].shader ? shaders_[form] : shaders_[kGeneralForm];
}

HardwareSurface9Wrapper::~HardwareSurface9Wrapper()
{
    // The context holds plain pointers to this object, as watched target and as pending drawing.
    // Both must be withdrawn before the members go.
    context_->UnwatchZeroTarget(this);
    // Waiting sprites are drawn while the sprite object and the textures still exist, because
    // Finish looks them up by id.
    if (context_->PendingDrawing() == this)
        context_->FinishPendingDrawing();
    // Lets go of the recorded source textures. A record still owed to the texture is dropped, as
    // the texture goes too.
    ClearRecord();
    dcSurface_ = nullptr;
    if (spriteId_)
        context_->ReleaseResource(spriteId_);
    if (destinationCopyId_)
        context_->ReleaseResource(destinationCopyId_);
    if (resourceId_ && !frameBuffer_)
        context_->ReleaseResource(resourceId_);
    for (CompiledShader& compiled : shaders_)
        compiled = CompiledShader();
}

// Detach passes the reference on to the caller, who has to release it. The result is null when the
// resource does not exist.
void HardwareSurface9Wrapper::GetSurface(IDirect3DSurface9** out)
{
    // Whoever asks may read the pixels or draw with the device.
    SettleRecord();
    MakePendingClear();
    *out = SurfaceOf(context_, resourceId_, texture_).Detach();
}

// Turns the position into a rectangle of the source's size, so nothing is scaled: a 32 by 16
// source at (100, 50) lands on {100, 50, 132, 66}.
HRESULT HardwareSurface9Wrapper::BltFast(ISurface9Wrapper* source, const RECT* sourceRect, LONG x, LONG y,
                                         const DDCOLORKEY* sourceKey, const DDCOLORKEY* destinationKey)
{
    const RECT destination = {x, y, x + Width(*sourceRect), y + Height(*sourceRect)};
    return Blt(source, sourceRect, &destination, sourceKey, destinationKey);
}

// Makes a render target of this surface's own size and format. If the surface or its description
// cannot be had, the id stays 0 and the next destination-keyed blit tries again.
void HardwareSurface9Wrapper::MakeDestinationCopy()
{
    ComPtr<IDirect3DSurface9> own;
    GetSurface(own.Receive());
    D3DSURFACE_DESC desc;
    if (own && SUCCEEDED(own->GetDesc(&desc)))
        destinationCopyId_ =
            context_->CreateTexture(desc.Width, desc.Height, 1, D3DUSAGE_RENDERTARGET, desc.Format, D3DPOOL_DEFAULT);
}

bool HardwareSurface9Wrapper::HoldsNoZeroPixel() const
{
    // A reset does not clear the flag; the count makes it expire. A fill noted at reset count 2 no
    // longer counts once the context reports 3.
    return filledWithoutZero_ && fillResetCount_ == context_->ResetCount();
}

bool HardwareSurface9Wrapper::HoldsOnlyZero() const
{
    // Already true while the clear itself is still pending, so the mark says what the surface
    // stands for and not what its texture holds at this moment.
    return holdsOnlyZero_ && zeroResetCount_ == context_->ResetCount();
}

// The order matters: a pending clear is either cancelled, when the caller covers everything, or
// written now, before the mark that stands for it is taken away. A partial blit would otherwise
// leave old pixels showing around it.
void HardwareSurface9Wrapper::ForgetZeros(bool wholeOverwritten)
{
    if (wholeOverwritten)
        clearPending_ = false;
    MakePendingClear();
    if (!holdsOnlyZero_)
        return;
    holdsOnlyZero_ = false;
    context_->UnwatchZeroTarget(this);
}

void HardwareSurface9Wrapper::DrawnOn()
{
    // Called before the device draws on this surface, already unwatched.
    MakePendingClear();
    holdsOnlyZero_ = false;
}

// Returns false for a partial fill, the frame buffer and a managed texture; the caller then has to
// clear at once. On true the caller sets clearPending_, since this method only marks and watches.
bool HardwareSurface9Wrapper::NoteZeroFill(const RECT* rect)
{
    // Only a texture render target: the device may draw into it unseen by
    // this backing (the Direct3D 6 device), which the context watches for.
    IDirect3DTexture9* texture = PeekTexture();
    ComPtr<IDirect3DSurface9> level;
    if (!renderTarget_ || !texture || !IsWhole(rect) || FAILED(texture->GetSurfaceLevel(0, level.Receive())))
        return false;
    holdsOnlyZero_ = true;
    zeroResetCount_ = context_->ResetCount();
    context_->WatchZeroTarget(this, level.Get());
    return true;
}

void HardwareSurface9Wrapper::MakePendingClear()
{
    // On a lost device the clear stays pending. The reset that follows changes the count, and the
    // next call then drops it through the test below.
    if (!clearPending_ || context_->IsDeviceLost())
        return;
    clearPending_ = false;
    // A reset since made the texture anew, with pixels the clear was never
    // meant for: they may already be the device's drawing.
    if (zeroResetCount_ != context_->ResetCount())
        return;
    // The device's own fill: it leaves every device state as it is, so it
    // may run in the middle of the game's drawing.
    ComPtr<IDirect3DSurface9> own = OwnSurface();
    // PeekDevice leaves pending drawing alone, which is needed here since this may run while the
    // context is already in the middle of something.
    if (IDirect3DDevice9* device = context_->PeekDevice())
        if (own)
            device->ColorFill(own.Get(), nullptr, 0);
}

// The surface to draw on, without settling anything first. GetSurface cannot be used for this: it
// calls SettleRecord, which itself needs this surface, and the two would call each other.
ComPtr<IDirect3DSurface9> HardwareSurface9Wrapper::OwnSurface() const
{
    ComPtr<IDirect3DSurface9> surface;
    if (texture_) {
        if (IDirect3DTexture9* t = PeekTexture())
            t->GetSurfaceLevel(0, surface.Receive());
    } else if (IUnknown* own = context_->PeekResource(resourceId_)) {
        surface = ComPtr<IDirect3DSurface9>(static_cast<IDirect3DSurface9*>(own));
    }
    return surface;
}

// Asks whether a fill covers every pixel, so a null or oversized rectangle counts: on a 640 by 480
// texture {-5, 0, 640, 500} is whole. The frame buffer has no texture here and gives false even
// for null.
bool HardwareSurface9Wrapper::IsWhole(const RECT* rect) const
{
    IDirect3DTexture9* texture = PeekTexture();
    D3DSURFACE_DESC desc;
    if (!texture || FAILED(texture->GetLevelDesc(0, &desc)))
        return false;
    return !rect ||
        (rect->left <= 0 && rect->top <= 0 && rect->right >= static_cast<LONG>(desc.Width) &&
         rect->bottom >= static_cast<LONG>(desc.Height));
}

bool HardwareSurface9Wrapper::CopiesPlainly(HardwareSurface9Wrapper* source, const RECT& sourceRect,
                                            const RECT& destinationRect, const SpriteBatch::KeyState& state) const
{
    // Only without a Direct3D device, which may draw zeros into the source
    // unseen (drawing is not deferred then), and only texel for texel.
    if (kind_ != kSurfacePrimary || !deferDrawing_ || !source || state.hasSourceKey || state.hasDestinationKey ||
        !source->HoldsNoZeroPixel())
        return false;
    return Width(sourceRect) == Width(destinationRect) && Height(sourceRect) == Height(destinationRect);
}

bool HardwareSurface9Wrapper::DrawingWaitsForReset() const
{
    // A render target is drawn by the device, which is not drawn on while it
    // is lost; its pixels do not outlive the reset anyway.
    return renderTarget_ && context_->IsDeviceLost();
}

IDirect3DTexture9* HardwareSurface9Wrapper::PeekTexture() const
{
    // The texture behind this backing without finishing pending drawing;
    // null for the frame buffer (a surface) and for failed resources.
    return texture_ ? static_cast<IDirect3DTexture9*>(context_->PeekResource(resourceId_)) : nullptr;
}

// Tries the cheapest route first: nothing to draw, a record played straight onto the frame buffer,
// a step added to a record, a sprite added to the waiting batch, a plain copy, the CPU, and last a
// new batch. The early routes avoid calls that finish pending drawing, as those would break up the
// batch.
HRESULT HardwareSurface9Wrapper::Blt(ISurface9Wrapper* source, const RECT* sourceRect, const RECT* destinationRect,
                                     const DDCOLORKEY* sourceKey, const DDCOLORKEY* destinationKey)
{
    if (!source || !sourceRect || !destinationRect)
        return E_INVALIDARG;
    // The texture lacks a record that was played onto the frame buffer. It must be brought up to
    // date before anything is drawn over it.
    if (recordOwed_)
        SettleRecord();
    // The blit may cover just a part, so a waiting clear is written and not cancelled.
    ForgetZeros();
    // On a lost device the blit is dropped and reported as done.
    if (DrawingWaitsForReset())
        return DD_OK;
    // Null for a source of another backing, which then goes through its GetSurface further down.
    HardwareSurface9Wrapper* hardwareSource = dynamic_cast<HardwareSurface9Wrapper*>(source);
    // The primary never takes a pixel that is entirely 0, whatever the keys:
    // from a source holding only such pixels nothing lands.
    if (kind_ == kSurfacePrimary && hardwareSource && hardwareSource->HoldsOnlyZero())
        return DD_OK;
    // A missing key is stored with the value 0, so unkeyed blits have equal states and can share a
    // batch.
    const SpriteBatch::KeyState state = {sourceKey != nullptr, sourceKey ? sourceKey->dwColorSpaceLowValue : 0,
                                         destinationKey != nullptr,
                                         destinationKey ? destinationKey->dwColorSpaceLowValue : 0};
    // The end of the usual 2D frame: the recorded back buffer lands on the
    // frame buffer as it would have on the back buffer, and is not copied.
    if (hardwareSource && TakesRecordOf(hardwareSource, *sourceRect, *destinationRect, state)) {
        hardwareSource->EndRecord(RecordEnd::OntoFrameBuffer);
        return DD_OK;
    }
    if (hardwareSource) {
        // Its texture is read below.
        if (hardwareSource != this)
            hardwareSource->SettleRecord();
        hardwareSource->MakePendingClear();
    }
    IDirect3DTexture9* sourceTexture = hardwareSource ? hardwareSource->PeekTexture() : nullptr;
    if (recording_) {
        // A destination key reads pixels the record has not drawn yet.
        if (sourceTexture && hardwareSource != this && !destinationKey && deferDrawing_) {
            record_.emplace_back();
            RecordedStep& step = record_.back();
            step.fill = false;
            step.allOfIt = false;
            step.colour = 0;
            step.state = state;
            // Held by the step until the record is cleared, because the record may be played long
            // after this call, and twice if it went to the frame buffer first.
            step.texture = ComPtr<IDirect3DTexture9>(sourceTexture);
            step.sourceRect = *sourceRect;
            step.rect = *destinationRect;
            return DD_OK;
        }
        // Reached by a destination key, a blit from itself, a source without a texture, or drawing
        // that may not wait. The record is drawn first, and the blit then goes on as an ordinary
        // one.
        EndRecord(RecordEnd::OntoTexture);
    }
    // The common case of a 2D screen: one more sprite onto the surface whose
    // batch is waiting, with the same key. It joins the batch.
    if (sourceTexture && hardwareSource != this && context_->PendingDrawing() == this && batch_.State() == state) {
        batch_.Queue(sourceTexture, *sourceRect, *destinationRect);
        if (!deferDrawing_)
            context_->FinishPendingDrawing();
        return DD_OK;
    }

    ComPtr<IDirect3DSurface9> sourceSurface;
    source->GetSurface(sourceSurface.Receive()); // finishes whatever drawing is pending
    // The source has no resource behind it, for instance because its creation failed.
    if (!sourceSurface)
        return DDERR_SURFACELOST;
    if (CopiesPlainly(hardwareSource, *sourceRect, *destinationRect, state)) {
        ComPtr<IDirect3DSurface9> own;
        GetSurface(own.Receive());
        ComPtr<IDirect3DDevice9> device;
        context_->GetDevice(device.Receive());
        // A failed StretchRect is not reported; the blit goes on to the sprite or CPU route below.
        if (own && device &&
            SUCCEEDED(device->StretchRect(sourceSurface.Get(), sourceRect, own.Get(), destinationRect, D3DTEXF_POINT)))
            return DD_OK;
    }
    ComPtr<IDirect3DTexture9> containerTexture;
    // Succeeds for a surface that is a level of a texture. For the frame buffer or a plain surface
    // the pointer stays null, which selects the CPU.
    sourceSurface->GetContainer(IID_IDirect3DTexture9, containerTexture.ReceiveVoid());
    if (!renderTarget_ || !containerTexture) {
        // Not something the GPU can draw into or from (a managed texture as
        // destination, a system-memory source): the CPU rules do it.
        ComPtr<IDirect3DSurface9> own;
        GetSurface(own.Receive());
        return CpuKeyedBlit(sourceSurface.Get(), *sourceRect, own.Get(), *destinationRect, sourceKey, destinationKey,
                            kind_ == kSurfacePrimary, &scratch_, &scratchColumns_, &scratchRows_);
    }
    if (destinationKey && !destinationCopyId_)
        MakeDestinationCopy();
    // The batch has one key state for all its sprites. Changing it is possible here because
    // GetSurface above has finished the batch that was waiting.
    batch_.SetState(state);
    batch_.Queue(containerTexture.Get(), *sourceRect, *destinationRect);
    // From here the sprite is drawn when the context next finishes its pending drawing, or at once
    // below if deferring is off.
    context_->SetPendingDrawing(this);
    if (!deferDrawing_)
        context_->FinishPendingDrawing();
    return DD_OK;
}

// Draws the waiting sprites or the record; until now the device was
// untouched.
void HardwareSurface9Wrapper::Finish()
{
    if (recording_) {
        // Cleared before playing, so that the object no longer counts as recording while its steps
        // are drawn.
        recording_ = false;
        switch (recordEnd_) {
        case RecordEnd::OntoTexture:
            PlayRecord(OwnSurface().Get());
            ClearRecord();
            break;
        case RecordEnd::OntoFrameBuffer:
            PlayRecord(static_cast<IDirect3DSurface9*>(context_->PeekResource(context_->GetFrameBufferId())));
            // The steps are kept: the texture still shows its old content and SettleRecord may
            // have to play them a second time. A whole fill makes that needless and clears them.
            recordOwed_ = true; // until the whole fill that follows
            break;
        case RecordEnd::Dropped: ClearRecord(); break;
        }
        return;
    }
    IDirect3DTexture9* copy =
        destinationCopyId_ ? static_cast<IDirect3DTexture9*>(context_->PeekResource(destinationCopyId_)) : nullptr;
    // An ordinary batch of sprites, not a record. The copy is null until a destination-keyed blit
    // has made one.
    DrawBatch(OwnSurface().Get(), copy);
}

void HardwareSurface9Wrapper::DrawBatch(IDirect3DSurface9* target, IDirect3DTexture9* destinationCopy)
{
    const CompiledShader& compiled = ShaderFor(batch_.State());
    const SpriteBatch::Shader shader = {compiled.shader.Get(), compiled.constants.Get(), kind_ == kSurfacePrimary,
                                        destinationCopy};
    batch_.Draw(context_->PeekDevice(), static_cast<ID3DXSprite*>(context_->PeekResource(spriteId_)), target,
                shader);
}

// --- the record ------------------------------------------------------------------

bool HardwareSurface9Wrapper::StartsRecord() const
{
    // Without a Direct3D device only, which would draw into the texture
    // unseen and before the record.
    return recordDrawing_ && deferDrawing_ && renderTarget_ && texture_ && !context_->IsDeviceLost();
}

// The caller passes a fill of the whole surface with a colour other than 0. Since a record begins
// by covering everything, the texture's earlier pixels do not matter wherever it is played.
void HardwareSurface9Wrapper::StartRecord(const RECT* rect, DWORD colour)
{
    ClearRecord();
    AddRecordedFill(rect, colour);
    recording_ = true;
    context_->SetPendingDrawing(this); // whatever else waits is drawn first
}

void HardwareSurface9Wrapper::AddRecordedFill(const RECT* rect, DWORD colour)
{
    // After a fill and 40 sprites, another whole fill leaves a record of one step.
    if (IsWhole(rect))
        record_.clear(); // all of it is overwritten
    record_.emplace_back();
    RecordedStep& step = record_.back();
    step.fill = true;
    // Set for a null rectangle only. A whole fill given with a rectangle keeps it, and playing
    // clears through that rectangle.
    step.allOfIt = rect == nullptr;
    step.colour = colour;
    step.state = SpriteBatch::KeyState{FALSE, 0, FALSE, 0};
    step.texture = nullptr;
    step.sourceRect = RECT{0, 0, 0, 0};
    step.rect = rect ? *rect : RECT{0, 0, 0, 0};
}

// Does nothing when not recording. If another drawing is the pending one, Finish is called
// directly instead of through the context.
void HardwareSurface9Wrapper::EndRecord(RecordEnd end)
{
    if (!recording_)
        return;
    recordEnd_ = end;
    if (context_->PendingDrawing() == this)
        context_->FinishPendingDrawing();
    else
        Finish();
    // Back to the default, because the context can also call Finish on its own, and the record
    // then belongs on the texture.
    recordEnd_ = RecordEnd::OntoTexture;
}

// Covers two states: a record still open is played onto the texture, and one already shown on the
// frame buffer is played again onto the texture. The first case ends with recordOwed_ false, so
// nothing is played twice onto it.
void HardwareSurface9Wrapper::SettleRecord()
{
    EndRecord(RecordEnd::OntoTexture);
    if (!recordOwed_)
        return;
    PlayRecord(OwnSurface().Get());
    ClearRecord();
}

void HardwareSurface9Wrapper::ClearRecord()
{
    // Destroys the steps, and with them their hold on the textures, but the vector keeps its
    // storage for the next frame.
    record_.clear();
    recordOwed_ = false;
}

// Reads the steps without removing them, so the caller decides whether to clear. A fill, two
// unkeyed sprites and one with a source key become one clear, a batch of two and a batch of one.
// Without a device or target nothing is drawn.
void HardwareSurface9Wrapper::PlayRecord(IDirect3DSurface9* target)
{
    IDirect3DDevice9* device = context_->PeekDevice();
    if (!device || !target)
        return;
    const size_t count = record_.size();
    size_t i = 0;
    while (i < count) {
        const RecordedStep& step = record_[i];
        if (step.fill) {
            ClearOnDevice(device, target, step.allOfIt ? nullptr : &step.rect, step.colour);
            ++i;
            continue;
        }
        const SpriteBatch::KeyState state = step.state;
        batch_.SetState(state);
        // Moves the outer index along, so the outer loop resumes at the fill or the different key
        // state that ended this run.
        for (; i < count && !record_[i].fill && record_[i].state == state; ++i)
            batch_.Queue(record_[i].texture.Get(), record_[i].sourceRect, record_[i].rect);
        // No destination copy is needed, since Blt does not record sprites with a destination key.
        DrawBatch(target, nullptr);
    }
}

// Stricter than IsWhole and also able to measure the frame buffer: for 640 by 480 only {0, 0, 640,
// 480} passes, and a rectangle reaching beyond the edges does not.
bool HardwareSurface9Wrapper::IsExactlyWhole(const RECT& rect) const
{
    D3DSURFACE_DESC desc;
    bool known = false;
    if (IDirect3DTexture9* texture = PeekTexture())
        known = SUCCEEDED(texture->GetLevelDesc(0, &desc));
    else if (IUnknown* own = frameBuffer_ ? context_->PeekResource(resourceId_) : nullptr)
        known = SUCCEEDED(static_cast<IDirect3DSurface9*>(own)->GetDesc(&desc));
    return known && rect.left == 0 && rect.top == 0 && rect.right == static_cast<LONG>(desc.Width) &&
        rect.bottom == static_cast<LONG>(desc.Height);
}

// Recorded rectangles are in the source's coordinates and are played onto the frame buffer
// unshifted and unscaled. The copy must therefore run from the exact whole of one to the exact
// whole of the other, in equal sizes.
bool HardwareSurface9Wrapper::TakesRecordOf(HardwareSurface9Wrapper* source, const RECT& sourceRect,
                                            const RECT& destinationRect, const SpriteBatch::KeyState& state) const
{
    return frameBuffer_ && source != this && source->recording_ &&
        CopiesPlainly(source, sourceRect, destinationRect, state) && source->IsExactlyWhole(sourceRect) &&
        IsExactlyWhole(destinationRect);
}

// First settles what a record means for this fill, then fills by lock, by mark or by the device.
// On the GPU path a whole fill of 0 may be only noted, and a whole fill of another colour may only
// start a record; the rest is cleared at once.
HRESULT HardwareSurface9Wrapper::ColorFill(const RECT* rect, DWORD colour)
{
    if (recordOwed_) {
        if (IsWhole(rect))
            ClearRecord(); // nothing of it shows any more
        else
            SettleRecord();
    }
    if (recording_) {
        // Fills of 0 would break the promise of no zero pixel.
        if (colour != 0 && deferDrawing_) {
            AddRecordedFill(rect, colour);
            return DD_OK;
        }
        // A whole fill hides all that was recorded, so the steps are dropped undrawn. A partial
        // one needs them on the texture first.
        EndRecord(IsWhole(rect) ? RecordEnd::Dropped : RecordEnd::OntoTexture);
    }
    ComPtr<IDirect3DSurface9> own = OwnSurface();
    if (!own)
        return DD_OK;
    if (!renderTarget_) {
        // Waiting sprites may read this texture: they are drawn from what it
        // holds now, not from the fill.
        context_->FinishPendingDrawing();
        return CpuFill(own.Get(), rect, colour);
    }
    if (DrawingWaitsForReset())
        return DD_OK;
    ComPtr<IDirect3DDevice9> device;
    // Asking the context for the device also finishes pending drawing, so earlier sprites land
    // before this fill and not on top of it.
    context_->GetDevice(device.Receive());
    if (!device)
        return DD_OK;
    if (colour == 0) {
        // Even a partial fill of 0 ends the promise of HoldsNoZeroPixel. A partial fill with
        // another colour leaves it as it stands.
        filledWithoutZero_ = false;
        // Zeros onto zeros change nothing (the usual clear after a present).
        if (HoldsOnlyZero())
            return DD_OK;
        // A whole fill of 0 waits: the next frame usually fills it whole.
        MakePendingClear();
        if (NoteZeroFill(rect)) {
            clearPending_ = true;
            return DD_OK;
        }
    } else {
        // A whole fill cancels a clear still waiting; a partial one has it written first, as those
        // zeros stay visible around the rectangle.
        ForgetZeros(IsWhole(rect));
        if (IsWhole(rect)) {
            filledWithoutZero_ = true;
            fillResetCount_ = context_->ResetCount();
            if (StartsRecord()) {
                StartRecord(rect, colour);
                return DD_OK;
            }
        }
    }
    ClearOnDevice(device.Get(), own.Get(), rect, colour);
    return DD_OK;
}

// Texture render targets hand out the frame buffer here, since Direct3D 9 gives no DC for such
// textures. GDI output meant for a back buffer thus goes straight to the frame buffer.
ComPtr<IDirect3DSurface9> HardwareSurface9Wrapper::DcSurface()
{
    const bool threeD = (description_.ddsCaps.dwCaps & DDSCAPS_3DDEVICE) != 0;
    if (kind_ == kSurfaceBackBuffer || (kind_ == kSurfaceOffscreenPlain && threeD))
        return SurfaceOf(context_, context_->GetFrameBufferId(), false);
    ComPtr<IDirect3DSurface9> own;
    GetSurface(own.Receive());
    return own;
}

HRESULT HardwareSurface9Wrapper::GetDC(HDC* dc)
{
    if (!dc)
        return DDERR_INVALIDPARAMS;
    SettleRecord();
    // Kept in a member because the DC must be released on the very surface that gave it.
    dcSurface_ = DcSurface();
    if (!dcSurface_)
        return DDERR_SURFACELOST;
    const HRESULT hr = dcSurface_->GetDC(dc);
    // Forgotten on failure, so a later ReleaseDC answers DDERR_NODC.
    if (FAILED(hr))
        dcSurface_ = nullptr;
    return hr;
}

// The surface is let go whatever the result, so a second call in a row gives DDERR_NODC.
HRESULT HardwareSurface9Wrapper::ReleaseDC(HDC dc)
{
    if (!dcSurface_)
        return DDERR_NODC;
    const HRESULT hr = dcSurface_->ReleaseDC(dc);
    dcSurface_ = nullptr;
    return hr;
}

// --- software backing ----------------------------------------------------------

SoftwareSurface9Wrapper::SoftwareSurface9Wrapper(D3D9Context* context, UINT width, UINT height, D3DFORMAT format,
                                                 int kind)
    : context_(context), kind_(kind)
{
    // The primary borrows the frame buffer, and the destructor leaves it alone. Other kinds get a
    // system-memory surface, which the CPU can lock and a device reset does not touch.
    if (kind == kSurfacePrimary)
        resourceId_ = context->GetFrameBufferId();
    else
        resourceId_ = context->CreateOffscreenPlainSurface(width, height, format, D3DPOOL_SYSTEMMEM);
}

SoftwareSurface9Wrapper::~SoftwareSurface9Wrapper()
{
    dcSurface_ = nullptr;
    if (resourceId_ && kind_ != kSurfacePrimary)
        context_->ReleaseResource(resourceId_);
}

void SoftwareSurface9Wrapper::GetSurface(IDirect3DSurface9** out)
{
    *out = SurfaceOf(context_, resourceId_, false).Detach();
}

// Works directly, with nothing deferred. A hardware source finishes its own waiting drawing inside
// GetSurface, so the pixels read are current. Surfaces that come back null are left to
// CpuKeyedBlit, which then does nothing.
HRESULT SoftwareSurface9Wrapper::Blt(ISurface9Wrapper* source, const RECT* sourceRect, const RECT* destinationRect,
                                     const DDCOLORKEY* sourceKey, const DDCOLORKEY* destinationKey)
{
    if (!source || !sourceRect || !destinationRect)
        return E_INVALIDARG;
    ComPtr<IDirect3DSurface9> from;
    ComPtr<IDirect3DSurface9> to;
    source->GetSurface(from.Receive());
    GetSurface(to.Receive());
    return CpuKeyedBlit(from.Get(), *sourceRect, to.Get(), *destinationRect, sourceKey, destinationKey,
                        kind_ == kSurfacePrimary, &staging_, &columnMap_, &rowMap_);
}

HRESULT SoftwareSurface9Wrapper::BltFast(ISurface9Wrapper* source, const RECT* sourceRect, LONG x, LONG y,
                                         const DDCOLORKEY* sourceKey, const DDCOLORKEY* destinationKey)
{
    // Checked before Blt can do so, as the size is read from the rectangle right below.
    if (!sourceRect)
        return E_INVALIDARG;
    const RECT destination = {x, y, x + Width(*sourceRect), y + Height(*sourceRect)};
    return Blt(source, sourceRect, &destination, sourceKey, destinationKey);
}

// A null rectangle fills everything, as CpuFill takes the size from the surface.
HRESULT SoftwareSurface9Wrapper::ColorFill(const RECT* rect, DWORD colour)
{
    ComPtr<IDirect3DSurface9> own;
    GetSurface(own.Receive());
    return CpuFill(own.Get(), rect, colour);
}

HRESULT SoftwareSurface9Wrapper::GetDC(HDC* dc)
{
    if (!dc)
        return DDERR_INVALIDPARAMS;
    // The member keeps the surface until ReleaseDC, which must go to the same one.
    GetSurface(dcSurface_.Receive());
    if (!dcSurface_)
        return DDERR_SURFACELOST;
    const HRESULT hr = dcSurface_->GetDC(dc);
    if (FAILED(hr))
        dcSurface_ = nullptr;
    return hr;
}

// Without a DC handed out by GetDC there is no surface to give it back to.
HRESULT SoftwareSurface9Wrapper::ReleaseDC(HDC dc)
{
    if (!dcSurface_)
        return DDERR_NODC;
    const HRESULT hr = dcSurface_->ReleaseDC(dc);
    dcSurface_ = nullptr;
    return hr;
}

// --- z-buffer --------------------------------------------------------------------

ZBuffer9Wrapper::~ZBuffer9Wrapper()
{
    // The id came in through the constructor, yet releasing the resource falls to this object. An
    // id of 0 means there is none.
    if (resourceId_)
        context_->ReleaseResource(resourceId_);
}

void ZBuffer9Wrapper::GetSurface(IDirect3DSurface9** out)
{
    *out = SurfaceOf(context_, resourceId_, false).Detach();
}
