#pragma once
// JSON archives for the settings files. A record describes itself once, by
// key, in a member template
//
//     template <class Archive> void Serialize(Archive& ar)
//     {
//         ar("maxFPS", maxFPS);
//         ar("smaaLevel", nexil::EnumField<SmaaLevel>(smaaLevel, kSmaaNames));
//         ar("bgColor", nexil::ColorField(bgColor));
//     }
//
// and the same function reads (JsonInputArchive) and writes
// (JsonOutputArchive). Keys are written in the order they are described.
//
// Reading is forgiving: a missing key or a value of the wrong kind leaves
// the member as it was; numbers out of a member's range saturate; invalid
// UTF-8 is replaced; values nested deeper than any record are dropped; and
// a file cut short keeps what was read before the cut. Every operation
// returns whether the member was read (or written).

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace nexil {

typedef nlohmann::ordered_json Json;

// Deeper than any record of the module (root, list, element, group, array).
const size_t kMaxJsonDepth = 16;

// Parses `text` as leniently as described above. False when not even a
// root value could be read.
bool ParseJsonLenient(const std::string& text, Json& root);

// Text of `value`: objects one key per line, arrays on one line when they
// fit in `width` columns.
std::string FormatJson(const Json& value, size_t width = 80);

// The JSON number that prints as the shortest decimal reading back as `value`.
double FloatForJson(float value);

template <class E>
struct EnumName {
    const char* name;
    E value;
};

// An enumeration stored as its name; a name not in the table reads as the
// table's first value.
template <class E>
struct EnumField {
    template <size_t N>
    EnumField(E& v, const EnumName<E> (&table)[N]) : value(v), names(table), count(N)
    {}
    E& value;
    const EnumName<E>* names;
    size_t count;
};

// A packed colour (0xAARRGGBB in memory) stored as the array of its bytes
// in memory order: blue, green, red, alpha.
struct ColorField {
    explicit ColorField(uint32_t& v) : value(v) {}
    uint32_t& value;
};

template <class R, class A, class = void>
struct IsRecord : std::false_type {};
template <class R, class A>
struct IsRecord<R, A, decltype(std::declval<R&>().Serialize(std::declval<A&>()), void())> : std::true_type {};

class JsonInputArchive {
public:
    static constexpr bool kReading = true;

    // `root` must outlive the archive.
    explicit JsonInputArchive(const Json& root) : current_(&root) {}

    bool IsObject() const { return current_->is_object(); }
    bool Has(const char* key) const { return Find(key) != nullptr; }

    bool operator()(const char* key, bool& value);
    bool operator()(const char* key, int32_t& value);
    bool operator()(const char* key, float& value);
    bool operator()(const char* key, std::string& value);
    bool operator()(const char* key, ColorField field);

    template <size_t N>
    bool operator()(const char* key, std::array<float, N>& value)
    {
        const Json* found = Find(key);
        if (!found || !found->is_array() || found->size() != N)
            return false;
        std::array<float, N> read;
        for (size_t i = 0; i < N; ++i) {
            if (!ReadFloat((*found)[i], read[i]))
                return false;
        }
        value = read;
        return true;
    }

    template <class E>
    bool operator()(const char* key, EnumField<E> field)
    {
        const Json* found = Find(key);
        if (!found || !found->is_string() || field.count == 0)
            return false;
        const std::string& name = found->template get_ref<const std::string&>();
        field.value = field.names[0].value;
        for (size_t i = 0; i < field.count; ++i) {
            if (name == field.names[i].name)
                field.value = field.names[i].value;
        }
        return true;
    }

    // A nested record: an object read through the record's own Serialize.
    template <class R, typename std::enable_if<IsRecord<R, JsonInputArchive>::value, int>::type = 0>
    bool operator()(const char* key, R& record)
    {
        const Json* found = Find(key);
        if (!found || !found->is_object())
            return false;
        JsonInputArchive nested(*found);
        record.Serialize(nested);
        return true;
    }

    // A list of records: every object element becomes a new element made
    // with the record's defaults before its keys are read.
    template <class R, typename std::enable_if<IsRecord<R, JsonInputArchive>::value, int>::type = 0>
    bool operator()(const char* key, std::vector<R>& records)
    {
        const Json* found = Find(key);
        if (!found || !found->is_array())
            return false;
        records.clear();
        for (const Json& element : *found) {
            if (!element.is_object())
                continue;
            records.emplace_back();
            JsonInputArchive nested(element);
            records.back().Serialize(nested);
        }
        return true;
    }

    static bool ReadInt(const Json& value, int32_t& out);
    static bool ReadFloat(const Json& value, float& out);

private:
    const Json* Find(const char* key) const;

    const Json* current_;
};

class JsonOutputArchive {
public:
    static constexpr bool kReading = false;

    JsonOutputArchive() : root_(Json::object()), current_(&root_) {}

    const Json& Root() const { return root_; }
    bool Has(const char*) const { return false; }

    bool operator()(const char* key, bool& value);
    bool operator()(const char* key, int32_t& value);
    bool operator()(const char* key, float& value);
    bool operator()(const char* key, std::string& value);
    bool operator()(const char* key, ColorField field);

    template <size_t N>
    bool operator()(const char* key, std::array<float, N>& value)
    {
        Json array = Json::array();
        for (float component : value)
            array.push_back(FloatForJson(component));
        (*current_)[key] = std::move(array);
        return true;
    }

    template <class E>
    bool operator()(const char* key, EnumField<E> field)
    {
        for (size_t i = 0; i < field.count; ++i) {
            if (field.names[i].value == field.value) {
                (*current_)[key] = field.names[i].name;
                return true;
            }
        }
        // A value outside the table is written as the first name, which is
        // also how it would read back.
        (*current_)[key] = field.count ? field.names[0].name : "";
        return true;
    }

    template <class R, typename std::enable_if<IsRecord<R, JsonOutputArchive>::value, int>::type = 0>
    bool operator()(const char* key, R& record)
    {
        JsonOutputArchive nested;
        record.Serialize(nested);
        (*current_)[key] = std::move(nested.root_);
        return true;
    }

    template <class R, typename std::enable_if<IsRecord<R, JsonOutputArchive>::value, int>::type = 0>
    bool operator()(const char* key, std::vector<R>& records)
    {
        Json array = Json::array();
        for (R& record : records) {
            JsonOutputArchive nested;
            record.Serialize(nested);
            array.push_back(std::move(nested.root_));
        }
        (*current_)[key] = std::move(array);
        return true;
    }

private:
    Json root_;
    Json* current_;
};

} // namespace nexil
