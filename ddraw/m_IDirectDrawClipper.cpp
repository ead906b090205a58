/*
 * Answers interface queries for the clipper and stores its window handle; GetHWnd returns the last
 * handle set, or null before that, and SetHWnd ignores its flags.
 */
#include "ddraw/m_IDirectDrawClipper.h"

HRESULT STDMETHODCALLTYPE m_IDirectDrawClipper::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    if (riid == IID_IDirectDrawClipper || riid == CLSID_DirectDrawClipper || riid == IID_IUnknown)
        return ReturnSelf(out);
    return Refuse(out);
}

HRESULT STDMETHODCALLTYPE m_IDirectDrawClipper::GetHWnd(HWND* window)
{
    if (!window)
        return DDERR_INVALIDPARAMS;
    *window = window_;
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE m_IDirectDrawClipper::SetHWnd(DWORD, HWND window)
{
    window_ = window;
    return DD_OK;
}
