/*
 * Turns two host events into a window that edits the shared settings record. A key press flips
 * `open_`; a render event, while `open_` holds, runs DrawWindow, which draws the menu bar, the
 * help and the pages from top to bottom. The widgets get pointers into `config_`, so readers of
 * the record see an edit at once. Edits that need more than a new value go out through the
 * callbacks in `services_`, or through the flags `chatFont.changed` and `combo.reserved`, left for
 * the users of the fonts. Edits reach the disk only through the save button.
 */
#include "overlay/NexilGui.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "sdk/IInput.h"

using PluginSDK::RefPtr;

namespace {

const char kVersion[] = "6.5.9";

// The position in the list is the SmaaLevel value itself: entry 2 is SmaaHigh. Reordering the
// labels would make the window apply another level than the one it shows.
const std::vector<const char*> kSmaaLevels = {u8"无", u8"中", u8"高", u8"极高"};
const std::vector<const char*> kVideoModes = {u8"窗口比例", u8"原始比例"};
// Runs parallel to kVideoModes: one index picks both the label shown and the name handed to
// setVideoModeName, so the two need the same length and order.
const char* const kVideoModeNames[] = {"ratio_window", "ratio_original"};
// In the order of ComboMode, since the chosen index is cast straight to it.
const std::vector<const char*> kComboModes = {u8"无", u8"文字", u8"图案"};

// `format` must take exactly one double. Output beyond 63 bytes is cut off, and the text is
// terminated even then.
std::string FormatFloat(const char* format, double value)
{
    char text[64] = {};
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// Index into an item table, kept inside it whatever the record holds.
int ClampedIndex(int value, const std::vector<const char*>& items)
{
    // With the four SMAA labels, 9 becomes 3 and -2 becomes 0. An empty table also gives 0, so a
    // caller that indexes with the result needs at least one item.
    return std::max(0, std::min(value, static_cast<int>(items.size()) - 1));
}

// D3DCOLOR (0xAARRGGBB) to red, green, blue, alpha in 0 ... 1 and back;
// bytes are the value times 255, truncated.
void ColourToFloats(uint32_t colour, float* rgba)
{
    rgba[0] = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    rgba[1] = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    rgba[2] = static_cast<float>(colour & 0xFF) / 255.0f;
    rgba[3] = static_cast<float>(colour >> 24) / 255.0f;
}

// The clamp comes before the conversion because turning a negative float into an unsigned integer
// is undefined. 0.5 gives 127.5 and so 127; 1.0 and above give 255.
uint32_t FloatToByte(float value)
{
    return static_cast<uint32_t>(std::max(0.0f, std::min(value, 1.0f)) * 255.0f);
}

uint32_t FloatsToColour(const float* rgba, bool withAlpha)
{
    const uint32_t alpha = withAlpha ? FloatToByte(rgba[3]) : 0xFFu;
    return (alpha << 24) | (FloatToByte(rgba[0]) << 16) | (FloatToByte(rgba[1]) << 8) | FloatToByte(rgba[2]);
}

// A colour editor on a stored colour; an edited colour without alpha
// becomes opaque.
bool EditColour(GuiWidgets& w, const char* label, uint32_t& colour, bool withAlpha)
{
    float rgba[4];
    ColourToFloats(colour, rgba);
    // The record is written only on an edit. The way through floats truncates, so an untouched
    // colour keeps its exact bits, including an alpha that this editor would replace by 0xFF.
    if (!w.ColorEdit(label, rgba, withAlpha))
        return false;
    colour = FloatsToColour(rgba, withAlpha);
    return true;
}

// Only `text` is lowered, so `prefix` must be given in lower case.
bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

} // namespace

bool IsOpenableLink(const std::string& url)
{
    size_t rest = 0;
    if (StartsWithNoCase(url, "https://"))
        rest = 8;
    else if (StartsWithNoCase(url, "http://"))
        rest = 7;
    else
        return false;
    // A host must follow: "http:///x" names none.
    if (rest >= url.size() || url[rest] == '/' || url[rest] == '\\')
        return false;
    for (char c : url) {
        // Unsigned, because the bytes of non-ASCII UTF-8 text would be negative in a signed char
        // and fall under the 0x20 limit; as 0x80 and up they pass.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == '"')
            return false;
    }
    return true;
}

bool IsListedFontFamily(const std::string& utf8Name, bool trueType)
{
    return trueType && !utf8Name.empty() && utf8Name[0] != '@';
}

NexilGui::NexilGui(PluginSDK::IContext* context, NexilConfig& config, std::set<std::string> fontNames,
                   Services services)
    : context_(context), config_(config), fontNames_(std::move(fontNames)), services_(std::move(services))
{
    // The items point into the strings of the set. They stay valid because a set does not move its
    // elements and `fontNames_` is not altered after this loop.
    for (const std::string& name : fontNames_)
        fontItems_.push_back(name.c_str());
    Subscribe("ImGUIRenderUpdate", &NexilGui::OnRenderUpdate);
    Subscribe("KeyPress", &NexilGui::OnKeyPress);
}

NexilGui::~NexilGui()
{
    // Each handler unsubscribes itself as it goes.
    handlers_.clear();
}

// Without a context nothing is subscribed, and the window neither opens nor draws. A handler gets
// the context only if the host accepted it; accepted or not, it is held in `handlers_` until the
// destructor.
void NexilGui::Subscribe(const char* eventName, Handler::Function function)
{
    if (!context_)
        return;
    RefPtr<Handler> handler(new Handler(this, function));
    if (context_->AddEventHandler(eventName, handler.Get()))
        handler->SetContext(context_);
    handlers_.push_back(handler);
}

int32_t PLUGINSDK_CALL NexilGui::OnKeyPress(NexilGui* self, const char*, PluginSDK::IVariantMap*)
{
    // `context_` needs no null test here: Subscribe registers handlers only when there is one.
    RefPtr<PluginSDK::IObject> sender = RefPtr<PluginSDK::IObject>::Adopt(self->context_->GetEventSender());
    RefPtr<PluginSDK::IInput> input;
    // Returns 0 if the event's sender offers no IInput. Once the keys could be read the result is
    // 1, whether or not they matched.
    if (!sender || !sender->QueryInterface("IInput", reinterpret_cast<void**>(input.Receive())) || !input)
        return 0;
    if (input->IsModifierDown(kShiftModifier) && input->IsKeyPressed(kF1Key))
        self->open_ = !self->open_;
    return 1;
}

int32_t PLUGINSDK_CALL NexilGui::OnRenderUpdate(NexilGui* self, const char*, PluginSDK::IVariantMap*)
{
    // The only test for missing widgets. DrawWindow and all it calls use `services_.widgets`
    // unchecked, so they must be reached through here.
    if (self->open_ && self->services_.widgets)
        self->DrawWindow();
    return 1;
}

void NexilGui::DrawWindow()
{
    GuiWidgets& w = *services_.widgets;
    if (firstShow_) {
        // Placed on the first showing only; repeating this in later frames would pull the window
        // back to the corner whenever the user moved it.
        w.PlaceNextWindow(0.0f, 0.0f);
        firstShow_ = false;
    }
    // Begin receives `open_` and clears it when the user closes the window. The rest of this frame
    // is still drawn, and End is called even when Begin returns false, as the library requires.
    if (w.Begin(u8"图像增强补丁", &open_)) {
        DrawMenuBar();
        w.Text(FormatFloat(u8"当前FPS: %.1f", w.FrameRate()).c_str());
        const announce::DonateConfig* feed = services_.feedConfig ? services_.feedConfig() : nullptr;
        if (feed)
            w.Text((std::string(u8"公告: ") + feed->announcement).c_str());
        w.Text((std::string(u8"当前版本: ") + kVersion).c_str());
        // The checkbox exists only while U is held. It is also the way back: with the pages
        // hidden, it is the one control here that shows them again.
        if (w.IsKeyDown(kUKeyIndex))
            w.Checkbox(u8"隐藏设置界面", &config_.main.hideSettingUI);
        if (w.CollapsingHeader(u8"帮助", true))
            DrawHelpPage();
        if (!config_.main.hideSettingUI) {
            // Both font pages have a "字体名称": each page gets identifiers of its own.
            typedef void (NexilGui::*Page)();
            const std::pair<const char*, Page> pages[] = {{u8"主要设置", &NexilGui::DrawMainPage},
                                                          {u8"聊天字体设置", &NexilGui::DrawChatFontPage},
                                                          {u8"连招特效设置", &NexilGui::DrawComboPage}};
            int id = 0;
            for (const auto& page : pages) {
                w.PushId(++id);
                if (w.CollapsingHeader(page.first, false))
                    (this->*page.second)();
                // Outside the header's condition, so that each PushId is matched even when the
                // page is folded.
                w.PopId();
            }
        }
    }
    w.End();
}

void NexilGui::DrawMenuBar()
{
    GuiWidgets& w = *services_.widgets;
    // EndMenuBar may be called only after BeginMenuBar returned true, hence the early return.
    if (!w.BeginMenuBar())
        return;
    // A failed save leaves the old file; the window goes on either way.
    if (w.Button(u8"保存"))
        config_.Save();
    // The flag is tested before the button, so in hidden mode the button is not even drawn. Saving
    // stays available.
    if (!config_.main.hideSettingUI && w.Button(u8"恢复默认设置"))
        RestoreDefaults();
    w.EndMenuBar();
}

void NexilGui::RestoreDefaults()
{
    // Must run before the two flags are set: it puts `changed` back to false and `reserved` to 0,
    // and the fonts would keep their old look.
    config_.RestoreDefaults();
    // The components that built fonts from the old values rebuild them from
    // the restored ones.
    config_.chatFont.changed = true;
    config_.combo.reserved = 1;
    // The settings that take effect at once when chosen take effect at once
    // when restored, or the window would show a level the screen does not.
    const NexilConfig::Main& main = config_.main;
    if (services_.setSmaaLevel)
        services_.setSmaaLevel(ClampedIndex(main.smaaLevel, kSmaaLevels));
    if (services_.setVideoModeName)
        services_.setVideoModeName(kVideoModeNames[ClampedIndex(main.videoMode, kVideoModes)]);
}

void NexilGui::DrawHelpPage()
{
    GuiWidgets& w = *services_.widgets;
    w.Text(u8"补丁介绍: 本补丁可使得本游戏能够运行在最新的操作系统，并极大提高了图像质量和游戏性能，"
           u8"内置的图像渲染器实现了现代图像渲染技术，将画质提高到新的高度。");
    std::string keys = u8"在地图场景里，\n按 Shift+F2 可隐藏血条";
    if (!config_.main.hideSettingUI)
        keys += u8"\n按 Shift+F3 可打开图像渲染器设置，仅适合MOD制作者使用";
    w.Text(keys.c_str());
    w.Text(u8"按 Shift+F1 可打开或关闭本窗口");
    w.Text(u8"修改的设置立即生效，按 \"保存\" 后下次启动游戏时仍然有效");
    w.Text(u8"设置保存在游戏目录的 nexil_assets\\config.json 中");
    w.Text(u8"问题反馈: 请附上 config.json");
    w.Text(u8"感谢所有参与测试的玩家");

    w.Separator();
    // A missing callback and a feed without a picture both give a null texture, and the image is
    // skipped.
    const FeedImage image = services_.feedImage ? services_.feedImage() : FeedImage();
    if (image.texture)
        w.Image(image.texture, image.width, image.height);
    w.Separator();
    if (const announce::DonateConfig* feed = services_.feedConfig ? services_.feedConfig() : nullptr)
        DrawFriendLinks(*feed);
}

void NexilGui::DrawFriendLinks(const announce::DonateConfig& feed)
{
    GuiWidgets& w = *services_.widgets;
    int row = 0;
    for (const announce::DonateConfig::Friend& link : feed.friends) {
        // All rows have a button with the same label; the row number keeps their identifiers
        // apart.
        w.PushId(row++);
        w.Text((link.name + " " + link.url).c_str());
        w.SameLine();
        // The button comes first in the condition, so it is drawn for every entry. For a link that
        // IsOpenableLink refuses, a click does nothing, though its text is still listed.
        if (w.Button(u8"浏览") && IsOpenableLink(link.url) && services_.openLink)
            services_.openLink(link.url);
        w.PopId();
    }
}

void NexilGui::DrawMainPage()
{
    GuiWidgets& w = *services_.widgets;
    NexilConfig::Main& main = config_.main;
    if (services_.frameRates) {
        const FrameRates rates = services_.frameRates();
        // The scale is fixed at 0 to 1000, just above the largest limit the slider below allows,
        // so the curve does not rescale as rates change.
        if (rates.values && rates.count > 0)
            w.PlotLines("FPS", rates.values, rates.count, rates.writeIndex,
                        FormatFloat(u8"平均 %.2f", rates.mean).c_str(), 0.0f, 1000.0f, 80.0f);
    }
    w.SliderInt(u8"最大FPS", &main.maxFPS, 30, 999, "%d");
    w.Checkbox(u8"锁定鼠标不移出窗口外", &main.lockMouse);

    // Clamped for display only: a stored value outside the list picks the nearest label and stays
    // in the record until the user chooses another.
    const int level = ClampedIndex(main.smaaLevel, kSmaaLevels);
    const int chosenLevel = w.Combo(u8"SMAA抗锯齿等级", kSmaaLevels[level], kSmaaLevels, level);
    // A negative result means nothing was picked in this frame, which is the usual case.
    if (chosenLevel >= 0) {
        main.smaaLevel = static_cast<NexilConfig::SmaaLevel>(chosenLevel);
        // At once: the next present already uses the new level.
        if (services_.setSmaaLevel)
            services_.setSmaaLevel(chosenLevel);
    }
    w.HelpMarker(u8"一种适合降低近距离模型的锯齿感的技术，不怎么消耗性能");
    w.Checkbox(u8"拉伸主菜单画面", &main.stretchMainMenu);
    w.Checkbox(u8"节省内存(重启游戏生效)", &main.useD3d9Ex);
    w.HelpMarker(u8"目前发现在AMD显卡上打开后会出现左上角花屏的现象，AMD显卡用户请谨慎选择");

    const int mode = ClampedIndex(main.videoMode, kVideoModes);
    const int chosenMode = w.Combo(u8"过场动画画面比例", kVideoModes[mode], kVideoModes, mode);
    if (chosenMode >= 0) {
        main.videoMode = chosenMode;
        if (services_.setVideoModeName)
            services_.setVideoModeName(kVideoModeNames[chosenMode]);
    }
}

bool NexilGui::FontCombo(const char* label, std::string& name)
{
    const auto found = fontNames_.find(name);
    // A stored font that is not installed gives -1: no entry is marked, but the closed combo still
    // shows its name, and the record keeps it until another is picked.
    const int selected = found == fontNames_.end() ? -1 : static_cast<int>(std::distance(fontNames_.begin(), found));
    const int chosen = services_.widgets->Combo(label, name.c_str(), fontItems_, selected);
    if (chosen < 0 || chosen >= static_cast<int>(fontItems_.size()))
        return false;
    name = fontItems_[static_cast<size_t>(chosen)];
    return true;
}

void NexilGui::DrawChatFontPage()
{
    GuiWidgets& w = *services_.widgets;
    NexilConfig::ChatFont& font = config_.chatFont;
    bool changed = FontCombo(u8"字体名称", font.fontName);
    // The widget call stands left of `||` on purpose. With `changed` first, an earlier edit would
    // skip the call and the slider would vanish for that frame.
    changed = w.SliderInt(u8"粗细度", &font.fontWeight, 400, 800, "%d") || changed;
    changed = w.SliderInt(u8"大小", &font.fontSize, 9, 30, "%d") || changed;
    // Only ever raised here, never lowered, so an edit is not lost if the game text has not yet
    // handled the previous one.
    if (changed)
        font.changed = true;
    w.Checkbox(u8"自定义颜色(将无法区分队友聊天字体颜色)", &font.customColorEnabled);
    if (!font.customColorEnabled)
        return;
    EditColour(w, u8"对话文字颜色", font.chatOutputColor, false);
    EditColour(w, u8"输入命令和聊天信息的文字颜色", font.chatInputColor, false);
    EditColour(w, u8"战场内游戏信息的文字颜色", font.sysInfoColor, false);
    // The one chat colour with an editable alpha; its default 0x50000000 is black with alpha 80 of
    // 255.
    EditColour(w, u8"文字底色", font.bgColor, true);
    w.HelpMarker(u8"可调整透明度");
}

void NexilGui::DrawComboPage()
{
    GuiWidgets& w = *services_.widgets;
    NexilConfig::Combo& combo = config_.combo;
    w.Text(u8"连招特效设置");
    const int mode = ClampedIndex(combo.mode, kComboModes);
    const int chosenMode = w.Combo(u8"模式", kComboModes[mode], kComboModes, mode);
    if (chosenMode >= 0)
        combo.mode = static_cast<NexilConfig::ComboMode>(chosenMode);
    w.SliderFloat2(u8"位置", combo.position.data(), 0.0f, 1.0f, "%.2f");
    bool changed = FontCombo(u8"字体名称", combo.fontName);
    changed = w.SliderInt(u8"字体粗细度", &combo.fontWeight, 400, 800, "%d") || changed;
    changed = w.SliderInt(u8"字体大小", &combo.fontSize, 10, 96, "%d") || changed;
    // Only the name, weight and size call for a new font. Position, colour and duration are plain
    // values in the record and leave the flag alone.
    if (changed)
        combo.reserved = 1;
    EditColour(w, u8"字体颜色", combo.fontColor, false);
    w.SliderFloat(u8"连招时长", &combo.durationLimit, 2.0f, 5.0f, "%.3f");
}
