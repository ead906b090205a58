/*
 * Passes each widget call on to Dear ImGui, adding the window flags, the clamping of sliders and
 * two composed widgets, HelpMarker and Combo. No state is kept here: open headers, positions and
 * the identifier stack live in the library's current context, so the calls are valid only between
 * its new-frame and render calls. Edits go straight into the caller's variables, and the returned
 * flags tell whether something changed in this frame.
 */
#include "overlay/win/ImGuiWidgets.h"

#include <imgui.h>

bool ImGuiWidgets::Begin(const char* title, bool* open)
{
    // Sized to what is open: a page opened below the help is shown whole
    // (the library keeps the window on the screen and scrolls beyond it).
    return ImGui::Begin(title, open, ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_AlwaysAutoResize);
}

void ImGuiWidgets::End()
{
    // Needed after every Begin, whatever it returned.
    ImGui::End();
}

void ImGuiWidgets::PlaceNextWindow(float x, float y)
{
    // Applies to the next Begin, so it has to be called before it.
    ImGui::SetNextWindowPos(ImVec2(x, y));
}

bool ImGuiWidgets::BeginMenuBar()
{
    return ImGui::BeginMenuBar();
}

void ImGuiWidgets::EndMenuBar()
{
    ImGui::EndMenuBar();
}

void ImGuiWidgets::Text(const char* text)
{
    ImGui::TextUnformatted(text);
}

void ImGuiWidgets::SameLine()
{
    ImGui::SameLine();
}

void ImGuiWidgets::Separator()
{
    ImGui::Separator();
}

void ImGuiWidgets::HelpMarker(const char* text)
{
    ImGui::SameLine();
    ImGui::TextDisabled("(?)");
    // The hover test refers to the item drawn last, the "(?)", so nothing may be drawn in between.
    if (!ImGui::IsItemHovered())
        return;
    ImGui::BeginTooltip();
    // Wraps at 35 font sizes, which is 455 pixels for a 13-pixel font, so the width follows the
    // font.
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

bool ImGuiWidgets::CollapsingHeader(const char* label, bool openByDefault)
{
    return ImGui::CollapsingHeader(label, openByDefault ? ImGuiTreeNodeFlags_DefaultOpen : 0);
}

void ImGuiWidgets::PushId(int id)
{
    ImGui::PushID(id);
}

void ImGuiWidgets::PopId()
{
    ImGui::PopID();
}

bool ImGuiWidgets::Button(const char* label)
{
    return ImGui::Button(label);
}

bool ImGuiWidgets::Checkbox(const char* label, bool* value)
{
    return ImGui::Checkbox(label, value);
}

// Typed-in values (Ctrl+click) are held to the range like dragged ones.
bool ImGuiWidgets::SliderInt(const char* label, int* value, int min, int max, const char* format)
{
    return ImGui::SliderInt(label, value, min, max, format, ImGuiSliderFlags_AlwaysClamp);
}

bool ImGuiWidgets::SliderFloat(const char* label, float* value, float min, float max, const char* format)
{
    return ImGui::SliderFloat(label, value, min, max, format, ImGuiSliderFlags_AlwaysClamp);
}

bool ImGuiWidgets::SliderFloat2(const char* label, float* values, float min, float max, const char* format)
{
    return ImGui::SliderFloat2(label, values, min, max, format, ImGuiSliderFlags_AlwaysClamp);
}

int ImGuiWidgets::Combo(const char* label, const char* preview, const std::vector<const char*>& items, int selected)
{
    // While the list is closed nothing was opened, so EndCombo must not be called.
    if (!ImGui::BeginCombo(label, preview))
        return -1;
    // The loop runs on after a hit, so that every item is drawn and every PushID gets its PopID.
    int chosen = -1;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        // Items are data (font names): their text never names an identifier.
        ImGui::PushID(i);
        const bool isSelected = i == selected;
        if (ImGui::Selectable(items[static_cast<size_t>(i)], isSelected))
            chosen = i;
        // Makes the list open at the current entry, which matters with a long font list.
        if (isSelected)
            ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
    ImGui::EndCombo();
    return chosen;
}

bool ImGuiWidgets::ColorEdit(const char* label, float* rgba, bool withAlpha)
{
    // The three-channel editor leaves rgba[3] untouched.
    return withAlpha ? ImGui::ColorEdit4(label, rgba) : ImGui::ColorEdit3(label, rgba);
}

void ImGuiWidgets::PlotLines(const char* label, const float* values, int count, int offset, const char* overlay,
                             float min, float max, float height)
{
    // Width 0 takes the library's default item width. `offset` is where the ring buffer's oldest
    // value sits, so the curve starts there.
    ImGui::PlotLines(label, values, count, offset, overlay, min, max, ImVec2(0.0f, height));
}

void ImGuiWidgets::Image(void* texture, float width, float height)
{
    ImGui::Image(static_cast<ImTextureID>(texture), ImVec2(width, height));
}

float ImGuiWidgets::FrameRate()
{
    return ImGui::GetIO().Framerate;
}

bool ImGuiWidgets::IsKeyDown(int index)
{
    return ImGui::IsKeyDown(index);
}
