/*
 * Guards device state around an internal draw: a state is read into an entry when first mentioned,
 * changes go through that entry, and the destructor writes back what may differ. The setters build
 * a key and a value and hand them to Change, which reads through FindOrSave, skips a value the
 * device already holds and otherwise calls Write. An entry's known flag says whether its current
 * value can be believed; Overwritten clears it, which forces the next write and the write-back. A
 * viewport that must survive has to be named before render target 0 changes, since a later first
 * read would save the reset one.
 */
#include "d3d9/DeviceStateSaver.h"

#include <cassert>
#include <cstring>
#include <utility>

namespace {

using Kind = DeviceState::Kind;

// The Get… calls that hand over a reference store it in a ComPtr<IUnknown>:
// every interface here derives from IUnknown alone.
template <class T>
ComPtr<IUnknown> Held(T* object)
{
    // The device's Get calls return a pointer with a reference already added, so it is adopted;
    // counting it again would leak the object.
    return ComPtr<IUnknown>::Adopt(object);
}

// The downcast is unchecked. It holds because a state's kind decides both which interface is
// stored and which one Write asks for. Null stays null.
template <class T>
T* As(const ComPtr<IUnknown>& object)
{
    return static_cast<T*>(object.Get());
}

} // namespace

// Compares every field whatever the kind: those a kind does not use keep their defaults on both
// sides and so match. Objects compare by address. The viewport is six 4-byte members without
// padding, so bytes can be compared; -0.0 against 0.0 counts as different, which costs a spare
// write at most.
bool DeviceStateSaver::Value::operator==(const Value& o) const
{
    return number == o.number && object == o.object.Get() && offset == o.offset && stride == o.stride &&
        std::memcmp(&viewport, &o.viewport, sizeof(viewport)) == 0;
}

DeviceStateSaver::DeviceStateSaver(IDirect3DDevice9* device, std::initializer_list<DeviceState> states)
    : device_(device)
{
    Save(states);
}

DeviceStateSaver::~DeviceStateSaver()
{
    // The attachments first: putting render target 0 back resets the
    // viewport, which is then put back with the rest.
    for (size_t i = count_; i-- > 0;)
        if (IsAttachment(entries_[i].state))
            Restore(&entries_[i]);
    // The viewport belongs to this second pass. If render target 0 was just put back, Restore
    // marked the viewport unknown, so the saved one is written even if the saver never changed it.
    for (size_t i = count_; i-- > 0;)
        if (!IsAttachment(entries_[i].state))
            Restore(&entries_[i]);
}

bool DeviceStateSaver::IsAttachment(const DeviceState& state)
{
    return state.kind == Kind::RenderTarget || state.kind == Kind::DepthStencil;
}

// Take a state read as 1. Never changed, or set to 0 and then to 1 again, it needs no write. Left
// at 0, or marked by Overwritten, it gets the saved 1 written.
void DeviceStateSaver::Restore(Entry* e)
{
    // Left as found, as far as the saver knows: nothing to write.
    if (!e->written && e->known)
        return;
    if (e->known && e->current == e->saved)
        return;
    Write(e->state, e->saved);
    e->current = e->saved;
    e->known = true;
    if (e->state.kind == Kind::RenderTarget && e->state.slot == 0)
        Overwritten({DeviceState::ViewportBinding()});
}

void DeviceStateSaver::Save(std::initializer_list<DeviceState> states)
{
    for (const DeviceState& state : states)
        FindOrSave(state);
}

// The slot and type are part of the key, so one sampler state on samplers 0 and 1 takes two
// entries. The pointer stays valid while entries are added, since the array never moves.
DeviceStateSaver::Entry* DeviceStateSaver::Find(const DeviceState& state)
{
    for (size_t i = 0; i < count_; ++i)
        if (entries_[i].state == state)
            return &entries_[i];
    return nullptr;
}

const DeviceStateSaver::Entry* DeviceStateSaver::Find(const DeviceState& state) const
{
    for (size_t i = 0; i < count_; ++i)
        if (entries_[i].state == state)
            return &entries_[i];
    return nullptr;
}

