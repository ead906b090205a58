/*
 * Replaces real widgets with a recorder that tests can steer: drawing calls append a record to
 * `calls`, and nothing reaches a screen. A test queues moves under a control's key, and the
 * control that is drawn with that key takes the move once, applies it and reports the change as a
 * user's action. Keys are built from the pushed identifiers and the label, so equal labels on
 * different pages stay apart. Controls record their value before applying a move, so the record
 * shows what the user saw. The code here only adds to `calls`, so whoever drives the frames has to
 * clear it between them.
 */
#include "tests/overlay/ScriptedWidgets.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace nexil {
namespace test {

// Returns copies in drawing order, which stay usable after `calls` is cleared.
std::vector<WidgetCall> ScriptedWidgets::Of(const std::string& kind) const
{
    std::vector<WidgetCall> out;
    for (const WidgetCall& call : calls) {
        if (call.kind == kind)
            out.push_back(call);
    }
    return out;
}

// Returns the first match, or null. The pointer leads into `calls` and is lost when another call
// is recorded or the list is cleared.
const WidgetCall* ScriptedWidgets::Find(const std::string& kind, const std::string& key) const
{
    for (const WidgetCall& call : calls) {
        if (call.kind == kind && call.key == key)
            return &call;
    }
    return nullptr;
}

// For checks that expect the widget to exist. A missing one fails the test without stopping it,
// and the static empty record keeps the returned reference valid.
const WidgetCall& ScriptedWidgets::At(const std::string& kind, const std::string& key) const
{
    static const WidgetCall missing;
    const WidgetCall* call = Find(kind, key);
    if (!call)
        ADD_FAILURE() << kind << " " << key << " was not drawn";
    return call ? *call : missing;
}

std::vector<std::string> ScriptedWidgets::Texts() const
{
    std::vector<std::string> out;
    for (const WidgetCall& call : Of("Text"))
        out.push_back(call.key);
    return out;
}

// With 2 pushed, the label "Size" gives "2/Size"; with nothing pushed the label stands alone.
// Nested identifiers are added from the outermost in.
std::string ScriptedWidgets::Key(const char* label) const
{
    std::string key;
    for (int id : ids_)
        key += std::to_string(id) + "/";
    return key + label;
}

// The move is removed as soon as its key matches, before the caller looks at its kind. A move of
// the wrong kind is therefore used up without effect. `move` is left alone when nothing matches.
bool ScriptedWidgets::Take(const std::string& key, WidgetMove& move)
{
    const auto found = moves.find(key);
    if (found == moves.end())
        return false;
    move = found->second;
    moves.erase(found);
    return true;
}

// The reference is good only until the next Record, which may move the vector's contents, so
// callers fill in the details right away.
WidgetCall& ScriptedWidgets::Record(const char* kind, const std::string& key)
{
    calls.push_back(WidgetCall());
    calls.back().kind = kind;
    calls.back().key = key;
    return calls.back();
}

bool ScriptedWidgets::Begin(const char* title, bool* open)
{
    Record("Begin", title);
    // The click on the close button works for one frame and then resets itself. `open` is written
    // only in that case.
    if (closeWindow) {
        *open = false;
        closeWindow = false;
    }
    return true;
}

void ScriptedWidgets::End()
{
    Record("End", "");
    // Every PushId must have its PopId before the window ends; a leftover would silently change
    // the keys of the next frame.
    if (!ids_.empty())
        throw std::logic_error("identifiers pushed and not popped");
}

void ScriptedWidgets::PlaceNextWindow(float x, float y)
{
    Record("Place", "").values = {x, y};
}

bool ScriptedWidgets::BeginMenuBar()
{
    Record("BeginMenuBar", "");
    return true;
}

void ScriptedWidgets::EndMenuBar()
{
    Record("EndMenuBar", "");
}

void ScriptedWidgets::Text(const char* text)
{
    Record("Text", text);
}

void ScriptedWidgets::SameLine()
{
    Record("SameLine", "");
}

void ScriptedWidgets::Separator()
{
    Record("Separator", "");
}

void ScriptedWidgets::HelpMarker(const char* text)
{
    Record("HelpMarker", text);
}

bool ScriptedWidgets::CollapsingHeader(const char* label, bool openByDefault)
{
    // The record keeps the requested default, while the answer below also depends on headersOpen,
    // which opens every page at once.
    Record("Header", Key(label)).values = {openByDefault ? 1.0f : 0.0f};
    return headersOpen || openByDefault;
}

void ScriptedWidgets::PushId(int id)
{
    ids_.push_back(id);
}

void ScriptedWidgets::PopId()
{
    // Removing from an empty vector is undefined, so an extra PopId is reported as an error
    // instead.
    if (ids_.empty())
        throw std::logic_error("identifier popped that was not pushed");
    ids_.pop_back();
}

bool ScriptedWidgets::Button(const char* label)
{
    const std::string key = Key(label);
    Record("Button", key);
    WidgetMove move;
    // Take has to come first, because it fills in the move whose kind is then tested.
    return Take(key, move) && move.kind == WidgetMove::Press;
}

bool ScriptedWidgets::Checkbox(const char* label, bool* value)
{
    const std::string key = Key(label);
    // Recorded before the move is applied, so a frame that changes the box still shows its old
    // state.
    Record("Checkbox", key).values = {*value ? 1.0f : 0.0f};
    WidgetMove move;
    if (!Take(key, move) || move.kind != WidgetMove::SetBool)
        return false;
    *value = move.flag;
    return true;
}

bool ScriptedWidgets::SliderInt(const char* label, int* value, int min, int max, const char* format)
{
    const std::string key = Key(label);
    WidgetCall& call = Record("SliderInt", key);
    call.values = {static_cast<float>(*value), static_cast<float>(min), static_cast<float>(max)};
    call.detail = format;
    WidgetMove move;
    // The number is not held to min and max, so a test has to pick one within the range itself.
    if (!Take(key, move) || move.kind != WidgetMove::SetInt)
        return false;
    *value = move.number;
    return true;
}

bool ScriptedWidgets::SliderFloat(const char* label, float* value, float min, float max, const char* format)
{
    const std::string key = Key(label);
    WidgetCall& call = Record("SliderFloat", key);
    call.values = {*value, min, max};
    call.detail = format;
    WidgetMove move;
    // One float is required here and two in SliderFloat2. Any other number leaves the value
    // unchanged and reports no change.
    if (!Take(key, move) || move.kind != WidgetMove::SetFloats || move.floats.size() != 1)
        return false;
    *value = move.floats[0];
    return true;
}

bool ScriptedWidgets::SliderFloat2(const char* label, float* values, float min, float max, const char* format)
{
    const std::string key = Key(label);
    WidgetCall& call = Record("SliderFloat2", key);
    call.values = {values[0], values[1], min, max};
    call.detail = format;
    WidgetMove move;
    if (!Take(key, move) || move.kind != WidgetMove::SetFloats || move.floats.size() != 2)
        return false;
    values[0] = move.floats[0];
    values[1] = move.floats[1];
    return true;
}

// Returns the chosen position, or -1 when the user chose nothing. `selected` may be -1 as well,
// when the current value is not among the items.
int ScriptedWidgets::Combo(const char* label, const char* preview, const std::vector<const char*>& items, int selected)
{
    const std::string key = Key(label);
    WidgetCall& call = Record("Combo", key);
    call.detail = preview;
    call.selected = selected;
    call.itemCount = static_cast<int>(items.size());
    WidgetMove move;
    if (!Take(key, move) || move.kind != WidgetMove::Choose)
        return -1;
    // A position outside the list is a mistake in the test's script, so it throws instead of
    // passing a bad index to the window.
    if (move.number < 0 || move.number >= static_cast<int>(items.size()))
        throw std::logic_error("a combo item that is not in the list");
    return move.number;
}

bool ScriptedWidgets::ColorEdit(const char* label, float* rgba, bool withAlpha)
{
    const std::string key = Key(label);
    WidgetCall& call = Record("ColorEdit", key);
    // Only the components the editor shows are recorded, three or four.
    call.values.assign(rgba, rgba + (withAlpha ? 4 : 3));
    call.detail = withAlpha ? "alpha" : "";
    WidgetMove move;
    if (!Take(key, move) || move.kind != WidgetMove::SetFloats)
        return false;
    // `rgba` must have room for four floats even without alpha: a fourth float in the move is
    // written all the same, so a test can check that the caller ignores it.
    for (size_t i = 0; i < move.floats.size() && i < 4; ++i)
        rgba[i] = move.floats[i];
    return true;
}

// The samples form a ring that starts at `offset`, and the last recorded number is the first
// sample drawn. `count` must not be zero, because the offset is reduced by it.
void ScriptedWidgets::PlotLines(const char* label, const float* values, int count, int offset, const char* overlay,
                                float min, float max, float height)
{
    WidgetCall& call = Record("PlotLines", Key(label));
    call.detail = overlay;
    call.values = {static_cast<float>(count), static_cast<float>(offset), min, max, height, values[offset % count]};
}

void ScriptedWidgets::Image(void* texture, float width, float height)
{
    // The key tells only whether there was a texture, so tests need not know its address.
    Record("Image", texture ? "texture" : "null").values = {width, height};
}

} // namespace test
} // namespace nexil
