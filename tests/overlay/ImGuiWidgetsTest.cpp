// The settings window on the overlay library itself, without a device: the
// library's frames are run by hand and the user's clicks are fed through its
// mouse input at the places the controls were drawn. Shows that the window's
// controls react as the library draws them: menu-bar buttons, headers,
// range-held sliders, combo lists and the close button.
#include <windows.h>

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/Context.h"
#include "framework/FileIO.h"
#include "input/CInput.h"
#include "overlay/NexilGui.h"
#include "overlay/win/ImGuiWidgets.h"
#include "tests/support/ScratchFolder.h"

using namespace PluginSDK;

namespace {

// The real widgets, noting where each control was drawn (identifier path
// and label, as the scripted widgets name them).
class LocatingWidgets : public ImGuiWidgets {
public:
    std::map<std::string, ImRect> places;

    void PushId(int id) override
    {
        ids_.push_back(id);
        ImGuiWidgets::PushId(id);
    }
    void PopId() override
    {
        ids_.pop_back();
        ImGuiWidgets::PopId();
    }
    bool Button(const char* label) override { return Note(label, ImGuiWidgets::Button(label)); }
    bool CollapsingHeader(const char* label, bool openByDefault) override
    {
        return Note(label, ImGuiWidgets::CollapsingHeader(label, openByDefault));
    }
    bool Checkbox(const char* label, bool* value) override { return Note(label, ImGuiWidgets::Checkbox(label, value)); }
    // The slider's own frame, without its label beside it.
    bool SliderInt(const char* label, int* value, int min, int max, const char* format) override
    {
        const float width = ImGui::CalcItemWidth();
        const bool changed = Note(label, ImGuiWidgets::SliderInt(label, value, min, max, format));
        ImRect& place = places[Key(label)];
        place.Max.x = place.Min.x + width;
        return changed;
    }
    int Combo(const char* label, const char* preview, const std::vector<const char*>& items, int selected) override
    {
        // Where the closed list is; an open one ends on its popup's items.
        const ImGuiID list = ImHashStr("##ComboPopup", 0, ImGui::GetID(label)); // as the library names it
        const bool open = ImGui::IsPopupOpen(list, ImGuiPopupFlags_None);
        const int chosen = ImGuiWidgets::Combo(label, preview, items, selected);
        if (!open)
            Note(label, false);
        return chosen;
    }

private:
    std::string Key(const char* label) const
    {
        std::string key;
        for (int id : ids_)
            key += std::to_string(id) + "/";
        return key + label;
    }
    bool Note(const char* label, bool result)
    {
        places[Key(label)] = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        return result;
    }

    std::vector<int> ids_;
};

uint8_t g_keys[256];
int g_keyboardTag, g_mouseTag;
void ReadKeys(void* device, uint32_t size, void* buffer)
{
    if (device == &g_keyboardTag && size == 256)
        std::memcpy(buffer, g_keys, 256);
    else
        std::memset(buffer, 0, size);
}
bool Focused()
{
    return true;
}
int Cursor(bool show)
{
    return show ? 0 : -1;
}

class OverlayLibraryWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1024, 768);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));

        config_.SetPath(folder_.File("config.json"));
        widgets_ = std::make_shared<LocatingWidgets>();
        NexilGui::Services services;
        services.widgets = widgets_;
        services.setSmaaLevel = [this](int32_t level) { smaaCalls_.push_back({frame_, level}); };
        gui_.reset(new NexilGui(&context_, config_, {"Arial", "Times New Roman"}, services));

        input_ = RefPtr<CInput>(new CInput(&context_, CInput::Platform{ReadKeys, Focused, Cursor}));
        input_->SetKeyboardDevice(&g_keyboardTag);
        input_->SetMouseDevice(&g_mouseTag);
        std::memset(g_keys, 0, sizeof(g_keys));
        g_keys[0x2A] = g_keys[NexilGui::kF1Key] = 0x80;
        input_->Poll();
        ASSERT_TRUE(gui_->IsOpen());
        // The library fits a new window to its content over its first
        // frames; then it is made tall enough for an open page.
        for (int i = 0; i < 3; ++i)
            Frame();
        ImGui::NewFrame();
        ImGui::SetWindowSize(u8"图像增强补丁", ImVec2(640, 760));
        ImGui::EndFrame();
        Frame();
    }

    void TearDown() override
    {
        gui_.reset();
        ImGui::DestroyContext();
    }

    // One overlay frame as the device wrapper runs it.
    void Frame()
    {
        ++frame_;
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        context_.SendEvent(nullptr, "ImGUIRenderUpdate", nullptr);
        ImGui::Render();
    }

    // Moves there, presses and releases the left button, a frame each.
    void ClickAt(ImVec2 at)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        Frame();
        io.MouseDown[0] = true;
        Frame();
        io.MouseDown[0] = false;
        Frame();
    }

    void Click(const std::string& key, float across = 0.5f)
    {
        ASSERT_EQ(widgets_->places.count(key), 1u) << key << " was not drawn";
        const ImRect r = widgets_->places[key];
        ClickAt(ImVec2(r.Min.x + (r.Max.x - r.Min.x) * across, (r.Min.y + r.Max.y) * 0.5f));
    }

    ImGuiWindow* Window() { return ImGui::FindWindowByName(u8"图像增强补丁"); }

    nexil::test::ScratchFolder folder_{"nexil_imgui_window_test"};
    CContext context_;
    NexilConfig config_;
    std::shared_ptr<LocatingWidgets> widgets_;
    std::unique_ptr<NexilGui> gui_;
    RefPtr<CInput> input_;
    int frame_ = 0;
    std::vector<std::pair<int, int>> smaaCalls_; // frame, level
};

