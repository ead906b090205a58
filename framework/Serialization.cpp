/*
 * Turns JSON text into a document and back, and moves single settings between a document and typed
 * variables. Parsing is forgiving: SAX events feed a builder that keeps whatever arrived before an
 * error. The input archive converts and clamps what it finds and reports false for a missing or
 * unsuitable value, leaving the variable as it was, so defaults set beforehand survive. The output
 * archive stores values under the same keys in the form the input archive reads.
 */
#include "framework/Serialization.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "framework/TextEncoding.h"

namespace nexil {
namespace {

// Builds the document from parser events, iteratively, dropping values
// nested too deep and keeping what was built when an error stops the parse.
class LenientBuilder final : public nlohmann::json_sax<Json> {
public:
    explicit LenientBuilder(Json& root) : root_(root) {}

    bool HasRoot() const { return hasRoot_; }

    bool null() override { return Add(Json(nullptr)); }
    bool boolean(bool value) override { return Add(Json(value)); }
    bool number_integer(number_integer_t value) override { return Add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return Add(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return Add(Json(value)); }
    bool string(string_t& value) override { return Add(Json(std::move(value))); }
    bool binary(binary_t&) override { return Add(Json(nullptr)); }

    bool start_object(std::size_t) override { return Open(Json::object()); }
    bool start_array(std::size_t) override { return Open(Json::array()); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }

    // Keys inside a dropped container are ignored along with its values.
    bool key(string_t& value) override
    {
        if (skipping_ == 0)
            key_ = value;
        return true;
    }

    // Returning false ends the parse; the containers still open are already in place in the root,
    // so nothing has to be finished off.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // Places `value` in the innermost open container (or as the root) and
    // returns where it went.
    Json* Place(Json value)
    {
        if (open_.empty()) {
            root_ = std::move(value);
            hasRoot_ = true;
            return &root_;
        }
        Json& container = *open_.back();
        if (container.is_object()) {
            // A repeated key finds its existing slot, so the last value wins.
            Json& slot = container[key_];
            slot = std::move(value);
            return &slot;
        }
        container.push_back(std::move(value));
        return &container.back();
    }

    bool Add(Json value)
    {
        if (skipping_ == 0)
            Place(std::move(value));
        return true;
    }

    bool Open(Json container)
    {
        // A dropped container leaves no trace in its parent, not even a null. `skipping_` counts
        // the levels below the cut: at the limit, "[[1]]" raises it to 2, the 1 is ignored, and
        // the two closing events bring it back to 0.
        if (skipping_ > 0 || open_.size() >= kMaxJsonDepth) {
            ++skipping_;
            return true;
        }
        open_.push_back(Place(std::move(container)));
        return true;
    }

    bool Close()
    {
        // Dropped levels were never pushed, so they must be counted off before `open_` is popped;
        // otherwise later values would land in the wrong container.
        if (skipping_ > 0)
            --skipping_;
        else if (!open_.empty())
            open_.pop_back();
        return true;
    }

    Json& root_;
    bool hasRoot_ = false;
    // Path from the root to the innermost open container. The pointers stay valid because only the
    // innermost container grows; its ancestors do not change until it is closed.
    std::vector<Json*> open_;
    std::string key_;
    size_t skipping_ = 0;
};

// Appends `value` as text. `indent` is the indentation of the line it starts on and `column` the
// position where it starts, which differ after a key. For {"a":[1,2]} the array starts at column 2
// + 3 + 2 = 7 and takes 5 characters, so it stays on one line at any width from 12 up. Non-empty
// objects are broken over lines, except inside an array that fits. The comma that may follow is
// not counted.
void FormatValue(const Json& value, size_t indent, size_t column, size_t width, std::string& out)
{
    // The replace handler substitutes invalid UTF-8; the default one would throw.
    const std::string compact = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    const bool container = value.is_object() || value.is_array();
    if (!container || value.empty() || (value.is_array() && column + compact.size() <= width)) {
        out += compact;
        return;
    }
    const std::string inner(indent + 2, ' ');
    const bool object = value.is_object();
    out += object ? "{\n" : "[\n";
    size_t i = 0;
    for (auto it = value.begin(); it != value.end(); ++it, ++i) {
        out += inner;
        size_t elementColumn = inner.size();
        if (object) {
            // Dumped as a JSON string so that quotes and control characters in the key are
            // escaped.
            const std::string key = Json(it.key()).dump(-1, ' ', false, Json::error_handler_t::replace);
            out += key;
            out += ": ";
            elementColumn += key.size() + 2;
        }
        FormatValue(it.value(), indent + 2, elementColumn, width, out);
        if (i + 1 < value.size())
            out += ',';
        out += '\n';
    }
    out.append(indent, ' ');
    out += object ? '}' : ']';
}

} // namespace

// True means a root value was begun, not that the text was valid: `{"a":1,` gives {"a":1} and
// true, while empty text gives false.
bool ParseJsonLenient(const std::string& text, Json& root)
{
    root = Json();
    try {
        // Cleaned first because the parser treats invalid UTF-8 as an error, and one bad byte
        // would cost everything after it.
        const std::string clean = SanitizeUtf8(text.data(), text.size());
        LenientBuilder builder(root);
        Json::sax_parse(clean, &builder);
        return builder.HasRoot();
    } catch (...) {
        return false;
    }
}

std::string FormatJson(const Json& value, size_t width)
{
    std::string out;
    FormatValue(value, 0, 0, width, out);
    out += '\n';
    return out;
}

double FloatForJson(float value)
{
    // JSON has no NaN or infinity, so these become 0 and the largest finite values.
    if (std::isnan(value))
        return 0.0;
    if (std::isinf(value))
        return value > 0 ? FLT_MAX : -FLT_MAX;
    char text[32];
    for (int precision = 6; precision <= 9; ++precision) {
        std::snprintf(text, sizeof(text), "%.*g", precision, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value)
            break;
    }
    return std::strtod(text, nullptr);
}

// ---- reading ----------------------------------------------------------------

const Json* JsonInputArchive::Find(const char* key) const
{
    if (!current_->is_object())
        return nullptr;
    auto it = current_->find(key);
    return it == current_->end() ? nullptr : &*it;
}

// Accepts any JSON number and saturates it: 3000000000 becomes INT32_MAX and 2.9 becomes 2.
// Booleans and strings are refused.
bool JsonInputArchive::ReadInt(const Json& value, int32_t& out)
{
    const double low = std::numeric_limits<int32_t>::min();
    const double high = std::numeric_limits<int32_t>::max();
    // The library's integer test also holds for unsigned values, which need their own branch: a
    // huge one read as int64_t could turn negative.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        const int64_t n = value.get<int64_t>();
        out = n < INT32_MIN ? INT32_MIN : (n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n));
        return true;
    }
    if (value.is_number_unsigned()) {
        const uint64_t n = value.get<uint64_t>();
        out = n > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
        return true;
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // NaN fails both range comparisons below and would reach the cast.
        if (std::isnan(d))
            return false;
        // The range is settled before the cast, since converting an out-of-range double to an
        // integer is undefined.
        out = d <= low ? INT32_MIN : (d >= high ? INT32_MAX : static_cast<int32_t>(d));
        return true;
    }
    return false;
}

