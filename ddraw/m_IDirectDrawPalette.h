// Palettes are not emulated (every emulated surface is 32-bit): this is the
// pass-through wrapper around a real palette. Its count is the real one's.
#pragma once

#include "ddraw/PassThroughWrapper.h"

#include <ddraw.h>

class m_IDirectDrawPalette final : public PassThroughWrapper<IDirectDrawPalette> {
public:
    explicit m_IDirectDrawPalette(IDirectDrawPalette* real) : PassThroughWrapper(real) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    HRESULT STDMETHODCALLTYPE GetCaps(LPDWORD caps) override { return real_->GetCaps(caps); }
    HRESULT STDMETHODCALLTYPE GetEntries(DWORD flags, DWORD base, DWORD count, LPPALETTEENTRY entries) override
    {
        return real_->GetEntries(flags, base, count, entries);
    }
    HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTDRAW dd, DWORD flags, LPPALETTEENTRY table) override
    {
        return real_->Initialize(dd, flags, table);
    }
    HRESULT STDMETHODCALLTYPE SetEntries(DWORD flags, DWORD start, DWORD count, LPPALETTEENTRY entries) override
    {
        return real_->SetEntries(flags, start, count, entries);
    }
};
