// Puts back the device state an internal draw changes. The caller names the
// states and bindings it will change; they are read on entry, changed
// through the saver, and what was changed is written back when the saver
// goes out of scope, on every way out (render targets and depth-stencil
// surface first). Nothing else is captured: a full state block would cost
// more than the draws it guards.
#pragma once

#include "framework/ComPtr.h"

#include <d3d9.h>

#include <cstddef>
#include <initializer_list>

// One piece of device state: a render, sampler or texture-stage state, or a
// binding (texture of a stage, shaders, vertex format, stream source, render
// target, depth-stencil surface, viewport).
struct DeviceState {
    enum class Kind : unsigned char {
        RenderState,
        SamplerState,
        TextureStageState,
        Texture,
        PixelShader,
        VertexShader,
        VertexDeclaration,
        Fvf,
        StreamSource,
        RenderTarget,
        DepthStencil,
        Viewport,
    };
    Kind kind;
    DWORD slot; // sampler, stage, stream or render-target index
    DWORD type; // the state type of the three state kinds

    static DeviceState Render(D3DRENDERSTATETYPE type) { return {Kind::RenderState, 0, static_cast<DWORD>(type)}; }
    static DeviceState Sampler(DWORD sampler, D3DSAMPLERSTATETYPE type)
    {
        return {Kind::SamplerState, sampler, static_cast<DWORD>(type)};
    }
    static DeviceState Stage(DWORD stage, D3DTEXTURESTAGESTATETYPE type)
    {
        return {Kind::TextureStageState, stage, static_cast<DWORD>(type)};
    }
    static DeviceState TextureOf(DWORD stage) { return {Kind::Texture, stage, 0}; }
    static DeviceState PixelShaderBinding() { return {Kind::PixelShader, 0, 0}; }
    static DeviceState VertexShaderBinding() { return {Kind::VertexShader, 0, 0}; }
    static DeviceState VertexDeclarationBinding() { return {Kind::VertexDeclaration, 0, 0}; }
    static DeviceState FvfBinding() { return {Kind::Fvf, 0, 0}; }
    static DeviceState StreamSourceOf(DWORD stream) { return {Kind::StreamSource, stream, 0}; }
    static DeviceState RenderTargetOf(DWORD index) { return {Kind::RenderTarget, index, 0}; }
    static DeviceState DepthStencilBinding() { return {Kind::DepthStencil, 0, 0}; }
    static DeviceState ViewportBinding() { return {Kind::Viewport, 0, 0}; }

    bool operator==(const DeviceState& o) const { return kind == o.kind && slot == o.slot && type == o.type; }
};

class DeviceStateSaver {
public:
    // At most this many states per saver; a small list is the point.
    static constexpr size_t kCapacity = 12;

    // Reads the named states of `device` (borrowed: the caller keeps it
    // alive for the saver's life). A null device makes every call a no-op.
    DeviceStateSaver(IDirect3DDevice9* device, std::initializer_list<DeviceState> states = {});
    // Writes back every named state that was changed through the saver.
    ~DeviceStateSaver();
    DeviceStateSaver(const DeviceStateSaver&) = delete;
    DeviceStateSaver& operator=(const DeviceStateSaver&) = delete;

    // Names further states (read now); ones named already are kept as read.
    void Save(std::initializer_list<DeviceState> states);

    // Changes through the saver. A state not named before is read first. A
    // change to what the device holds already is left out: every change of
    // the attachments costs the platform a framebuffer rebuild.
    void SetRenderState(D3DRENDERSTATETYPE type, DWORD value);
    void SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    void SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
    void SetPixelShader(IDirect3DPixelShader9* shader);
    void SetVertexShader(IDirect3DVertexShader9* shader);
    void SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
    void SetFVF(DWORD fvf);
    void SetStreamSource(DWORD stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
    void SetRenderTarget(DWORD index, IDirect3DSurface9* target);
    void SetDepthStencilSurface(IDirect3DSurface9* surface);
    void SetViewport(const D3DVIEWPORT9& viewport);

    // Drawing that sets these states behind the saver's back (a D3DX
    // sprite's Begin does): their next change through the saver is written
    // whatever the saver last knew of them, and they are written back at the
    // end. A change of render target 0 through the saver does this for the
    // viewport, which Direct3D 9 then resets.
    void Overwritten(std::initializer_list<DeviceState> states);

    // The value read on entry (0 / null for states never named).
    DWORD SavedValue(const DeviceState& state) const;
    IUnknown* SavedBinding(const DeviceState& state) const;
    size_t Count() const { return count_; }

private:
    struct Value {
        DWORD number = 0;            // state value, FVF
        ComPtr<IUnknown> object;     // texture, shader, declaration, buffer, surface
        UINT offset = 0, stride = 0; // stream source
        D3DVIEWPORT9 viewport = {};
        bool operator==(const Value& o) const;
    };
    struct Entry {
        DeviceState state = {DeviceState::Kind::RenderState, 0, 0};
        Value saved;
        Value current;
        bool known = true;    // the device holds `current`
        bool written = false; // changed through the saver
    };

    static Value Number(DWORD number);
    static Value Object(IUnknown* object);
    static bool IsAttachment(const DeviceState& state);
    void Restore(Entry* entry);
    Entry* Find(const DeviceState& state);
    const Entry* Find(const DeviceState& state) const;
    Entry* FindOrSave(const DeviceState& state);
    void Read(const DeviceState& state, Value* out) const;
    void Write(const DeviceState& state, const Value& value) const;
    void Change(const DeviceState& state, Value value);

    IDirect3DDevice9* device_;
    Entry entries_[kCapacity];
    size_t count_ = 0;
};