bool JsonInputArchive::ReadFloat(const Json& value, float& out)
{
    if (!value.is_number())
        return false;
    const double d = value.get<double>();
    if (std::isnan(d))
        return false;
    // Clamped before narrowing, so 1e300 becomes FLT_MAX and not infinity.
    out = d >= FLT_MAX ? FLT_MAX : (d <= -FLT_MAX ? -FLT_MAX : static_cast<float>(d));
    return true;
}

bool JsonInputArchive::operator()(const char* key, bool& value)
{
    const Json* found = Find(key);
    // Strict: the numbers 0 and 1 do not count as booleans.
    if (!found || !found->is_boolean())
        return false;
    value = found->get<bool>();
    return true;
}

bool JsonInputArchive::operator()(const char* key, int32_t& value)
{
    const Json* found = Find(key);
    return found && ReadInt(*found, value);
}

bool JsonInputArchive::operator()(const char* key, float& value)
{
    const Json* found = Find(key);
    return found && ReadFloat(*found, value);
}

bool JsonInputArchive::operator()(const char* key, std::string& value)
{
    const Json* found = Find(key);
    if (!found || !found->is_string())
        return false;
    value = found->get_ref<const std::string&>();
    return true;
}

bool JsonInputArchive::operator()(const char* key, ColorField field)
{
    const Json* found = Find(key);
    if (!found || !found->is_array() || found->size() != 4)
        return false;
    // Collected in a local, so a bad element halfway leaves the colour unchanged. [255, 128, 0,
    // 255] packs to 0xFF0080FF; elements outside 0 to 255 are clamped, 300 to 255 for instance.
    uint32_t packed = 0;
    for (size_t i = 0; i < 4; ++i) {
        int32_t byte = 0;
        if (!ReadInt((*found)[i], byte))
            return false;
        byte = byte < 0 ? 0 : (byte > 255 ? 255 : byte);
        packed |= static_cast<uint32_t>(byte) << (8 * i); // memory order: blue first
    }
    field.value = packed;
    return true;
}

// ---- writing ----------------------------------------------------------------

bool JsonOutputArchive::operator()(const char* key, bool& value)
{
    (*current_)[key] = value;
    return true;
}

bool JsonOutputArchive::operator()(const char* key, int32_t& value)
{
    (*current_)[key] = value;
    return true;
}

bool JsonOutputArchive::operator()(const char* key, float& value)
{
    (*current_)[key] = FloatForJson(value);
    return true;
}

bool JsonOutputArchive::operator()(const char* key, std::string& value)
{
    (*current_)[key] = value;
    return true;
}

// Mirrors the reading side: the lowest byte comes first, so 0xFF0080FF is written as [255, 128, 0,
// 255].
bool JsonOutputArchive::operator()(const char* key, ColorField field)
{
    Json bytes = Json::array();
    for (size_t i = 0; i < 4; ++i)
        bytes.push_back(static_cast<int>((field.value >> (8 * i)) & 0xFF));
    (*current_)[key] = std::move(bytes);
    return true;
}

} // namespace nexil
