/*
 * Creates D3DX effects from source files, trying a cached binary first and filling the cache after
 * a successful compile. LoadEffectFileFromFolder reads the source, derives the key, tries
 * LoadCached, then compiles the text and calls StoreCompiled. The key is built from the same
 * include folder that FolderInclude serves to D3DX, and the two must resolve names alike or a
 * cached binary could outlive a changed include. Message boxes, the shell, process end and D3DX
 * are reached through g_system. A returned effect carries a reference the caller must release.
 */
#include "renderer/EffectLoader.h"

#include "framework/ComPtr.h"
#include "renderer/EffectCache.h"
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

// Longest path, in characters without the terminator, that is opened for reading or writing here.
constexpr size_t kMaxPath = 1023;

void SystemShowMessage(const std::wstring& text)
{
    MessageBoxW(nullptr, text.c_str(), nullptr, MB_OK);
}
void SystemOpenPage(const wchar_t* address)
{
    ShellExecuteW(nullptr, L"open", address, nullptr, nullptr, SW_SHOWNORMAL);
}
void SystemEndProcess(UINT exitCode)
{
    ExitProcess(exitCode);
}

// Works in two steps: D3DX parses the source into a compiler object, which then yields the binary.
// The bytes are copied out because the buffer goes away with its ComPtr.
bool SystemCompileEffect(LPCVOID data, UINT size, const D3DXMACRO* macros, LPD3DXINCLUDE include, DWORD flags,
                         std::vector<uint8_t>* binary)
{
    ComPtr<ID3DXEffectCompiler> compiler;
    ComPtr<ID3DXBuffer> errors;
    if (FAILED(D3DXCreateEffectCompiler(static_cast<LPCSTR>(data), size, macros, include, flags, compiler.Receive(),
                                        errors.Receive())) ||
        !compiler)
        return false;
    ComPtr<ID3DXBuffer> compiled;
    if (FAILED(compiler->CompileEffect(flags, compiled.Receive(), errors.Receive())) || !compiled)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(compiled->GetBufferPointer());
    binary->assign(bytes, bytes + compiled->GetBufferSize());
    return true;
}

// Shared by all loads and read without a lock, so replace it while no load is running.
EffectLoaderSystem g_system = DefaultEffectLoaderSystem();

std::wstring Widen(const char* text, UINT codePage)
{
    if (!text || !*text)
        return std::wstring();
    // A length of -1 makes the count include the terminator: "abc" gives 4, and the resize below
    // brings the string back to 3.
    int n = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, text, -1, &out[0], n);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

// Characters the ANSI code page lacks are replaced, so the result suits message text rather than
// opening files.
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

