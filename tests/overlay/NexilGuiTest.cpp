// The settings window against scripted widgets and a real framework context:
// the hot key through the input service, what each page shows, what each
// control changes, save and restore on disk, the feed's items and the rule
// for links that come from the network.
#include "overlay/NexilGui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Context.h"
#include "framework/FileIO.h"
#include "input/CInput.h"
#include "tests/overlay/ScriptedWidgets.h"
#include "tests/support/ScratchFolder.h"

using namespace PluginSDK;
using nexil::test::ScriptedWidgets;
using nexil::test::WidgetCall;

namespace {

// The set keeps its names in byte order, so their positions are fixed: Arial 0, SimHei 1, Times
// New Roman 2, and the Chinese name 3, because its UTF-8 bytes sort after ASCII. The combo tests
// choose and check entries by these positions, so adding a name here can shift them.
const std::set<std::string> kFonts = {"Arial", "SimHei", "Times New Roman", u8"楷体"};

// What the window passed to the service callbacks, in call order. It grows over the whole test,
// unlike the widget calls, which are cleared before each frame.
struct Recorded {
    std::vector<int> smaaLevels;
    std::vector<std::string> videoModes;
    std::vector<std::string> opened;
};

// The window is not built in SetUp, so a test can prepare the settings or the disk first and then
// call OpenWindow or MakeGui. Members are destroyed in reverse order, so gui_ goes while the
// context, the settings and the widgets it was given still exist; keep it declared after them.
class SettingsWindow : public ::testing::Test {
protected:
    // The settings path points into the scratch folder, so a save made by a test lands there.
    void SetUp() override
    {
        widgets_ = std::make_shared<ScriptedWidgets>();
        config_.SetPath(folder_.File("config.json"));
    }

    // The callbacks capture the fixture and read its fields when they are called. A test can
    // therefore set feedReady_ or image_ after the window exists and see the effect in the next
    // frame.
    NexilGui::Services Services()
    {
        NexilGui::Services services;
        services.widgets = widgets_;
        services.setSmaaLevel = [this](int32_t level) { seen_.smaaLevels.push_back(level); };
        services.setVideoModeName = [this](const char* name) { seen_.videoModes.push_back(name); };
        services.openLink = [this](const std::string& url) { seen_.opened.push_back(url); };
        // A null pointer tells the window that the feed document has not arrived yet.
        services.feedConfig = [this]() -> const announce::DonateConfig* { return feedReady_ ? &feed_ : nullptr; };
        services.feedImage = [this] { return image_; };
        // The numbers are chosen to be recognisable in the plot: the write index 37 must come out
        // as the start offset, and the mean 57.126 must be shown rounded to 57.13.
        services.frameRates = [this] {
            NexilGui::FrameRates rates;
            rates.values = rates_;
            rates.count = 100;
            rates.writeIndex = 37;
            rates.mean = 57.126f;
            return rates;
        };
        return services;
    }

    void MakeGui() { gui_.reset(new NexilGui(&context_, config_, kFonts, Services())); }

    // One overlay frame; the calls it made are what `widgets_` holds after.
    void Frame()
    {
        // Clearing first means that a check made after the frame sees only that frame. It also
        // ends the life of pointers and references obtained earlier from Find or At.
        widgets_->calls.clear();
        context_.SendEvent(nullptr, "ImGUIRenderUpdate", nullptr);
    }

    // Opens the window by the same hot key a player uses, but draws nothing. The first Frame after
    // this is the window's first show.
    void OpenWindow()
    {
        MakeGui();
        SendShiftF1();
        ASSERT_TRUE(gui_->IsOpen());
    }

    // Defined further down, because it needs MakeInput and Hold, which come after the class.
    void SendShiftF1();

