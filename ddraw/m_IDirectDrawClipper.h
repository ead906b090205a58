// The clipper the game creates for its window. Presentation never clips
// against other windows (the whole frame buffer is presented), so the
// clipper only records the window.
#pragma once

#include "ddraw/EmulatedObject.h"

class m_IDirectDrawClipper final : public EmulatedObject<IDirectDrawClipper> {
public:
    m_IDirectDrawClipper() : EmulatedObject<IDirectDrawClipper>(nullptr) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    HRESULT STDMETHODCALLTYPE GetClipList(LPRECT, LPRGNDATA, LPDWORD) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE GetHWnd(HWND* window) override;
    HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTDRAW, DWORD) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE IsClipListChanged(WINBOOL*) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE SetClipList(LPRGNDATA, DWORD) override { return kNoRealObject; }
    HRESULT STDMETHODCALLTYPE SetHWnd(DWORD flags, HWND window) override;

private:
    HWND window_ = nullptr;
};
