/*
 * Lets the settings window draw through the GuiWidgets interface without knowing the library
 * behind it. The class has no fields, so one instance can be shared freely, and its calls follow
 * the library's pairing rules.
 */
#pragma once
// The settings window's widgets drawn with the overlay library, inside the
// frame the device wrapper opens.

#include "overlay/GuiWidgets.h"

class ImGuiWidgets : public GuiWidgets {
public:
    bool Begin(const char* title, bool* open) override;
    // Due after every Begin, even one that returned false.
    void End() override;
    void PlaceNextWindow(float x, float y) override;
    bool BeginMenuBar() override;
    // Due only when BeginMenuBar returned true.
    void EndMenuBar() override;
    void Text(const char* text) override;
    void SameLine() override;
    void Separator() override;
    void HelpMarker(const char* text) override;
    bool CollapsingHeader(const char* label, bool openByDefault) override;
    void PushId(int id) override;
    // Due once for each PushId, in reverse order.
    void PopId() override;
    bool Button(const char* label) override;
    bool Checkbox(const char* label, bool* value) override;
    bool SliderInt(const char* label, int* value, int min, int max, const char* format) override;
    bool SliderFloat(const char* label, float* value, float min, float max, const char* format) override;
    bool SliderFloat2(const char* label, float* values, float min, float max, const char* format) override;
    // Returns the index picked in this frame, or -1; `selected` may be -1 for no marked entry.
    int Combo(const char* label, const char* preview, const std::vector<const char*>& items, int selected) override;
    bool ColorEdit(const char* label, float* rgba, bool withAlpha) override;
    void PlotLines(const char* label, const float* values, int count, int offset, const char* overlay, float min,
                   float max, float height) override;
    void Image(void* texture, float width, float height) override;
    float FrameRate() override;
    bool IsKeyDown(int index) override;
};
