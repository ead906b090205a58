#pragma once
// Widgets that record what the settings window shows and play the user's
// moves: a move waits under a control's key (the identifier path, then the
// label, "2/大小") and is applied the next time that control is drawn.

#include <map>
#include <string>
#include <vector>

#include "overlay/GuiWidgets.h"

namespace nexil {
namespace test {

struct WidgetCall {
    std::string kind;          // "Begin", "Text", "Button", "Checkbox", "SliderInt", "Combo", ...
    std::string key;           // identifier path and label; for Text the text
    std::vector<float> values; // what the control showed (value, range, colour ...)
    std::string detail;        // format, preview or overlay text
    int selected = -2;         // Combo: the marked item
    int itemCount = 0;         // Combo
};

struct WidgetMove {
    enum Kind { Press, SetBool, SetInt, SetFloats, Choose } kind = Press;
    int number = 0;
    std::vector<float> floats;
    bool flag = false;
};

class ScriptedWidgets : public GuiWidgets {
public:
    // The recorded calls of the frames since the last Clear.
    std::vector<WidgetCall> calls;
    std::map<std::string, WidgetMove> moves;
    bool headersOpen = false; // all headers open, whatever their default
    bool closeWindow = false; // the next Begin clears *open (the close button)
    bool uKeyHeld = false;
    float frameRate = 61.3f;

    void Press(const std::string& key) { moves[key] = WidgetMove{WidgetMove::Press, 0, {}, false}; }
    void Set(const std::string& key, bool value) { moves[key] = WidgetMove{WidgetMove::SetBool, 0, {}, value}; }
    void Set(const std::string& key, int value) { moves[key] = WidgetMove{WidgetMove::SetInt, value, {}, false}; }
    void Set(const std::string& key, std::vector<float> values)
    {
        moves[key] = WidgetMove{WidgetMove::SetFloats, 0, values, false};
    }
    void Choose(const std::string& key, int index) { moves[key] = WidgetMove{WidgetMove::Choose, index, {}, false}; }

    // Calls of one kind, in order.
    std::vector<WidgetCall> Of(const std::string& kind) const;
    const WidgetCall* Find(const std::string& kind, const std::string& key) const;
    // The call; a test failure and an empty call when it was not made.
    const WidgetCall& At(const std::string& kind, const std::string& key) const;
    std::vector<std::string> Texts() const;
    bool Drew() const { return !Of("Begin").empty(); }

    bool Begin(const char* title, bool* open) override;
    void End() override;
    void PlaceNextWindow(float x, float y) override;
    bool BeginMenuBar() override;
    void EndMenuBar() override;
    void Text(const char* text) override;
    void SameLine() override;
    void Separator() override;
    void HelpMarker(const char* text) override;
    bool CollapsingHeader(const char* label, bool openByDefault) override;
    void PushId(int id) override;
    void PopId() override;
    bool Button(const char* label) override;
    bool Checkbox(const char* label, bool* value) override;
    bool SliderInt(const char* label, int* value, int min, int max, const char* format) override;
    bool SliderFloat(const char* label, float* value, float min, float max, const char* format) override;
    bool SliderFloat2(const char* label, float* values, float min, float max, const char* format) override;
    int Combo(const char* label, const char* preview, const std::vector<const char*>& items, int selected) override;
    bool ColorEdit(const char* label, float* rgba, bool withAlpha) override;
    void PlotLines(const char* label, const float* values, int count, int offset, const char* overlay, float min,
                   float max, float height) override;
    void Image(void* texture, float width, float height) override;
    float FrameRate() override { return frameRate; }
    bool IsKeyDown(int index) override { return index == 85 && uKeyHeld; }

private:
    std::string Key(const char* label) const;
    // Takes the move waiting for `key`; false when there is none.
    bool Take(const std::string& key, WidgetMove& move);
    WidgetCall& Record(const char* kind, const std::string& key);

    std::vector<int> ids_;
};

} // namespace test
} // namespace nexil
