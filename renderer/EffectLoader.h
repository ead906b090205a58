// The program's shared effect loader: effect files are read from the asset
// folder, their includes from a folder beside them, and failures are shown
// to the player. A compiled binary in the asset folder's effect cache (see
// renderer/EffectCache.h) is loaded in place of compiling the source, and a
// source compiled here is stored there when the folder can be written.
// Message boxes, the shell, process end and D3DX go through a replaceable set
// of system calls so tests neither block nor end.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <string>
#include <vector>

namespace PluginSDK {
struct IContext;
}

struct EffectLoaderSystem {
    // Message box without title and with an OK button; returns when closed.
    void (*showMessage)(const std::wstring& text);
    // The shell's "open" verb on a web address.
    void (*openPage)(const wchar_t* address);
    // Ends the process.
    void (*endProcess)(UINT exitCode);
    HRESULT(WINAPI* createEffect)
    (LPDIRECT3DDEVICE9 device, LPCVOID data, UINT size, const D3DXMACRO* macros, LPD3DXINCLUDE include, DWORD flags,
     LPD3DXEFFECTPOOL pool, LPD3DXEFFECT* effect, LPD3DXBUFFER* errors);
    // The compiled binary of an effect source, for the cache; false when the
    // runtime gives none.
    bool (*compileEffect)(LPCVOID data, UINT size, const D3DXMACRO* macros, LPD3DXINCLUDE include, DWORD flags,
                          std::vector<uint8_t>* binary);
};

// The system's own calls.
EffectLoaderSystem DefaultEffectLoaderSystem();
// Installs a set of calls and returns the one it replaces.
EffectLoaderSystem SetEffectLoaderSystem(const EffectLoaderSystem& system);

// Result of D3DXCreateEffect when the D3DX runtime is missing.
constexpr HRESULT kMissingRuntime = static_cast<HRESULT>(0x8007007E);
// Where the player is sent to install it.
extern const wchar_t kRuntimeDownloadPage[];

// Loads <asset folder>\<fileName> with includes from <asset
// folder>\<includeFolder>; null on failure, after telling the player. A
// cached binary that is missing, damaged or refused by D3DX is passed over
// silently: the source is compiled and any failure reported as without one.
ID3DXEffect* LoadEffectFile(const char* fileName, const char* includeFolder, IDirect3DDevice9* device,
                            PluginSDK::IContext* context, const D3DXMACRO* macros, DWORD flags);

// The same with the asset folder given directly.
ID3DXEffect* LoadEffectFileFromFolder(const std::wstring& assetFolder, const char* fileName, const char* includeFolder,
                                      IDirect3DDevice9* device, const D3DXMACRO* macros, DWORD flags);

// The cache file LoadEffectFileFromFolder looks for, for the same arguments;
// empty when the source cannot be read.
std::wstring EffectCachePath(const std::wstring& assetFolder, const char* fileName, const char* includeFolder,
                             const D3DXMACRO* macros, DWORD flags);
