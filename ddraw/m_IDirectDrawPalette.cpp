#include "ddraw/m_IDirectDrawPalette.h"

m_IDirectDrawPalette::~m_IDirectDrawPalette()
{
    GlobalWrapperTable::Instance().Unregister(this);
}

HRESULT STDMETHODCALLTYPE m_IDirectDrawPalette::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    if (riid == IID_IDirectDrawPalette || riid == IID_IUnknown) {
        real_->AddRef();
        *out = static_cast<IDirectDrawPalette*>(this);
        return S_OK;
    }
    return real_->QueryInterface(riid, out);
}

ULONG STDMETHODCALLTYPE m_IDirectDrawPalette::Release()
{
    const ULONG count = real_->Release();
    if (count == 0)
        delete this;
    return count;
}
