#include "renderer/EffectLoader.h"

#include "sdk/IContext.h"
#include "sdk/IValues.h"

#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

const wchar_t kRuntimeDownloadPage[] = L"https://www.microsoft.com/zh-cn/download/details.aspx?id=35";

namespace {

constexpr size_t kMaxPath = 1023;

void SystemShowMessage(const std::wstring& text) { MessageBoxW(nullptr, text.c_str(), nullptr, MB_OK); }
void SystemOpenPage(const wchar_t* address) { ShellExecuteW(nullptr, L"open", address, nullptr, nullptr, SW_SHOWNORMAL); }
void SystemEndProcess(UINT exitCode) { ExitProcess(exitCode); }

EffectLoaderSystem g_system = DefaultEffectLoaderSystem();

std::wstring Widen(const char* text, UINT codePage)
{
    if (!text || !*text)
        return std::wstring();
    int n = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, text, -1, &out[0], n);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

std::string Narrow(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

bool ReadWholeFile(const std::wstring& path, std::vector<char>* out)
{
    if (path.size() > kMaxPath)
        return false;
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f)
        return false;
    char buffer[16384];
    size_t n;
    out->clear();
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out->insert(out->end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}

// Every include, whatever its kind, comes from the include folder.
class FolderInclude final : public ID3DXInclude {
public:
    explicit FolderInclude(std::wstring folder) : folder_(std::move(folder)) {}

    STDMETHOD(Open)(D3DXINCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override
    {
        std::vector<char> contents;
        if (!ReadWholeFile(folder_ + L"\\" + Widen(name, CP_ACP), &contents))
            return E_FAIL;
        char* copy = new (std::nothrow) char[contents.size() + 1];
        if (!copy)
            return E_OUTOFMEMORY;
        if (!contents.empty())
            std::memcpy(copy, contents.data(), contents.size());
        copy[contents.size()] = 0;
        *data = copy;
        *bytes = static_cast<UINT>(contents.size());
        return S_OK;
    }

    STDMETHOD(Close)(LPCVOID data) override
    {
        delete[] static_cast<const char*>(data);
        return S_OK;
    }

private:
    std::wstring folder_;
};

std::wstring AssetFolderOf(PluginSDK::IContext* context)
{
    PluginSDK::IString* folder = nullptr;
    if (!context || !context->GetAssetDirectory(&folder) || !folder)
        return std::wstring();
    std::vector<char> utf8(static_cast<size_t>(folder->GetLength()) + 1, 0);
    folder->GetUtf8(utf8.data(), static_cast<int32_t>(utf8.size()));
    folder->Release();
    return Widen(utf8.data(), CP_UTF8);
}

}  // namespace

EffectLoaderSystem DefaultEffectLoaderSystem()
{
    return EffectLoaderSystem{&SystemShowMessage, &SystemOpenPage, &SystemEndProcess, &D3DXCreateEffect};
}

EffectLoaderSystem SetEffectLoaderSystem(const EffectLoaderSystem& system)
{
    EffectLoaderSystem previous = g_system;
    g_system = system;
    return previous;
}

ID3DXEffect* LoadEffectFile(const char* fileName, const char* includeFolder, IDirect3DDevice9* device,
                            PluginSDK::IContext* context, const D3DXMACRO* macros, DWORD flags)
{
    return LoadEffectFileFromFolder(AssetFolderOf(context), fileName, includeFolder, device, macros, flags);
}

ID3DXEffect* LoadEffectFileFromFolder(const std::wstring& assetFolder, const char* fileName, const char* includeFolder,
                                      IDirect3DDevice9* device, const D3DXMACRO* macros, DWORD flags)
{
    const std::wstring path = assetFolder + L"\\" + Widen(fileName, CP_ACP);
    const std::wstring includePath = assetFolder + L"\\" + Widen(includeFolder, CP_ACP);

    std::vector<char> source;
    if (!ReadWholeFile(path, &source)) {
        g_system.showMessage(L"\u65e0\u6cd5\u6253\u5f00\u6587\u4ef6 " + path);
        return nullptr;
    }

    FolderInclude include(includePath);
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = g_system.createEffect(device, source.data(), static_cast<UINT>(source.size()), macros, &include,
                                       flags, nullptr, &effect, &errors);
    if (SUCCEEDED(hr) && effect) {
        if (errors)
            errors->Release();
        return effect;
    }
    if (effect)
        effect->Release();

    std::string errorText;
    if (errors) {
        if (errors->GetBufferSize() > 0)
            errorText.assign(static_cast<const char*>(errors->GetBufferPointer()),
                             strnlen(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize()));
        errors->Release();
    }
    if (!errorText.empty()) {
        g_system.showMessage(Widen(errorText.c_str(), CP_ACP));
    } else if (hr == kMissingRuntime) {
        g_system.showMessage(L"Please install DirectX9 Runtime. \u8bf7\u5b89\u88c5DirectX9\u8fd0\u884c\u5e93\u3002"
                             L"\u6309\u786e\u5b9a\u952e\u4f1a\u6253\u5f00\u5fae\u8f6f\u5b98\u7f51\u4e0b\u8f7d\u9875\u9762");
        g_system.openPage(kRuntimeDownloadPage);
        g_system.endProcess(0);
    } else {
        char text[64 + kMaxPath * 2];
        std::snprintf(text, sizeof text, "0x%08lx %s", static_cast<unsigned long>(hr), Narrow(path).c_str());
        g_system.showMessage(Widen(text, CP_ACP));
    }
    return nullptr;
}
