/*
 * Runs one Dear ImGui context over a window and a Direct3D 9 device. Two flags steer it: g_started
 * guards the calls that need a running library, and g_inFrame pairs BeginFrame with FinishFrame,
 * so a call out of turn returns without effect. Start finds its font through FindFontFile, which
 * goes from face name to registry entry to path. InvalidateDeviceObjects belongs before a device
 * reset and CreateDeviceObjects after it.
 */
#include "d3d9/OverlayLibrary.h"

#include <imgui.h>
#include <imgui_impl_dx9.h>
#include <imgui_impl_win32.h>

#include <cwchar>
#include <vector>

namespace overlay_library {
namespace {

bool g_started = false; // the library keeps its own context; this says whether we made it
bool g_inFrame = false; // between BeginFrame and FinishFrame

std::string Narrow(const std::wstring& w)
{
    if (w.empty())
        return std::string();
    // With -1 as the length, the count includes the terminator: ten ASCII characters give n = 11
    // and a string of 10. So 1 means no text and 0 a failed conversion.
    const int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return std::string();
    std::string out(static_cast<size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, &out[0], n, nullptr, nullptr);
    return out;
}

bool HasSomethingToDraw(const ImDrawData& data)
{
    if (data.TotalVtxCount > 0)
        return true;
    for (int i = 0; i < data.CmdListsCount; ++i)
        for (const ImDrawCmd& command : data.CmdLists[i]->CmdBuffer)
            if (command.UserCallback)
                return true;
    return false;
}

} // namespace

std::string FindFontFile(const char* faceName)
{
    std::wstring face;
    for (const char* p = faceName; *p; ++p)
        face.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));

    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return std::string();
    DWORD maxName = 0, maxData = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxName, &maxData, nullptr,
                     nullptr);
    // maxName leaves out the terminator, hence the extra element; maxData is already in bytes.
    std::vector<wchar_t> name(maxName + 1);
    std::vector<BYTE> data(maxData + sizeof(wchar_t));
    std::wstring file;
    for (DWORD i = 0;; ++i) {
        // RegEnumValueW overwrites both lengths with the sizes it read, so each pass has to
        // restore the full capacity.
        DWORD nameLen = static_cast<DWORD>(name.size());
        DWORD dataLen = static_cast<DWORD>(data.size() - sizeof(wchar_t));
        DWORD type = 0;
        const LONG rc = RegEnumValueW(key, i, name.data(), &nameLen, nullptr, &type, data.data(), &dataLen);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS || type != REG_SZ)
            continue;
        // Value names carry more than the face, so only the prefix is compared, ignoring case:
        // "SimSun" tests 6 characters and accepts "SimSun & NSimSun (TrueType)". The first match
        // in enumeration order wins.
        if (nameLen >= face.size() && _wcsnicmp(name.data(), face.c_str(), face.size()) == 0) {
            // dataLen counts bytes and may include a terminator: "simsun.ttc" stored with one is
            // 22 bytes, thus 11 characters, and 10 after the trim.
            file.assign(reinterpret_cast<const wchar_t*>(data.data()), dataLen / sizeof(wchar_t));
            while (!file.empty() && file.back() == L'\0')
                file.pop_back();
            break;
        }
    }
    RegCloseKey(key);
    if (file.empty())
        return std::string();
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    return Narrow(std::wstring(windows) + L"\\Fonts\\" + file);
}

bool Start(HWND window, IDirect3DDevice9* device, int backBufferHeight)
{
    if (g_started)
        Stop();
    if (!IMGUI_CHECKVERSION())
        return false;
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr; // the overlay keeps its settings in config.json
    for (const char* face : {"Microsoft YaHei", "SimSun"}) {
        // A listed face whose file is gone is passed over: the library
        // treats a font file it cannot open as a fatal error.
        const std::string path = FindFontFile(face);
        const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        // The 16-pixel size is relative to 720 lines: a height of 1080 gives a scale of 1.5, so 24
        // pixels. If no face loads, the scale is left alone.
        if (io.Fonts->AddFontFromFileTTF(path.c_str(), 16.0f, nullptr, io.Fonts->GetGlyphRangesChineseFull()))
            io.FontGlobalScale = static_cast<float>(backBufferHeight) / 720.0f;
        break;
    }
    ImGui_ImplWin32_Init(window);
    ImGui_ImplDX9_Init(device);
    ImGui::StyleColorsDark();
    g_started = true;
    return true;
}

void InvalidateDeviceObjects()
{
    // The back end keeps default-pool buffers, and Reset fails while such objects are alive.
    if (g_started)
        ImGui_ImplDX9_InvalidateDeviceObjects();
}

void CreateDeviceObjects()
{
    if (g_started)
        ImGui_ImplDX9_CreateDeviceObjects();
}

void Stop()
{
    if (!g_started)
        return;
    // Reverse order of Start: the back ends still use the context while they shut down, so it goes
    // last.
    ImGui_ImplDX9_Shutdown();
    ImGui_ImplWin32_Shutdown();
    ImGui::DestroyContext();
    g_started = false;
    // Without this, a Stop in mid-frame would make BeginFrame return early after the next Start.
    g_inFrame = false;
}

bool IsStarted()
{
    return g_started;
}

void BeginFrame()
{
    if (!g_started || g_inFrame)
        return;
    // The back ends go first because they supply the input state, such as display size and elapsed
    // time, that ImGui::NewFrame reads.
    ImGui_ImplDX9_NewFrame();
    ImGui_ImplWin32_NewFrame();
    ImGui::NewFrame();
    g_inFrame = true;
}

bool FinishFrame()
{
    if (!g_started || !g_inFrame)
        return false;
    g_inFrame = false;
    ImGui::Render();
    const ImDrawData* data = ImGui::GetDrawData();
    return data && data->TotalVtxCount > 0;
}

void DrawFrame()
{
    // Between BeginFrame and FinishFrame the new draw data has not been built yet, so nothing is
    // submitted.
    if (!g_started || g_inFrame)
        return;
    // A frame without vertices or callbacks draws nothing; the back end
    // would still capture and re-apply the whole device state for it.
    ImDrawData* data = ImGui::GetDrawData();
    if (data && HasSomethingToDraw(*data))
        ImGui_ImplDX9_RenderDrawData(data);
}

} // namespace overlay_library