TEST_F(OverlayLibraryWindow, TheWindowSitsAtTheCornerWithAMenuBar)
{
    ImGuiWindow* window = Window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Pos.x, 0.0f);
    EXPECT_EQ(window->Pos.y, 0.0f);
    EXPECT_TRUE(window->Flags & ImGuiWindowFlags_MenuBar);
    EXPECT_TRUE(window->Active);
    ImGui::GetIO().DisplaySize = ImVec2(1024, 768);
    // Dragged away, it stays where the user put it.
    const ImVec2 title(40.0f, 8.0f);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = title;
    Frame();
    io.MouseDown[0] = true;
    Frame();
    for (int i = 1; i <= 5; ++i) {
        io.MousePos = ImVec2(title.x + 20.0f * i, title.y + 10.0f * i);
        Frame();
    }
    io.MouseDown[0] = false;
    Frame();
    Frame();
    EXPECT_EQ(window->Pos.x, 100.0f);
    EXPECT_EQ(window->Pos.y, 50.0f);
}

TEST_F(OverlayLibraryWindow, MenuBarButtonsSaveAndRestore)
{
    EXPECT_FALSE(folder_.Exists("config.json"));
    config_.main.maxFPS = 321;
    Click(u8"保存");
    ASSERT_TRUE(folder_.Exists("config.json")) << "pressing the button saves";
    NexilConfig reread;
    reread.SetPath(config_.path);
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.main.maxFPS, 321);
    Click(u8"恢复默认设置");
    EXPECT_EQ(config_.main.maxFPS, 98);
}

TEST_F(OverlayLibraryWindow, SlidersHoldTheirRangeAndTheSmaaListTakesEffectInTheFrame)
{
    Click(u8"1/主要设置");
    Frame();
    Click(u8"1/最大FPS", 0.999f);
    EXPECT_EQ(config_.main.maxFPS, 999);
    Click(u8"1/最大FPS", 0.001f);
    EXPECT_EQ(config_.main.maxFPS, 30);

    Click(u8"1/SMAA抗锯齿等级");
    ImGuiWindow* list = ImGui::FindWindowByName("##Combo_00");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->Active) << "the list opened";
    // The fourth item, found by moving over the list until the library
    // reports it under the pointer (its identifier as the library makes it).
    const int fourth = 3;
    const ImGuiID item = ImHashStr(u8"极高", 0, ImHashData(&fourth, sizeof(fourth), list->ID));
    ImVec2 at(list->Pos.x + 10.0f, list->Pos.y);
    for (; at.y < list->Pos.y + list->Size.y && ImGui::GetHoveredID() != item; at.y += 2.0f) {
        ImGui::GetIO().MousePos = at;
        Frame();
    }
    ASSERT_EQ(ImGui::GetHoveredID(), item) << "the item is not in the list";
    ClickAt(ImGui::GetIO().MousePos);
    EXPECT_EQ(config_.main.smaaLevel, NexilConfig::SmaaUltra);
    ASSERT_EQ(smaaCalls_.size(), 1u);
    EXPECT_EQ(smaaCalls_[0].second, 3);
    EXPECT_EQ(smaaCalls_[0].first, frame_) << "in the frame the button went up";
}

TEST_F(OverlayLibraryWindow, TheCloseButtonHidesTheWindow)
{
    ImGuiWindow* window = Window();
    ASSERT_NE(window, nullptr);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float size = ImGui::GetFontSize();
    const ImRect bar = window->TitleBarRect();
    ClickAt(ImVec2(bar.Max.x - 2 * style.FramePadding.x - size * 0.5f, bar.Min.y + size * 0.5f));
    EXPECT_FALSE(gui_->IsOpen());
}

} // namespace
