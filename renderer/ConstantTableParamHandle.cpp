/*
 * Sets effect parameters only when their value differs from the last one set through the same
 * handle. Bind finds the parameter and forgets the old value; each typed setter then passes its
 * bytes and a small callback to SetIfChanged, which compares, calls the effect and remembers. A
 * successful set also raises one flag shared by all handles, which tells the renderer that there
 * is something to commit.
 */
#include "renderer/ConstantTableParamHandle.h"

#include "renderer/XxHash32.h"

#include <cstring>

namespace {

// Program-wide: any handle's set raises it, the renderer's commit clears it.
bool g_parametersChanged = false;

} // namespace

bool ConstantTableParamHandle::ParametersChanged()
{
    return g_parametersChanged;
}

void ConstantTableParamHandle::ClearParametersChanged()
{
    g_parametersChanged = false;
}

bool ConstantTableParamHandle::Bind(ID3DXEffect* effect, const char* name)
{
    // Comes first, so a failed Bind leaves the handle unbound and later sets return
    // D3DERR_INVALIDCALL.
    Reset();
    if (!effect || !name)
        return false;
    D3DXHANDLE handle = effect->GetParameterByName(nullptr, name);
    D3DXPARAMETER_DESC desc;
    if (!handle || FAILED(effect->GetParameterDesc(handle, &desc)))
        return false;
    handle_ = handle;
    size_ = desc.Bytes;
    return true;
}

void ConstantTableParamHandle::Reset()
{
    handle_ = nullptr;
    size_ = 0;
    hasValue_ = false;
    valueSize_ = 0;
}

// A first set or a new size counts as different. Equal sizes also mean that `value_` holds the
// same form, raw bytes or hash, so the two are never compared with each other. The test is on
// bits: 0.0f and -0.0f differ.
bool ConstantTableParamHandle::Differs(const void* bytes, size_t size) const
{
    if (!hasValue_ || valueSize_ != size)
        return true;
    if (size <= kCachedBytes)
        return std::memcmp(value_, bytes, size) != 0;
    const uint32_t hash = XxHash32(bytes, size);
    return std::memcmp(value_, &hash, sizeof(hash)) != 0;
}

// Must choose between bytes and hash by the same limit as Differs. Larger values keep only their
// hash, so a long matrix array needs no copy.
void ConstantTableParamHandle::Remember(const void* bytes, size_t size)
{
    valueSize_ = size;
    if (size <= kCachedBytes) {
        std::memcpy(value_, bytes, size);
    } else {
        const uint32_t hash = XxHash32(bytes, size);
        std::memcpy(value_, &hash, sizeof(hash));
    }
    hasValue_ = true;
}

template <class SetOnEffect>
HRESULT ConstantTableParamHandle::SetIfChanged(ID3DXEffect* effect, const void* bytes, size_t size, SetOnEffect set)
{
    if (!handle_ || !effect)
        return D3DERR_INVALIDCALL;
    // An unchanged value is reported as success without touching the effect or the shared flag.
    if (!Differs(bytes, size))
        return D3D_OK;
    const HRESULT hr = set();
    // A refused value is not remembered: the next set tries again.
    if (SUCCEEDED(hr)) {
        Remember(bytes, size);
        g_parametersChanged = true;
    }
    return hr;
}

HRESULT ConstantTableParamHandle::SetBool(ID3DXEffect* effect, bool value)
{
    const BOOL b = value ? TRUE : FALSE;
    // The callback captures by reference, which holds because SetIfChanged runs it before
    // returning.
    return SetIfChanged(effect, &b, sizeof(b), [&] { return effect->SetBool(handle_, b); });
}

HRESULT ConstantTableParamHandle::SetInt(ID3DXEffect* effect, int value)
{
    return SetIfChanged(effect, &value, sizeof(value), [&] { return effect->SetInt(handle_, value); });
}

HRESULT ConstantTableParamHandle::SetFloat(ID3DXEffect* effect, float value)
{
    return SetIfChanged(effect, &value, sizeof(value), [&] { return effect->SetFloat(handle_, value); });
}

HRESULT ConstantTableParamHandle::SetFloat2(ID3DXEffect* effect, const float value[2])
{
    // The size is spelled out because an array parameter is really a pointer, and sizeof(value)
    // would give the pointer's size.
    return SetIfChanged(effect, value, 2 * sizeof(float), [&] { return effect->SetFloatArray(handle_, value, 2); });
}

HRESULT ConstantTableParamHandle::SetFloat3(ID3DXEffect* effect, const float value[3])
{
    return SetIfChanged(effect, value, 3 * sizeof(float), [&] { return effect->SetFloatArray(handle_, value, 3); });
}

HRESULT ConstantTableParamHandle::SetFloat4(ID3DXEffect* effect, const D3DXVECTOR4& value)
{
    return SetIfChanged(effect, &value, sizeof(value), [&] { return effect->SetVector(handle_, &value); });
}

HRESULT ConstantTableParamHandle::SetMatrix(ID3DXEffect* effect, const D3DXMATRIX& value)
{
    return SetIfChanged(effect, &value, sizeof(value), [&] { return effect->SetMatrix(handle_, &value); });
}

HRESULT ConstantTableParamHandle::SetFloatArray(ID3DXEffect* effect, const float* values, UINT count)
{
    return SetIfChanged(effect, values, count * sizeof(float),
                        [&] { return effect->SetFloatArray(handle_, values, count); });
}

HRESULT ConstantTableParamHandle::SetBoolArray(ID3DXEffect* effect, const BOOL* values, UINT count)
{
    return SetIfChanged(effect, values, count * sizeof(BOOL),
                        [&] { return effect->SetBoolArray(handle_, values, count); });
}

HRESULT ConstantTableParamHandle::SetMatrixArray(ID3DXEffect* effect, const D3DXMATRIX* values, UINT count)
{
    // A matrix is 64 bytes, so 50 of them make 3200 bytes to compare or hash.
    return SetIfChanged(effect, values, count * sizeof(D3DXMATRIX),
                        [&] { return effect->SetMatrixArray(handle_, values, count); });
}

HRESULT ConstantTableParamHandle::SetTexture(ID3DXEffect* effect, IDirect3DBaseTexture9* texture)
{
    // Compares the pointer, not the picture: new contents in the same texture count as unchanged,
    // and null is a value like any other.
    return SetIfChanged(effect, &texture, sizeof(texture), [&] { return effect->SetTexture(handle_, texture); });
}