    nexil::test::ScratchFolder folder_{"nexil_gui_test"};
    CContext context_;
    NexilConfig config_;
    std::shared_ptr<ScriptedWidgets> widgets_;
    std::unique_ptr<NexilGui> gui_;
    Recorded seen_;
    announce::DonateConfig feed_;
    // While this is false the feed service returns null, whatever feed_ holds.
    bool feedReady_ = false;
    NexilGui::FeedImage image_;
    float rates_[100] = {};
};

// The input service over scripted devices: each poll reads `keys`.
uint8_t g_keys[256];
// Only the addresses matter: they serve as device handles that ReadScripted can tell apart. The
// values are not used.
int g_keyboardTag, g_mouseTag;
// Only a 256-byte read from the keyboard tag gets the scripted keys. Any other read, the mouse's
// included, is filled with zeros, so the mouse reports no movement and no buttons.
void ReadScripted(void* device, uint32_t size, void* buffer)
{
    if (device == &g_keyboardTag && size == 256)
        std::memcpy(buffer, g_keys, 256);
    else
        std::memset(buffer, 0, size);
}
// Focus is constant, so the polls in these tests differ only in the keys held.
bool HasFocus()
{
    return true;
}
// Answers like the system's cursor display counter, where zero or more means visible. A caller
// that repeats the call until the counter crosses zero is done after one call.
int ShowCursorCount(bool show)
{
    return show ? 0 : -1;
}

// Key events reach the window through the context, so the service must be built on the same
// context as the window. A sequence of polls that depend on each other has to go through one
// service: the hot key test keeps one for all its steps so that a held key can be told from a
// newly pressed one.
RefPtr<CInput> MakeInput(CContext& context)
{
    RefPtr<CInput> input(new CInput(&context, CInput::Platform{ReadScripted, HasFocus, ShowCursorCount}));
    input->SetKeyboardDevice(&g_keyboardTag);
    input->SetMouseDevice(&g_mouseTag);
    return input;
}

// Replaces the whole keyboard state instead of adding to it, so Hold({}) releases everything. 0x80
// marks a key as down and zero as up. The state changes at once, but the service sees it only at
// the next Poll.
void Hold(std::initializer_list<int> keys)
{
    std::memset(g_keys, 0, sizeof(g_keys));
    for (int key : keys)
        g_keys[key] = 0x80;
}

// Presses Shift, then F1 with Shift still down, then releases both, with a poll after each change.
// The result is one toggle, so calling this on an open window closes it. The last, empty Hold
// matters because g_keys is global and would otherwise carry held keys into the next test. It
// works without a window too, which the destruction test uses.
void SettingsWindow::SendShiftF1()
{
    RefPtr<CInput> input = MakeInput(context_);
    Hold({0x2A});
    input->Poll();
    Hold({0x2A, NexilGui::kF1Key});
    input->Poll();
    Hold({});
    input->Poll();
}

TEST_F(SettingsWindow, ShiftF1OpensAndClosesTheWindowThroughTheInputService)
{
    MakeGui();
    RefPtr<CInput> input = MakeInput(context_);
    // `open` is the state expected after the step, not whether the step toggles. Each row builds
    // on the one before it, so rows cannot be reordered or removed on their own.
    struct Step {
        std::vector<int> held;
        bool open;
        const char* what;
    };
    const int shift = 0x2A, rightShift = 0x36, ctrl = 0x1D, f1 = NexilGui::kF1Key, f2 = 60;
    // The seventh row opens the window. The eighth holds the same keys and must leave it open, the
    // ninth lets go of F1, and only then does the tenth close it. The last row opens it again, and
    // the check after the loop depends on that.
    const Step steps[] = {
        {{f1}, false, "F1 alone"},
        {{}, false, "all up"},
        {{shift}, false, "Shift alone"},
        {{shift, f2}, false, "Shift+F2"},
        {{ctrl, f1}, false, "Ctrl+F1"},
        {{}, false, "all up"},
        {{shift, f1}, true, "Shift+F1 opens"},
        {{shift, f1}, true, "held over a second poll: no second toggle"},
        {{shift}, true, "F1 released"},
        {{shift, f1}, false, "Shift+F1 again closes"},
        {{}, false, "all up"},
        {{rightShift, f1}, true, "the right Shift counts as Shift"},
    };
    for (const Step& step : steps) {
        // Hold takes an initializer list and cannot be given the step's vector, so the state is
        // cleared here and the keys are set one by one.
        Hold({});
        for (int key : step.held)
            g_keys[key] = 0x80;
        // The poll delivers the key event and the frame after it draws the outcome. In the
        // opposite order the drawing would lag one step behind IsOpen.
        input->Poll();
        Frame();
        EXPECT_EQ(gui_->IsOpen(), step.open) << step.what;
        EXPECT_EQ(widgets_->Drew(), step.open) << step.what << ": the window is drawn exactly while open";
    }

    // A key event from anything but the input service changes nothing.
    context_.SendEvent(nullptr, "KeyPress", nullptr);
    // The last step left the window open, so a stray toggle would turn this false.
    EXPECT_TRUE(gui_->IsOpen());
}

TEST_F(SettingsWindow, FirstShowPlacesTheWindowOnceAndTheCloseButtonHidesIt)
{
    OpenWindow();
    Frame();
    ASSERT_EQ(widgets_->Of("Place").size(), 1u);
    EXPECT_EQ(widgets_->Of("Place")[0].values, (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(widgets_->calls.front().kind, "Place") << "placed before the window begins";
    Frame();
    EXPECT_TRUE(widgets_->Of("Place").empty()) << "placed on the first show only";

    // The scripted Begin clears the open flag but still returns true, so the frame of the click
    // may draw the contents. That is why IsOpen is checked after this frame and the absence of
    // drawing only after the next.
    widgets_->closeWindow = true;
    Frame();
    EXPECT_FALSE(gui_->IsOpen());
    Frame();
    EXPECT_FALSE(widgets_->Drew());
    // One press is enough to reopen, which shows that the hot key and the close button work on the
    // same open state.
    SendShiftF1();
    Frame();
    EXPECT_TRUE(widgets_->Drew());
    EXPECT_TRUE(widgets_->Of("Place").empty()) << "a second show keeps where the user put it";
}

// The visible order of the window's parts, by kind and key.
std::vector<std::string> Outline(const ScriptedWidgets& w)
{
    std::vector<std::string> out;
    for (const WidgetCall& call : w.calls) {
        // Only texts that start with one of two prefixes are kept: rfind with position 0 can match
        // nowhere but at the start. Help paragraphs and other texts stay out of the outline and
        // are checked separately.
        if (call.kind == "Button" || call.kind == "Header" || call.kind == "Checkbox" || call.kind == "Begin")
            out.push_back(call.kind + " " + call.key);
        else if (call.kind == "Text" && (call.key.rfind(u8"当前", 0) == 0 || call.key.rfind(u8"公告", 0) == 0))
            out.push_back("Text " + call.key);
    }
    return out;
}

TEST_F(SettingsWindow, WhatTheWindowShowsWithAndWithoutTheSettingsHidden)
{
    // headersOpen is left off here, so pages that are closed by default show their headers and
    // none of their controls.
    OpenWindow();
    Frame();
    EXPECT_EQ(Outline(*widgets_),
              (std::vector<std::string>{u8"Begin 图像增强补丁", u8"Button 保存", u8"Button 恢复默认设置",
                                        u8"Text 当前FPS: 61.3", u8"Text 当前版本: 6.5.9", u8"Header 帮助",
                                        u8"Header 1/主要设置", u8"Header 2/聊天字体设置", u8"Header 3/连招特效设置"}));
    // The recorded value is the default the window asked for, 1 for open and 0 for closed, not the
    // answer the header gave.
    EXPECT_EQ(widgets_->At("Header", u8"帮助").values.at(0), 1.0f) << "help open by default";
    EXPECT_EQ(widgets_->At("Header", u8"1/主要设置").values.at(0), 0.0f) << "pages closed by default";
    // Find compares whole strings, so the line breaks and all three lines have to match exactly.
    const std::string keysLine =
        u8"在地图场景里，\n按 Shift+F2 可隐藏血条\n按 Shift+F3 可打开图像渲染器设置，仅适合MOD制作者使用";
    EXPECT_NE(widgets_->Find("Text", keysLine), nullptr);

    // The window reads the live settings on every frame, so a change made here shows in the next
    // one. Hiding removes the restore button, the three page headers and the last line of the
    // help, while saving stays possible.
    config_.main.hideSettingUI = true;
    Frame();
    EXPECT_EQ(Outline(*widgets_),
              (std::vector<std::string>{u8"Begin 图像增强补丁", u8"Button 保存", u8"Text 当前FPS: 61.3",
                                        u8"Text 当前版本: 6.5.9", u8"Header 帮助"}));
    // An exact match on the shorter text also proves that the Shift+F3 line is gone, since the
    // longer paragraph would not be equal to it.
    EXPECT_NE(widgets_->Find("Text", u8"在地图场景里，\n按 Shift+F2 可隐藏血条"), nullptr)
        << "the help without the renderer's hot key";

    // Only while U is held: the switch that hides them.
    widgets_->uKeyHeld = true;
    // The key has no page number in front because the checkbox is drawn outside the numbered
    // pages, which are hidden at this point. It appears and takes the move in the same frame.
    widgets_->Set(u8"隐藏设置界面", false);
    Frame();
    ASSERT_NE(widgets_->Find("Checkbox", u8"隐藏设置界面"), nullptr);
    EXPECT_FALSE(config_.main.hideSettingUI);
    // With the key released the checkbox goes, but the pages it brought back stay, because the
    // setting itself was changed.
    widgets_->uKeyHeld = false;
    Frame();
    EXPECT_EQ(widgets_->Find("Checkbox", u8"隐藏设置界面"), nullptr);
    EXPECT_NE(widgets_->Find("Header", u8"1/主要设置"), nullptr);
}

// Each control changes its own field and nothing else: the record after
// the move is the default one with exactly that change.
TEST_F(SettingsWindow, EachControlChangesItsOwnSetting)
{
    // `move` scripts what the user does and `expected` makes the same change by hand on a copy of
    // the settings. The key also names the case in messages and decides whether the colour editors
    // are needed.
    struct Case {
        const char* key;
        std::function<void(ScriptedWidgets&)> move;
        std::function<void(NexilConfig&)> expected;
    };
    const int simHei = 1; // position in the ordered font set
    // The expected values include side effects. A new face, weight or size must raise
    // chatFont.changed or set combo.reserved to 1, while colours, position and duration must leave
    // both alone.
    const Case cases[] = {
        {u8"1/最大FPS", [](ScriptedWidgets& w) { w.Set(u8"1/最大FPS", 144); },
         [](NexilConfig& c) { c.main.maxFPS = 144; }},
        {u8"1/锁定鼠标不移出窗口外", [](ScriptedWidgets& w) { w.Set(u8"1/锁定鼠标不移出窗口外", false); },
         [](NexilConfig& c) { c.main.lockMouse = false; }},
        {u8"1/SMAA抗锯齿等级", [](ScriptedWidgets& w) { w.Choose(u8"1/SMAA抗锯齿等级", 3); },
         [](NexilConfig& c) { c.main.smaaLevel = NexilConfig::SmaaUltra; }},
        {u8"1/拉伸主菜单画面", [](ScriptedWidgets& w) { w.Set(u8"1/拉伸主菜单画面", true); },
         [](NexilConfig& c) { c.main.stretchMainMenu = true; }},
        {u8"1/节省内存(重启游戏生效)", [](ScriptedWidgets& w) { w.Set(u8"1/节省内存(重启游戏生效)", true); },
         [](NexilConfig& c) { c.main.useD3d9Ex = true; }},
        {u8"1/过场动画画面比例", [](ScriptedWidgets& w) { w.Choose(u8"1/过场动画画面比例", 1); },
         [](NexilConfig& c) { c.main.videoMode = 1; }},
        {u8"2/字体名称", [=](ScriptedWidgets& w) { w.Choose(u8"2/字体名称", simHei); },
         [](NexilConfig& c) { c.chatFont.fontName = "SimHei", c.chatFont.changed = true; }},
        {u8"2/粗细度", [](ScriptedWidgets& w) { w.Set(u8"2/粗细度", 500); },
         [](NexilConfig& c) { c.chatFont.fontWeight = 500, c.chatFont.changed = true; }},
        {u8"2/大小", [](ScriptedWidgets& w) { w.Set(u8"2/大小", 12); },
         [](NexilConfig& c) { c.chatFont.fontSize = 12, c.chatFont.changed = true; }},
        {u8"2/自定义颜色(将无法区分队友聊天字体颜色)",
         [](ScriptedWidgets& w) { w.Set(u8"2/自定义颜色(将无法区分队友聊天字体颜色)", true); },
         [](NexilConfig& c) { c.chatFont.customColorEnabled = true; }},
        // Colours edited as 0 ... 1, stored as bytes truncated; opaque
        // unless the editor has alpha.
        {u8"2/对话文字颜色",
         [](ScriptedWidgets& w) {
             // The alpha an editor without alpha hands back is not taken.
             w.Set(u8"2/对话文字颜色", std::vector<float>{1.0f, 0.5f, 0.25f, 0.1f});
         },
         [](NexilConfig& c) { c.chatFont.chatOutputColor = 0xFFFF7F3Fu; }},
        {u8"2/输入命令和聊天信息的文字颜色",
         [](ScriptedWidgets& w) {
             // Three floats leave the editor's fourth component as it was handed over. Full green
             // gives 0xFF00FF00: alpha in the top byte, then red, green and blue.
             w.Set(u8"2/输入命令和聊天信息的文字颜色", std::vector<float>{0, 1, 0});
         },
         [](NexilConfig& c) { c.chatFont.chatInputColor = 0xFF00FF00u; }},
        {u8"2/战场内游戏信息的文字颜色",
         [](ScriptedWidgets& w) {
             // Full blue must land in the lowest byte. Together with the green case this catches
             // swapped channels.
             w.Set(u8"2/战场内游戏信息的文字颜色", std::vector<float>{0, 0, 1});
         },
         [](NexilConfig& c) { c.chatFont.sysInfoColor = 0xFF0000FFu; }},
        {u8"2/文字底色",
         [](ScriptedWidgets& w) {
             // This editor has alpha, so the fourth value is stored. 0.8 * 255 is 204 or 0xCC and
             // goes on top, then 0.2, 0.4 and 0.6 give 0x33, 0x66 and 0x99.
             w.Set(u8"2/文字底色", std::vector<float>{0.2f, 0.4f, 0.6f, 0.8f});
         },
         [](NexilConfig& c) { c.chatFont.bgColor = 0xCC336699u; }},
        {u8"3/模式", [](ScriptedWidgets& w) { w.Choose(u8"3/模式", 1); },
         [](NexilConfig& c) { c.combo.mode = NexilConfig::ComboText; }},
        {u8"3/位置",
         [](ScriptedWidgets& w) {
             // Two different numbers, both away from the defaults 0.05 and 0.2, so a swapped or
             // ignored axis shows.
             w.Set(u8"3/位置", std::vector<float>{0.25f, 0.75f});
         },
         [](NexilConfig& c) {
             c.combo.position = {{0.25f, 0.75f}};
         }},
        {u8"3/字体名称", [=](ScriptedWidgets& w) { w.Choose(u8"3/字体名称", 0); },
         [](NexilConfig& c) { c.combo.fontName = "Arial", c.combo.reserved = 1; }},
        {u8"3/字体粗细度", [](ScriptedWidgets& w) { w.Set(u8"3/字体粗细度", 700); },
         [](NexilConfig& c) { c.combo.fontWeight = 700, c.combo.reserved = 1; }},
        {u8"3/字体大小", [](ScriptedWidgets& w) { w.Set(u8"3/字体大小", 64); },
         [](NexilConfig& c) { c.combo.fontSize = 64, c.combo.reserved = 1; }},
        {u8"3/字体颜色",
         [](ScriptedWidgets& w) {
             // 0.5 * 255 is 127.5, which truncates to 0x7F. Rounding to nearest would give 0x80
             // and fail here.
             w.Set(u8"3/字体颜色", std::vector<float>{0.5f, 0.5f, 0.5f});
         },
         [](NexilConfig& c) { c.combo.fontColor = 0xFF7F7F7Fu; }},
        {u8"3/连招时长", [](ScriptedWidgets& w) { w.Set(u8"3/连招时长", std::vector<float>{4.5f}); },
         [](NexilConfig& c) { c.combo.durationLimit = 4.5f; }},
    };
    OpenWindow();
    // The pages are closed by default, and a control that is not drawn cannot take its move.
    widgets_->headersOpen = true;
    for (const Case& c : cases) {
        config_.RestoreDefaults();
        // Both markers are cleared by hand, so a value left by the previous case or by the reset
        // cannot pass for the effect of this one.
        config_.chatFont.changed = false;
        config_.combo.reserved = 0;
        // The colour editors are shown only with custom colours on.
        const std::set<std::string> colourEditors = {u8"2/对话文字颜色", u8"2/输入命令和聊天信息的文字颜色",
                                                     u8"2/战场内游戏信息的文字颜色", u8"2/文字底色"};
        // Switched on before the copy below is taken, so it counts as part of the starting state
        // and not as a change. The combo page's colour is not in the set because its editor is
        // drawn without custom colours.
        config_.chatFont.customColorEnabled = colourEditors.count(c.key) != 0;
        NexilConfig expected = config_;
        c.expected(expected);
        c.move(*widgets_);
        Frame();
        // A control removes its move when it takes it, so a move still queued means that no
        // control with this key was drawn.
        EXPECT_TRUE(widgets_->moves.empty()) << c.key << ": no control took the move";
        // Drops a move nobody took, so one failing case does not spill into the next.
        widgets_->moves.clear();
        EXPECT_EQ(config_.ToJsonText(), expected.ToJsonText()) << c.key;
        // The two markers are compared on their own, so the test does not depend on the JSON text
        // containing them.
        EXPECT_EQ(config_.chatFont.changed, expected.chatFont.changed) << c.key << ": chat font changed flag";
        EXPECT_EQ(config_.combo.reserved, expected.combo.reserved) << c.key << ": combo changed field";
    }
}

TEST_F(SettingsWindow, ControlsShowTheStoredValuesAndRanges)
{
    OpenWindow();
    widgets_->headersOpen = true;
    // Needed for the chat page to draw its four colour editors.
    config_.chatFont.customColorEnabled = true;
    config_.chatFont.fontName = u8"楷体";
    config_.main.smaaLevel = NexilConfig::SmaaHigh;
    Frame();
    struct Slider {
        const char* key;
        std::vector<float> values; // value, min, max
        const char* format;
    };
    // Apart from the fields set above, these are the defaults of a fresh record, so changing a
    // default means changing this table. The chat font's weight of 800 sits exactly at the top of
    // its range.
    const Slider sliders[] = {
        {u8"1/最大FPS", {98, 30, 999}, "%d"}, {u8"2/粗细度", {800, 400, 800}, "%d"},
        {u8"2/大小", {20, 9, 30}, "%d"},      {u8"3/字体粗细度", {400, 400, 800}, "%d"},
        {u8"3/字体大小", {48, 10, 96}, "%d"},
    };
    for (const Slider& s : sliders) {
        // The pointer leads into the recorded calls and is good until the next Frame.
        const WidgetCall* call = widgets_->Find("SliderInt", s.key);
        ASSERT_NE(call, nullptr) << s.key;
        EXPECT_EQ(call->values, s.values) << s.key;
        EXPECT_EQ(call->detail, s.format) << s.key;
    }
    EXPECT_EQ(widgets_->At("SliderFloat", u8"3/连招时长").values, (std::vector<float>{3.0f, 2.0f, 5.0f}));
    EXPECT_EQ(widgets_->At("SliderFloat", u8"3/连招时长").detail, "%.3f");
    // The first two numbers are the x and y position, the last two the range they share.
    EXPECT_EQ(widgets_->At("SliderFloat2", u8"3/位置").values, (std::vector<float>{0.05f, 0.2f, 0.0f, 1.0f}));

    // High is the third of the four levels, so index 2 is marked and its name is the preview.
    const WidgetCall& smaa = widgets_->At("Combo", u8"1/SMAA抗锯齿等级");
    EXPECT_EQ(smaa.detail, u8"高");
    EXPECT_EQ(smaa.selected, 2);
    EXPECT_EQ(smaa.itemCount, 4);
    const WidgetCall& chatFont = widgets_->At("Combo", u8"2/字体名称");
    EXPECT_EQ(chatFont.detail, u8"楷体");
    EXPECT_EQ(chatFont.selected, 3);
    EXPECT_EQ(chatFont.itemCount, 4);
    EXPECT_EQ(widgets_->At("Combo", u8"1/过场动画画面比例").detail, u8"窗口比例");
    EXPECT_EQ(widgets_->At("Combo", u8"3/模式").detail, u8"图案");

    const WidgetCall& output = widgets_->At("ColorEdit", u8"2/对话文字颜色");
    // Each stored byte is shown divided by 255, so 248 becomes about 0.973. The comparison is
    // exact, and a conversion that rounds differently would fail.
    EXPECT_EQ(output.values, (std::vector<float>{248 / 255.0f, 236 / 255.0f, 10 / 255.0f}));
    const WidgetCall& background = widgets_->At("ColorEdit", u8"2/文字底色");
    EXPECT_EQ(background.detail, "alpha");
    // An editor with alpha records four components: black, with an alpha of 80 out of 255, about
    // 0.31.
    EXPECT_EQ(background.values, (std::vector<float>{0, 0, 0, 80 / 255.0f}));

    const WidgetCall& plot = widgets_->At("PlotLines", "1/FPS");
    EXPECT_EQ(plot.detail, u8"平均 57.13");
    // The last number is the sample at the start offset, 37 % 100 = 37, which is zero because the
    // fixture's samples are all zero.
    EXPECT_EQ(plot.values, (std::vector<float>{100, 37, 0, 1000, 80, 0})) << "count, start, scale, height";

    // A name the font set does not hold is shown, and nothing is marked.
    config_.chatFont.fontName = "Not Installed";
    // This frame replaces the recorded calls, so the references taken above must not be used from
    // here on and the combo is looked up again.
    Frame();
    EXPECT_EQ(widgets_->At("Combo", u8"2/字体名称").detail, "Not Installed");
    EXPECT_EQ(widgets_->At("Combo", u8"2/字体名称").selected, -1);

    // Without custom colours the editors are not there.
    config_.chatFont.customColorEnabled = false;
    Frame();
    EXPECT_EQ(widgets_->Of("ColorEdit").size(), 1u) << "only the combo page's colour";
}

TEST_F(SettingsWindow, ChoosingTheHighestLevelReachesTheDeviceContextInTheSameFrame)
{
    OpenWindow();
    widgets_->headersOpen = true;
    widgets_->Choose(u8"1/SMAA抗锯齿等级", 3);
    Frame();
    EXPECT_EQ(seen_.smaaLevels, (std::vector<int>{3}));
    EXPECT_EQ(config_.main.smaaLevel, NexilConfig::SmaaUltra);
    widgets_->Choose(u8"1/SMAA抗锯齿等级", 0);
    Frame();
    // The list holds the calls of both frames, so the 3 from the first choice is still in front.
    EXPECT_EQ(seen_.smaaLevels, (std::vector<int>{3, 0}));
    // A frame without any move shows that drawing the combo alone does not call the service.
    Frame();
    EXPECT_EQ(seen_.smaaLevels.size(), 2u) << "only a choice calls it";

    // The default is entry 0, the window ratio, so the other entry is chosen first and then the
    // default again. That way both names are seen.
    widgets_->Choose(u8"1/过场动画画面比例", 1);
    Frame();
    widgets_->Choose(u8"1/过场动画画面比例", 0);
    Frame();
    EXPECT_EQ(seen_.videoModes, (std::vector<std::string>{"ratio_original", "ratio_window"}));
}

TEST_F(SettingsWindow, SaveWritesOnlyWhenPressedAndAFailedSaveKeepsTheOldFile)
{
    // Puts a file on disk before anything changes, so there is a text to compare with.
    ASSERT_TRUE(config_.Save());
    std::string original;
    ASSERT_TRUE(nexil::ReadFileBytes(config_.path, original));
    OpenWindow();
    widgets_->headersOpen = true;

    widgets_->Set(u8"1/最大FPS", 144);
    Frame();
    widgets_->Choose(u8"1/SMAA抗锯齿等级", 3);
    Frame();
    std::string now;
    ASSERT_TRUE(nexil::ReadFileBytes(config_.path, now));
    EXPECT_EQ(now, original) << "nothing is written before the save button";

    widgets_->Press(u8"保存");
    Frame();
    // A separate record that knows only the path, so what it holds after Load came from the file.
    NexilConfig reread;
    reread.SetPath(config_.path);
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.main.maxFPS, 144);
    EXPECT_EQ(reread.main.smaaLevel, NexilConfig::SmaaUltra);
    std::string saved;
    // The new reference text for the failure below: the first save succeeded, so the file is no
    // longer equal to `original`.
    ASSERT_TRUE(nexil::ReadFileBytes(config_.path, saved));

    // The replacement cannot be written: the old file stays, the window goes on.
    folder_.MakeFolder("config.json.tmp");
    // Saving goes through config.json.tmp, and the folder now occupying that name makes it fail.
    // The slider still takes its value in the same frame.
    widgets_->Set(u8"1/最大FPS", 200);
    widgets_->Press(u8"保存");
    Frame();
    ASSERT_TRUE(nexil::ReadFileBytes(config_.path, now));
    EXPECT_EQ(now, saved);
    EXPECT_EQ(config_.main.maxFPS, 200) << "the setting stays in effect";
    Frame();
    EXPECT_TRUE(widgets_->Drew());
    // With the name free again the next press must succeed. `reread` still holds 144 from the
    // first load, so 200 can only come from the new file.
    folder_.RemoveFolder("config.json.tmp");
    widgets_->Press(u8"保存");
    Frame();
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.main.maxFPS, 200) << "a later save works";
}

TEST_F(SettingsWindow, RestoreDefaultsKeepsThePathAndTellsTheFontUsers)
{
    ASSERT_TRUE(config_.Save());
    std::string original;
    ASSERT_TRUE(nexil::ReadFileBytes(config_.path, original));
    // Copied before the restore, since the record that holds the path is the one being reset.
    const std::string path = config_.path;
    // Each of these differs from its default, so a field the restore skips shows up in the
    // comparison of the JSON texts.
    config_.main.maxFPS = 250;
    config_.main.smaaLevel = NexilConfig::SmaaHigh;
    config_.chatFont.fontName = "Arial";
    config_.chatFont.bgColor = 0x12345678u;
    config_.combo.fontName = "SimHei";
    config_.combo.durationLimit = 4.0f;
    OpenWindow();
    widgets_->Press(u8"恢复默认设置");
    Frame();
    EXPECT_EQ(config_.main.maxFPS, 98);
    EXPECT_EQ(config_.chatFont.fontName, "Times New Roman");
    EXPECT_EQ(config_.path, path);
    EXPECT_EQ(config_.ToJsonText(), NexilConfig().ToJsonText());
    EXPECT_TRUE(config_.chatFont.changed) << "the chat text rebuilds its fonts";
    EXPECT_EQ(config_.combo.reserved, 1) << "the combo effect rebuilds its font";
    EXPECT_EQ(seen_.smaaLevels, (std::vector<int>{config_.main.smaaLevel})) << "the screen shows the restored level";
    // The video mode is announced as well, although this test never changed it: a restore passes
    // both device settings on without checking for a difference.
    EXPECT_EQ(seen_.videoModes, (std::vector<std::string>{"ratio_window"}));
    std::string now;
    ASSERT_TRUE(nexil::ReadFileBytes(config_.path, now));
    EXPECT_EQ(now, original) << "restoring writes nothing";
}

TEST_F(SettingsWindow, FeedItemsAppearOnceTheDocumentIsReady)
{
    OpenWindow();
    // The feed service still returns null, so neither the announcement nor a picture may be drawn.
    Frame();
    for (const std::string& text : widgets_->Texts())
        EXPECT_EQ(text.find(u8"公告"), std::string::npos) << text;
    EXPECT_TRUE(widgets_->Of("Image").empty());

    // The percent signs would be altered if the text were used as a format string instead of as
    // plain data.
    feed_.announcement = u8"新版本 100% %s 可用";
    // Of the four links only the first and third may open. The second is a local path, and the
    // fourth has a space before the scheme.
    feed_.friends = {{"Home", "https://example.org/"},
                     {"Local", "C:\\Windows\\notepad.exe"},
                     {"Upper", "HTTP://example.org/a"},
                     {"Trick", " https://example.org/"}};
    feedReady_ = true;
    // Only the address is needed, as a texture handle that is not null.
    int texture = 0;
    image_ = NexilGui::FeedImage{&texture, 256, 128};
    Frame();
    EXPECT_NE(widgets_->Find("Text", u8"公告: 新版本 100% %s 可用"), nullptr) << "the text is shown as it came";
    const std::vector<WidgetCall> images = widgets_->Of("Image");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].values, (std::vector<float>{256, 128}));
    for (size_t i = 0; i < feed_.friends.size(); ++i) {
        // All rows use the same button label and differ only by the pushed index, so the third
        // row's key starts with "2/".
        const std::string row = std::to_string(i) + u8"/浏览";
        EXPECT_NE(widgets_->Find("Button", row), nullptr) << row;
        EXPECT_NE(widgets_->Find("Text", feed_.friends[i].name + " " + feed_.friends[i].url), nullptr);
        widgets_->Press(row);
    }
    // The presses were queued while checking the previous frame, and this one frame takes all
    // four. The accepted links come out in row order and unchanged, upper case scheme included.
    Frame();
    EXPECT_EQ(seen_.opened, (std::vector<std::string>{"https://example.org/", "HTTP://example.org/a"}))
        << "only http and https links reach the shell";
}