// An empty file succeeds with empty contents. When the path is too long or the file does not open,
// *out keeps what it held.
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

    // The include kind and the including file's data are ignored, so a nested include is looked up
    // in the same folder as a top-level one.
    STDMETHOD(Open)(D3DXINCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override
    {
        std::vector<char> contents;
        if (!ReadWholeFile(folder_ + L"\\" + Widen(name, CP_ACP), &contents))
            return E_FAIL;
        // One byte more than the contents, for a closing zero that *bytes does not count; an empty
        // file still gets a real pointer.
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

    // Frees the array Open allocated; new[] there and delete[] here must stay paired.
    STDMETHOD(Close)(LPCVOID data) override
    {
        delete[] static_cast<const char*>(data);
        return S_OK;
    }

private:
    std::wstring folder_;
};

// The compile's inputs as the cache key sees them: the include folder's
// files by the names the directives give.
effectcache::Digest CacheKeyOf(const std::vector<char>& source, const std::wstring& includePath,
                               const D3DXMACRO* macros, DWORD flags)
{
    std::vector<effectcache::EffectMacro> list;
    // The array ends at a null name, and a null array means no macros. A null definition counts as
    // empty text, so both spellings share a key.
    for (const D3DXMACRO* m = macros; m && m->Name; ++m)
        list.push_back({m->Name, m->Definition ? m->Definition : ""});
    auto readInclude = [&includePath](const std::string& name, std::string* bytes) {
        std::vector<char> contents;
        // The same path rule as FolderInclude::Open.
        if (!ReadWholeFile(includePath + L"\\" + Widen(name.c_str(), CP_ACP), &contents))
            return false;
        bytes->assign(contents.begin(), contents.end());
        return true;
    };
    return effectcache::EffectCacheKeyOf(std::string(source.begin(), source.end()), readInclude, list, flags);
}

std::wstring CacheFolderOf(const std::wstring& assetFolder)
{
    return assetFolder + L"\\" + Widen(effectcache::kCacheFolder, CP_ACP);
}

// For example <asset folder>\shaders\cache\<64 hex digits>.fxo.
std::wstring CacheFileOf(const std::wstring& assetFolder, const effectcache::Digest& key)
{
    return CacheFolderOf(assetFolder) + L"\\" + Widen(effectcache::CacheFileName(key).c_str(), CP_ACP);
}

// Null on any failure, without a message, so the caller can go on to compile the source.
ID3DXEffect* LoadCached(const std::wstring& cachePath, const effectcache::Digest& key, IDirect3DDevice9* device,
                        const D3DXMACRO* macros, ID3DXInclude* include, DWORD flags)
{
    std::vector<char> file;
    if (!ReadWholeFile(cachePath, &file))
        return nullptr;
    const uint8_t* binary = nullptr;
    size_t size = 0;
    // `binary` points into `file`, which therefore has to live until the effect is created.
    if (!effectcache::DecodeCacheFile(reinterpret_cast<const uint8_t*>(file.data()), file.size(), key, &binary, &size))
        return nullptr;
    ComPtr<ID3DXEffect> effect;
    ComPtr<ID3DXBuffer> errors;
    // D3DX accepts a compiled binary here just as it accepts source text.
    if (FAILED(g_system.createEffect(device, binary, static_cast<UINT>(size), macros, include, flags, nullptr,
                                     effect.Receive(), errors.Receive())))
        return nullptr;
    // Hands the reference to the caller; without Detach the ComPtr would release the effect on
    // return.
    return effect.Detach();
}

// Written beside and then moved into place, so a reader never sees half a
// file; any failure leaves the cache as it was.
void StoreCompiled(const std::wstring& assetFolder, const std::wstring& cachePath, const effectcache::Digest& key,
                   const std::vector<char>& source, const D3DXMACRO* macros, ID3DXInclude* include, DWORD flags)
{
    std::vector<uint8_t> binary;
    // Compiles the source a second time, because the effect already created does not hand out its
    // binary. An installed set may leave compileEffect null, which turns storing off.
    if (!g_system.compileEffect ||
        !g_system.compileEffect(source.data(), static_cast<UINT>(source.size()), macros, include, flags, &binary) ||
        binary.empty())
        return;
    const std::vector<uint8_t> file = effectcache::EncodeCacheFile(key, binary.data(), binary.size());
    const std::wstring folder = CacheFolderOf(assetFolder);
    // CreateDirectoryW makes one level at a time, so the parent comes first. Failures are ignored:
    // the folders usually exist, and a folder that is really missing makes the open below fail.
    CreateDirectoryW(folder.substr(0, folder.find_last_of(L'\\')).c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    // The process id keeps two programs storing the same key from writing into one temporary file.
    const std::wstring temporary = cachePath + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    if (temporary.size() > kMaxPath)
        return;
    FILE* f = _wfopen(temporary.c_str(), L"wb");
    if (!f)
        return;
    bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // fclose stands first so that it runs even after a short write. It flushes the last bytes, so
    // its result counts too, and the file must be closed before it is moved or deleted.
    written = std::fclose(f) == 0 && written;
    if (!written || !MoveFileExW(temporary.c_str(), cachePath.c_str(), MOVEFILE_REPLACE_EXISTING))
        DeleteFileW(temporary.c_str());
}

// Empty when there is no context or it gives no folder.
std::wstring AssetFolderOf(PluginSDK::IContext* context)
{
    PluginSDK::IString* folder = nullptr;
    if (!context || !context->GetAssetDirectory(&folder) || !folder)
        return std::wstring();
    // One byte more than the reported length, all zero, so the text is terminated for Widen.
    std::vector<char> utf8(static_cast<size_t>(folder->GetLength()) + 1, 0);
    folder->GetUtf8(utf8.data(), static_cast<int32_t>(utf8.size()));
    folder->Release();
    return Widen(utf8.data(), CP_UTF8);
}

} // namespace

EffectLoaderSystem DefaultEffectLoaderSystem()
{
    return EffectLoaderSystem{&SystemShowMessage, &SystemOpenPage, &SystemEndProcess, &D3DXCreateEffect,
                              &SystemCompileEffect};
}

// Keep the returned set to put the earlier calls back afterwards.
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
    // Without the source there is no key, so a cached binary cannot stand in for a missing source
    // file.
    if (!ReadWholeFile(path, &source)) {
        g_system.showMessage(L"\u65e0\u6cd5\u6253\u5f00\u6587\u4ef6 " + path);
        return nullptr;
    }

    FolderInclude include(includePath);
    const effectcache::Digest key = CacheKeyOf(source, includePath, macros, flags);
    const std::wstring cachePath = CacheFileOf(assetFolder, key);
    if (ID3DXEffect* cached = LoadCached(cachePath, key, device, macros, &include, flags))
        return cached;

    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = g_system.createEffect(device, source.data(), static_cast<UINT>(source.size()), macros, &include, flags,
                                       nullptr, &effect, &errors);
    if (SUCCEEDED(hr) && effect) {
        // A successful compile can still leave a buffer of warnings, which is released unread.
        if (errors)
            errors->Release();
        // Storing reports nothing back; the effect is returned whether or not the cache could be
        // written.
        StoreCompiled(assetFolder, cachePath, key, source, macros, &include, flags);
        return effect;
    }
    if (effect)
        effect->Release();

    std::string errorText;
    if (errors) {
        // The length is bounded by the buffer size, so text without a closing zero is not read
        // past its end.
        if (errors->GetBufferSize() > 0)
            errorText.assign(static_cast<const char*>(errors->GetBufferPointer()),
                             strnlen(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize()));
        errors->Release();
    }
    if (!errorText.empty()) {
        // Compiler text takes precedence over the result code, even when that code is
        // kMissingRuntime.
        g_system.showMessage(Widen(errorText.c_str(), CP_ACP));
    } else if (hr == kMissingRuntime) {
        g_system.showMessage(
            L"Please install DirectX9 Runtime. \u8bf7\u5b89\u88c5DirectX9\u8fd0\u884c\u5e93\u3002"
            L"\u6309\u786e\u5b9a\u952e\u4f1a\u6253\u5f00\u5fae\u8f6f\u5b98\u7f51\u4e0b\u8f7d\u9875\u9762");
        g_system.openPage(kRuntimeDownloadPage);
        // The system's own call does not return. A replacement may, and the function then ends
        // with null like other failures.
        g_system.endProcess(0);
    } else {
        // Room for the code and a path of 1023 characters at two bytes each, 2110 bytes in all;
        // snprintf cuts off anything longer. The path's length was already checked by
        // ReadWholeFile.
        char text[64 + kMaxPath * 2];
        std::snprintf(text, sizeof text, "0x%08lx %s", static_cast<unsigned long>(hr), Narrow(path).c_str());
        g_system.showMessage(Widen(text, CP_ACP));
    }
    return nullptr;
}

// Repeats the loader's path and key steps without showing messages or checking that the cache file
// exists. A change to how the loader builds its key inputs must be made here too.
std::wstring EffectCachePath(const std::wstring& assetFolder, const char* fileName, const char* includeFolder,
                             const D3DXMACRO* macros, DWORD flags)
{
    std::vector<char> source;
    if (!ReadWholeFile(assetFolder + L"\\" + Widen(fileName, CP_ACP), &source))
        return std::wstring();
    const std::wstring includePath = assetFolder + L"\\" + Widen(includeFolder, CP_ACP);
    return CacheFileOf(assetFolder, CacheKeyOf(source, includePath, macros, flags));
}