// Null means no device or a full table; Change rules out the first before it calls, so there it
// means full.
DeviceStateSaver::Entry* DeviceStateSaver::FindOrSave(const DeviceState& state)
{
    if (!device_)
        return nullptr;
    if (Entry* found = Find(state))
        return found;
    assert(count_ < kCapacity && "a saver names a small list of states");
    if (count_ >= kCapacity)
        return nullptr;
    Entry& e = entries_[count_++];
    e.state = state;
    // Has to happen before the caller's change. The saved value holds its own reference, so a
    // binding stays alive while something else is bound in its place.
    Read(state, &e.saved);
    e.current = e.saved;
    e.known = true;
    e.written = false;
    return &e;
}

DWORD DeviceStateSaver::SavedValue(const DeviceState& state) const
{
    const Entry* e = Find(state);
    return e ? e->saved.number : 0;
}

IUnknown* DeviceStateSaver::SavedBinding(const DeviceState& state) const
{
    const Entry* e = Find(state);
    return e ? e->saved.object.Get() : nullptr;
}

// The saved value is kept; only the belief about what the device holds now is dropped. States
// without an entry are passed over.
void DeviceStateSaver::Overwritten(std::initializer_list<DeviceState> states)
{
    for (const DeviceState& state : states)
        if (Entry* e = Find(state))
            e->known = false;
}

// Setting a render state that reads 0 to 0 adds an entry but calls no setter on the device;
// setting it to 1 writes, and the entry then has saved 0 and current 1.
void DeviceStateSaver::Change(const DeviceState& state, Value value)
{
    if (!device_)
        return;
    Entry* e = FindOrSave(state);
    if (!e) {
        // Past the capacity: the change still happens, unguarded.
        Write(state, value);
        return;
    }
    // An unknown entry never leaves here: equality with a stale current value says nothing about
    // the device.
    if (e->known && e->current == value)
        return;
    Write(state, value);
    e->current = std::move(value);
    e->known = true;
    e->written = true;
    // Direct3D 9 sets the viewport to the whole of a new render target 0.
    if (state.kind == Kind::RenderTarget && state.slot == 0)
        Overwritten({DeviceState::ViewportBinding()});
}

// A binding whose read fails stays null. For the depth-stencil surface and targets above 0 that is
// also how Direct3D 9 reports nothing bound, so writing the null back restores it.
void DeviceStateSaver::Read(const DeviceState& state, Value* out) const
{
    IDirect3DDevice9* d = device_;
    switch (state.kind) {
    case Kind::RenderState: d->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state.type), &out->number); break;
    case Kind::SamplerState:
        d->GetSamplerState(state.slot, static_cast<D3DSAMPLERSTATETYPE>(state.type), &out->number);
        break;
    case Kind::TextureStageState:
        d->GetTextureStageState(state.slot, static_cast<D3DTEXTURESTAGESTATETYPE>(state.type), &out->number);
        break;
    case Kind::Texture: {
        IDirect3DBaseTexture9* texture = nullptr;
        if (SUCCEEDED(d->GetTexture(state.slot, &texture)))
            out->object = Held(texture);
        break;
    }
    case Kind::PixelShader: {
        IDirect3DPixelShader9* shader = nullptr;
        if (SUCCEEDED(d->GetPixelShader(&shader)))
            out->object = Held(shader);
        break;
    }
    case Kind::VertexShader: {
        IDirect3DVertexShader9* shader = nullptr;
        if (SUCCEEDED(d->GetVertexShader(&shader)))
            out->object = Held(shader);
        break;
    }
    case Kind::VertexDeclaration: {
        IDirect3DVertexDeclaration9* declaration = nullptr;
        if (SUCCEEDED(d->GetVertexDeclaration(&declaration)))
            out->object = Held(declaration);
        break;
    }
    case Kind::Fvf: d->GetFVF(&out->number); break;
    case Kind::StreamSource: {
        IDirect3DVertexBuffer9* buffer = nullptr;
        if (SUCCEEDED(d->GetStreamSource(state.slot, &buffer, &out->offset, &out->stride)))
            out->object = Held(buffer);
        break;
    }
    case Kind::RenderTarget: {
        IDirect3DSurface9* target = nullptr;
        if (SUCCEEDED(d->GetRenderTarget(state.slot, &target)))
            out->object = Held(target);
        break;
    }
    case Kind::DepthStencil: {
        IDirect3DSurface9* surface = nullptr;
        if (SUCCEEDED(d->GetDepthStencilSurface(&surface)))
            out->object = Held(surface);
        break;
    }
    case Kind::Viewport: d->GetViewport(&out->viewport); break;
    }
}