TEST_F(SettingsWindow, DestroyedWindowLeavesNoHandlerBehind)
{
    OpenWindow();
    // The context outlives the window. A handler still registered would now be called for a
    // destroyed object, by the render event in Frame or by the key event after it.
    gui_.reset();
    Frame();
    SendShiftF1();
    EXPECT_FALSE(widgets_->Drew());
}

TEST(LinkRule, OnlyHttpAndHttpsUrlsWithAHostAreOpened)
{
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.org/", true},
        {"http://example.org", true},
        {"HtTpS://example.org/path?q=1#x", true},
        {u8"https://例子.测试/页面", true},
        {"https://", false},
        {"http:///etc/passwd", false},
        {"https:example.org", false},
        {" https://example.org/", false},
        {"xhttps://example.org/", false},
        {"\thttp://example.org/", false},
        {"file:///C:/Windows/System32/calc.exe", false},
        {"C:\\Windows\\System32\\calc.exe", false},
        {"\\\\server\\share\\tool.exe", false},
        {"calc.exe", false},
        {"javascript:alert(1)", false},
        {"ms-settings:", false},
        {"http:\\\\example.org", false},
        {"https://example.org/\" --new-window evil", false},
        {"https://example.org/ tail", false},
        {"https://example.org/\nline", false},
        {"https://example.org/\x7f", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsOpenableLink(c.url), c.opens) << "\"" << c.url << "\"";
}

TEST(FontList, OnlyTrueTypeFamiliesWithoutVerticalNames)
{
    struct Case {
        const char* name;
        bool trueType, listed;
    };
    // Only a leading "@" marks a vertical variant, so "Sim@Sun" is listed. An empty name is
    // refused even when it is reported as TrueType.
    const Case cases[] = {
        {"Arial", true, true},    {u8"微软雅黑", true, true}, {u8"@微软雅黑", true, false},
        {"@SimSun", true, false}, {"Sim@Sun", true, true},    {"System", false, false},
        {"", true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsListedFontFamily(c.name, c.trueType), c.listed) << c.name;
}

} // namespace
