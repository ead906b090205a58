/*
 * Compares the scaled and physical screen widths and, when they differ by more than the 96 DPI
 * baseline allows, appends a compatibility mark to the executable's per-user registry value and
 * ends the process. The singleton opens the registry key once; a null key skips the whole check.
 * Reading and writing the mark share one reader, which separates a missing value from a failed
 * read. System queries and process exit go through a replaceable table of functions.
 */
#include "startup/DisplayScaling.h"

#include "framework/HostModule.h"
#include "framework/MessageBox.h"
#include "framework/TextEncoding.h"
#include "startup/StartupRules.h"

#include <vector>

namespace startup {

namespace {

const wchar_t kLayersKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";

// For a process that is not DPI aware, HORZRES is the virtualised width and DESKTOPHORZRES the
// real one: a 1920-pixel screen at 125% gives 1536 and 1920.
void SystemScreenWidths(int* scaled, int* physical)
{
    HDC screen = GetDC(nullptr);
    *scaled = GetDeviceCaps(screen, HORZRES);
    *physical = GetDeviceCaps(screen, DESKTOPHORZRES);
    ReleaseDC(nullptr, screen);
}

void SystemExit(UINT code)
{
    ExitProcess(code);
}

std::string WithCode(const char* text, LONG code)
{
    return std::string(text) + " (" + std::to_string(code) + ")";
}

// Registry failures carry no caption and no icon of their own.
void ShowRegistryError(const std::string& text)
{
    nexil::ShowMessageBox("", text, nexil::MessageIcon::None);
}

} // namespace

DisplayScalingFix::Platform DisplayScalingFix::SystemPlatform()
{
    return Platform{SystemScreenWidths, SystemExit};
}

DisplayScalingFix::DisplayScalingFix(HKEY key, std::wstring valueName, Platform platform)
    : key_(key), valueName_(std::move(valueName)), platform_(platform)
{}

DisplayScalingFix::~DisplayScalingFix()
{
    if (key_)
        RegCloseKey(key_);
}

DisplayScalingFix& DisplayScalingFix::Instance()
{
    // Never deleted, so the destructor does not run for this instance and its key stays open until
    // the process ends.
    static DisplayScalingFix* fix = [] {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kLayersKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
            key = nullptr;
        // The executable's whole file name, however long the install path:
        // a name cut short would never match and ask again at every start.
        const std::u16string path = nexil::ReadRunningHostModule().executablePath;
        return new DisplayScalingFix(key, std::wstring(path.begin(), path.end()));
    }();
    return *fix;
}

void DisplayScalingFix::CheckDisplayScaling()
{
    if (!key_)
        return;
    int scaled = 0, physical = 0;
    platform_.screenWidths(&scaled, &physical);
    if (EffectiveDpi(scaled, physical) == 96)
        return;
    // A failed read also counts as not set, so the player is still prompted after the registry
    // error.
    if (IsHighDpiAwareSet())
        return;
    nexil::ShowMessageBox(u8"提示",
                          u8"检测到当前屏幕启用了DPI缩放，按确定键将退出游戏并自动调整程序兼容性设置，"
                          u8"然后请手动重启游戏。",
                          nexil::MessageIcon::Information);
    if (!SetHighDpiAware())
        ShowRegistryError(u8"无法调整兼容性设置，可能是杀毒软件干扰了设置过程，请重启游戏再重试，"
                          u8"或者手动为程序的兼容性设置勾选“高DPI时禁用显示缩放”。");
    // Reached even when the write failed. Windows applies compatibility layers at process start,
    // so a new mark cannot help the running game.
    platform_.exitProcess(0);
}

bool DisplayScalingFix::ReadValue(std::wstring& value, std::string& error)
{
    value.clear();
    DWORD bytes = 0;
    LONG status = RegGetValueW(key_, nullptr, valueName_.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes);
    // No value means no layers are set for this executable: success with an empty string.
    if (status == ERROR_FILE_NOT_FOUND)
        return true;
    if (status != ERROR_SUCCESS) {
        error = WithCode("Cannot get size of string value: RegGetValue failed.", status);
        return false;
    }
    // The size is in bytes; the extra zeroed element guarantees termination. For example, 6 bytes
    // give 4 elements.
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    status = RegGetValueW(key_, nullptr, valueName_.c_str(), RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes);
    if (status != ERROR_SUCCESS) {
        error = WithCode("Cannot get string value: RegGetValue failed.", status);
        return false;
    }
    // The stored terminator is not part of the value.
    value.assign(buffer.data());
    return true;
}

bool DisplayScalingFix::IsHighDpiAwareSet()
{
    std::wstring value;
    std::string error;
    if (!ReadValue(value, error)) {
        ShowRegistryError(error);
        return false;
    }
    const std::string utf8 = nexil::Utf16ToUtf8(reinterpret_cast<const char16_t*>(value.c_str()), value.size());
    return HasLayer(utf8, kHighDpiAwareLayer);
}

bool DisplayScalingFix::SetHighDpiAware()
{
    std::wstring value;
    std::string error;
    if (!ReadValue(value, error)) {
        ShowRegistryError(error);
        return false;
    }
    // Appending keeps the layers already stored; an existing mark is not looked for here, so
    // callers check first.
    value += L" HIGHDPIAWARE";
    // REG_SZ sizes count the terminator: an empty old value becomes 13 characters, written as 28
    // bytes.
    const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    const LONG status =
        RegSetValueExW(key_, valueName_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes);
    if (status != ERROR_SUCCESS) {
        ShowRegistryError(WithCode("Cannot write string value: RegSetValueEx failed.", status));
        return false;
    }
    return true;
}

} // namespace startup
