// One parameter of an effect, given to the effect only when its value
// changes. The handle remembers what it last set; a typed set reaches the
// effect only when nothing was set yet or the new value differs, and then
// raises the program-wide parameters-changed flag, which the renderer clears
// when it commits the changes before a draw. Values of up to 64 bytes are
// compared byte for byte, longer arrays by their xxHash32 (seed 0).
#pragma once

#include <windows.h>
#include <d3dx9.h>

#include <cstddef>
#include <cstdint>

class ConstantTableParamHandle {
public:
    static constexpr size_t kCachedBytes = 64;

    ConstantTableParamHandle() = default;
    ConstantTableParamHandle(ID3DXEffect* effect, const char* name) { Bind(effect, name); }
    virtual ~ConstantTableParamHandle() = default;

    // Looks the parameter up by name (GetParameterByName(NULL, name)) and
    // reads its size; any cached value is forgotten. False when the effect
    // has no such parameter (the handle then sets nothing).
    bool Bind(ID3DXEffect* effect, const char* name);
    // Unbound, with no cached value (the effect is being rebuilt).
    void Reset();

    bool IsValid() const { return handle_ != nullptr; }
    D3DXHANDLE Handle() const { return handle_; }
    UINT Size() const { return size_; } // bytes, as the effect describes the parameter
    bool HasValue() const { return hasValue_; }

    // Each returns the effect's result, D3D_OK when the value was already
    // set, or D3DERR_INVALIDCALL for an unbound handle or no effect. `effect` is the one
    // the handle was bound in.
    HRESULT SetBool(ID3DXEffect* effect, bool value);
    HRESULT SetInt(ID3DXEffect* effect, int value);
    HRESULT SetFloat(ID3DXEffect* effect, float value);
    HRESULT SetFloat2(ID3DXEffect* effect, const float value[2]);
    HRESULT SetFloat3(ID3DXEffect* effect, const float value[3]);
    HRESULT SetFloat4(ID3DXEffect* effect, const D3DXVECTOR4& value);
    HRESULT SetMatrix(ID3DXEffect* effect, const D3DXMATRIX& value);
    HRESULT SetFloatArray(ID3DXEffect* effect, const float* values, UINT count);
    HRESULT SetBoolArray(ID3DXEffect* effect, const BOOL* values, UINT count);
    HRESULT SetMatrixArray(ID3DXEffect* effect, const D3DXMATRIX* values, UINT count);
    HRESULT SetTexture(ID3DXEffect* effect, IDirect3DBaseTexture9* texture);

    // Whether any handle set a value since the flag was last cleared.
    static bool ParametersChanged();
    static void ClearParametersChanged();

private:
    // True when `bytes` differ from the cached value (or there is none);
    // the caller then sets the effect and, on success, Remember()s them.
    bool Differs(const void* bytes, size_t size) const;
    void Remember(const void* bytes, size_t size);
    template <class SetOnEffect>
    HRESULT SetIfChanged(ID3DXEffect* effect, const void* bytes, size_t size, SetOnEffect set);

    D3DXHANDLE handle_ = nullptr;
    UINT size_ = 0;
    bool hasValue_ = false;
    // The value's own bytes when it fits, else its length and hash.
    size_t valueSize_ = 0;
    uint8_t value_[kCachedBytes] = {};
};
