/*
 * Connects the settings window to the running game. CreateNexilGui fills the Services record with
 * small adapters and hands it over with the process-wide settings and the list of installed fonts.
 * The font list is read once, at creation; the adapters look up their source each time they are
 * called, so a device context or feed document that appears later is picked up without further
 * wiring.
 */
#include "overlay/win/NexilGuiWin.h"

#include <windows.h>
#include <d3d9.h>
#include <shellapi.h>

#include <cstring>
#include <new>
#include <utility>

#include "announce/Donate.h"
#include "framework/ProcessContext.h"
#include "game/GameLoop.h"
#include "game/VideoMode.h"
#include "overlay/win/ImGuiWidgets.h"
#include "sdk/ID3D9Context.h"

namespace {

std::string Utf8(const wchar_t* text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The length counts the terminator: 0 is a failure and 1 an empty text. A name of two Chinese
    // characters gives 7, so the string gets 6 bytes and the terminator lands on its own closing
    // zero.
    if (n <= 1)
        return std::string();
    std::string out(static_cast<size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& text)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 1)
        return std::wstring();
    std::wstring out(static_cast<size_t>(n - 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], n);
    return out;
}

int CALLBACK CollectFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD fontType, LPARAM data)
{
    const std::string name = Utf8(font->lfFaceName);
    if (IsListedFontFamily(name, (fontType & TRUETYPE_FONTTYPE) != 0))
        reinterpret_cast<std::set<std::string>*>(data)->insert(name);
    // Returning 0 would end the enumeration at this family.
    return 1; // all families, always
}

void OpenLink(const std::string& url)
{
    ShellExecuteW(nullptr, L"open", Wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void SetSmaaLevel(int32_t level)
{
    // Without the service the call does nothing; the level is still in the settings record.
    if (PluginSDK::RefPtr<PluginSDK::ID3D9Context> d3d9 =
            nexil::ProcessContext::FindService<PluginSDK::ID3D9Context>("ID3D9Context"))
        d3d9->SetSmaaLevel(level);
}

void SetVideoModeName(const char* name)
{
    // strncpy leaves no terminator when the name fills the space, so the last byte is set by hand.
    std::strncpy(g_videoMode, name, sizeof(g_videoMode) - 1);
    g_videoMode[sizeof(g_videoMode) - 1] = '\0';
}

NexilGui::FrameRates GameFrameRates()
{
    const RateHistory& rates = GameFramePacer().Rates();
    NexilGui::FrameRates out;
    // A pointer into the pacer's own history, not a copy; it is meant for drawing in the current
    // frame.
    out.values = rates.Values();
    out.count = static_cast<int>(RateHistory::kSize);
    out.writeIndex = static_cast<int>(rates.WriteIndex());
    out.mean = rates.Mean();
    return out;
}

NexilGui::FeedImage FeedImageOf(announce::Donate* feed)
{
    NexilGui::FeedImage image;
    IDirect3DTexture9* texture = feed ? feed->Texture() : nullptr;
    D3DSURFACE_DESC desc = {};
    // No feed, no texture yet or a failed query all give the empty image, which the help page
    // skips.
    if (!texture || FAILED(texture->GetLevelDesc(0, &desc)))
        return image;
    image.texture = texture;
    image.width = static_cast<float>(desc.Width);
    image.height = static_cast<float>(desc.Height);
    return image;
}

} // namespace

std::set<std::string> EnumerateTrueTypeFaces()
{
    std::set<std::string> names;
    HDC dc = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
    if (!dc)
        return names;
    LOGFONTW query = {};
    // With this character set and an empty face name, the system lists every family, once per
    // character set; the set drops the repeats.
    query.lfCharSet = DEFAULT_CHARSET;
    EnumFontFamiliesExW(dc, &query, &CollectFace, reinterpret_cast<LPARAM>(&names), 0);
    DeleteDC(dc);
    return names;
}

std::unique_ptr<NexilGui> CreateNexilGui(PluginSDK::IContext* context, announce::Donate* feed)
{
    NexilGui::Services services;
    services.widgets = std::make_shared<ImGuiWidgets>();
    services.setSmaaLevel = &SetSmaaLevel;
    services.setVideoModeName = &SetVideoModeName;
    services.openLink = &OpenLink;
    services.frameRates = &GameFrameRates;
    // Holds the bare pointer, so the feed is not kept alive by the window.
    services.feedConfig = [feed]() -> const announce::DonateConfig* { return feed ? feed->Config() : nullptr; };
    services.feedImage = [feed] { return FeedImageOf(feed); };
    // If the window's memory cannot be had, the result is a null pointer, which the caller has to
    // expect.
    return std::unique_ptr<NexilGui>(
        new (std::nothrow) NexilGui(context, NexilConfig::GetConfig(), EnumerateTrueTypeFaces(), std::move(services)));
}
