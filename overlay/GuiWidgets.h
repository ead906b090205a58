#pragma once
// The overlay library's widgets as the settings window uses them. The window
// is written against this interface so that what it shows and what each
// control changes can be checked without a device; the real implementation
// draws with the overlay library inside its frame.

#include <vector>

class GuiWidgets {
public:
    virtual ~GuiWidgets() = default;

    // A window with a menu bar and a close button that clears *open. False
    // when nothing of it is visible; End follows either way.
    virtual bool Begin(const char* title, bool* open) = 0;
    virtual void End() = 0;
    // Puts the next window at (x, y) of the screen.
    virtual void PlaceNextWindow(float x, float y) = 0;
    virtual bool BeginMenuBar() = 0;
    virtual void EndMenuBar() = 0;

    // Text is shown as given: never read as a format.
    virtual void Text(const char* text) = 0;
    virtual void SameLine() = 0;
    virtual void Separator() = 0;
    // "(?)" on the line of the control before; hovering shows `text`.
    virtual void HelpMarker(const char* text) = 0;
    virtual bool CollapsingHeader(const char* label, bool openByDefault) = 0;
    // Identifiers for controls that share a label (one per row).
    virtual void PushId(int id) = 0;
    virtual void PopId() = 0;

    // Each returns true when the user changed the value (or pressed).
    virtual bool Button(const char* label) = 0;
    virtual bool Checkbox(const char* label, bool* value) = 0;
    virtual bool SliderInt(const char* label, int* value, int min, int max, const char* format) = 0;
    virtual bool SliderFloat(const char* label, float* value, float min, float max, const char* format) = 0;
    virtual bool SliderFloat2(const char* label, float* values, float min, float max, const char* format) = 0;
    // A closed list showing `preview`, item `selected` marked when open; the
    // index the user chose, or -1.
    virtual int Combo(const char* label, const char* preview, const std::vector<const char*>& items, int selected) = 0;
    // Red, green, blue (and alpha when `withAlpha`) in 0 ... 1.
    virtual bool ColorEdit(const char* label, float* rgba, bool withAlpha) = 0;

    // `count` values drawn from `offset` on, wrapping; scale min ... max.
    virtual void PlotLines(const char* label, const float* values, int count, int offset, const char* overlay,
                           float min, float max, float height) = 0;
    virtual void Image(void* texture, float width, float height) = 0;

    // The library's own estimate of the frame rate.
    virtual float FrameRate() = 0;
    // Whether entry `index` of the library's key table is held.
    virtual bool IsKeyDown(int index) = 0;
};