void DeviceStateSaver::Write(const DeviceState& state, const Value& value) const
{
    IDirect3DDevice9* d = device_;
    switch (state.kind) {
    case Kind::RenderState: d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state.type), value.number); break;
    case Kind::SamplerState:
        d->SetSamplerState(state.slot, static_cast<D3DSAMPLERSTATETYPE>(state.type), value.number);
        break;
    case Kind::TextureStageState:
        d->SetTextureStageState(state.slot, static_cast<D3DTEXTURESTAGESTATETYPE>(state.type), value.number);
        break;
    // A null texture unbinds the stage; a null shader in the next two cases selects fixed-function
    // processing.
    case Kind::Texture: d->SetTexture(state.slot, As<IDirect3DBaseTexture9>(value.object)); break;
    case Kind::PixelShader: d->SetPixelShader(As<IDirect3DPixelShader9>(value.object)); break;
    case Kind::VertexShader: d->SetVertexShader(As<IDirect3DVertexShader9>(value.object)); break;
    case Kind::VertexDeclaration: d->SetVertexDeclaration(As<IDirect3DVertexDeclaration9>(value.object)); break;
    case Kind::Fvf: d->SetFVF(value.number); break;
    case Kind::StreamSource:
        d->SetStreamSource(state.slot, As<IDirect3DVertexBuffer9>(value.object), value.offset, value.stride);
        break;
    case Kind::RenderTarget:
        // Render target 0 cannot be unbound; a saved null there means the
        // read failed, and the target stays as it is.
        if (value.object || state.slot != 0)
            d->SetRenderTarget(state.slot, As<IDirect3DSurface9>(value.object));
        break;
    case Kind::DepthStencil: d->SetDepthStencilSurface(As<IDirect3DSurface9>(value.object)); break;
    case Kind::Viewport: d->SetViewport(&value.viewport); break;
    }
}

DeviceStateSaver::Value DeviceStateSaver::Number(DWORD number)
{
    Value v;
    v.number = number;
    return v;
}

DeviceStateSaver::Value DeviceStateSaver::Object(IUnknown* object)
{
    Value v;
    v.object = ComPtr<IUnknown>(object);
    return v;
}

void DeviceStateSaver::SetRenderState(D3DRENDERSTATETYPE type, DWORD value)
{
    Change(DeviceState::Render(type), Number(value));
}

void DeviceStateSaver::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    Change(DeviceState::Sampler(sampler, type), Number(value));
}

void DeviceStateSaver::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    Change(DeviceState::Stage(stage, type), Number(value));
}

void DeviceStateSaver::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    Change(DeviceState::TextureOf(stage), Object(texture));
}

void DeviceStateSaver::SetPixelShader(IDirect3DPixelShader9* shader)
{
    Change(DeviceState::PixelShaderBinding(), Object(shader));
}

void DeviceStateSaver::SetVertexShader(IDirect3DVertexShader9* shader)
{
    Change(DeviceState::VertexShaderBinding(), Object(shader));
}

void DeviceStateSaver::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
    Change(DeviceState::VertexDeclarationBinding(), Object(declaration));
}

void DeviceStateSaver::SetFVF(DWORD fvf)
{
    Change(DeviceState::FvfBinding(), Number(fvf));
}

// The three arguments form one value, so a new stride with the same buffer is still a change.
void DeviceStateSaver::SetStreamSource(DWORD stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    Value v = Object(buffer);
    v.offset = offset;
    v.stride = stride;
    Change(DeviceState::StreamSourceOf(stream), std::move(v));
}

// With index 0 the viewport is reset as well, so a viewport wanted for the draw has to be set
// after the target.
void DeviceStateSaver::SetRenderTarget(DWORD index, IDirect3DSurface9* target)
{
    Change(DeviceState::RenderTargetOf(index), Object(target));
}

void DeviceStateSaver::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    Change(DeviceState::DepthStencilBinding(), Object(surface));
}

// After a change of render target 0 even a viewport equal to the last one set is written, as its
// entry is then unknown.
void DeviceStateSaver::SetViewport(const D3DVIEWPORT9& viewport)
{
    Value v;
    v.viewport = viewport;
    Change(DeviceState::ViewportBinding(), std::move(v));
}
