/*
 * Answers the palette's own identifiers with the wrapper and passes others to the real palette.
 */
#include "ddraw/m_IDirectDrawPalette.h"

HRESULT STDMETHODCALLTYPE m_IDirectDrawPalette::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    if (riid == IID_IDirectDrawPalette || riid == IID_IUnknown)
        return ReturnSelf(out);
    return real_->QueryInterface(riid, out);
}
