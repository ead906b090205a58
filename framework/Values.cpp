/*
 * Implements the string, variant and map values. A string keeps UTF-8 and converts on the way in
 * and out. A variant is one payload area with a kind byte; its setters drop a held reference,
 * write the payload and then set the kind. The map keeps its entries sorted by key bytes, with a
 * count dividing live entries from spares. Getters that hand out a counted object add a reference
 * for the caller to release, and storing one takes a reference of its own.
 */
#include "framework/Values.h"

#include <algorithm>
#include <cstring>

#include "framework/TextEncoding.h"

#pragma push_macro("GetObject")
#undef GetObject

namespace PluginSDK {
namespace {

size_t WideLength(const WideChar* text)
{
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

// Copies at most size - 1 units; no terminator is written.
template <class Unit>
int32_t CopyOut(const Unit* source, size_t length, Unit* buffer, int32_t size)
{
    // One unit of the size stays unused, room for a terminator the caller may add: ten units into
    // a size of 4 copies 3, and a size of 1 copies none. The result counts units, not bytes.
    if (!buffer || size < 1)
        return 0;
    const size_t count = std::min(length, static_cast<size_t>(size) - 1);
    if (count)
        std::memcpy(buffer, source, count * sizeof(Unit));
    return static_cast<int32_t>(count);
}

} // namespace

// Written out because keys are a handful of bytes, shorter than a library
// call costs.
int CompareKey(const char* a, const char* b)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    // Stops at the first difference or at the end of a. Bytes compare unsigned, so those from 0x80
    // up sort after ASCII; ab against abc gives 0 - 99 = -99. Neither pointer may be null.
    while (*x && *x == *y) {
        ++x;
        ++y;
    }
    return static_cast<int>(*x) - static_cast<int>(*y);
}

// ---- CString ----------------------------------------------------------------

void PLUGINSDK_CALL CString::SetAnsi(const char* text)
{
    if (!text) {
        text_.clear();
        return;
    }
    const std::u16string wide = nexil::AnsiToUtf16(text, std::strlen(text));
    text_ = nexil::Utf16ToUtf8(wide);
}

void PLUGINSDK_CALL CString::SetWide(const WideChar* text)
{
    if (!text) {
        text_.clear();
        return;
    }
    text_ = nexil::Utf16ToUtf8(reinterpret_cast<const char16_t*>(text), WideLength(text));
}

void PLUGINSDK_CALL CString::SetUtf8(const char* text)
{
    // The bytes are stored as given; ill-formed ones are replaced only when GetWide or GetAnsi
    // decodes them.
    if (text)
        text_.assign(text);
    else
        text_.clear();
}

int32_t PLUGINSDK_CALL CString::GetAnsi(char* buffer, int32_t size)
{
    const std::string ansi = nexil::Utf16ToAnsi(nexil::Utf8ToUtf16(text_));
    return CopyOut(ansi.data(), ansi.size(), buffer, size);
}

int32_t PLUGINSDK_CALL CString::GetWide(WideChar* buffer, int32_t size)
{
    const std::u16string wide = nexil::Utf8ToUtf16(text_);
    return CopyOut(reinterpret_cast<const WideChar*>(wide.data()), wide.size(), buffer, size);
}

int32_t PLUGINSDK_CALL CString::GetUtf8(char* buffer, int32_t size)
{
    return CopyOut(text_.data(), text_.size(), buffer, size);
}

int32_t PLUGINSDK_CALL CString::GetLength()
{
    // Counts UTF-8 bytes, not characters or wide units: U+00E9 alone gives 2, while GetWide has
    // one unit to copy.
    return static_cast<int32_t>(text_.size());
}

// ---- CVariant ---------------------------------------------------------------

CVariant::CVariant(ValueFreeList<CVariant>* pool) : RefCountedImplForMyMemoryPool(pool), type_(0)
{
    std::memset(&payload_, 0, sizeof(payload_));
}

template <class T>
T CVariant::ReadScalar() const
{
    T value;
    // Copies bytes without looking at the kind or converting: after SetInt(-1), GetUInt gives
    // 4294967295, and after SetFloat(1.0f), GetInt gives 1065353216.
    std::memcpy(&value, payload_.bytes, sizeof(T));
    return value;
}

bool PLUGINSDK_CALL CVariant::GetBool()
{
    return payload_.bytes[0] != 0;
}
int32_t PLUGINSDK_CALL CVariant::GetInt()
{
    return ReadScalar<int32_t>();
}
uint32_t PLUGINSDK_CALL CVariant::GetUInt()
{
    return ReadScalar<uint32_t>();
}
float PLUGINSDK_CALL CVariant::GetFloat()
{
    return ReadScalar<float>();
}
double PLUGINSDK_CALL CVariant::GetDouble()
{
    return ReadScalar<double>();
}

IObject* CVariant::HeldReference(VariantType type)
{
    // A kind that does not match gives null, so scalar bytes are never taken for an object
    // pointer. Otherwise the caller owns the added reference and must release it.
    if (type_ != static_cast<uint8_t>(type))
        return nullptr;
    IObject* held = payload_.reference;
    if (held)
        held->AddRef();
    return held;
}

// Every counted kind derives from IObject alone, so the held IObject pointer
// is the typed pointer too.
IString* PLUGINSDK_CALL CVariant::GetString()
{
    return reinterpret_cast<IString*>(HeldReference(VariantType::String));
}
IVariant* PLUGINSDK_CALL CVariant::GetRefA()
{
    return reinterpret_cast<IVariant*>(HeldReference(VariantType::RefA));
}
IVariantMap* PLUGINSDK_CALL CVariant::GetRefB()
{
    return reinterpret_cast<IVariantMap*>(HeldReference(VariantType::RefB));
}
IObject* PLUGINSDK_CALL CVariant::GetObject()
{
    return HeldReference(VariantType::Object);
}
// Like the scalar getters, reads the payload whatever the kind; it adds no
// reference, so it is safe on any kind.
void* PLUGINSDK_CALL CVariant::GetPointer()
{
    return payload_.pointer;
}

void CVariant::DropHeld()
{
    const VariantType type = static_cast<VariantType>(type_);
    // The kind and the pointer are cleared before Release, because releasing may run code that
    // comes back to this variant, which then finds nothing to release a second time. Kinds outside
    // String to Object, Pointer among them, own nothing.
    type_ = 0;
    if (type >= VariantType::String && type <= VariantType::Object) {
        IObject* held = payload_.reference;
        payload_.reference = nullptr;
        if (held)
            held->Release();
    }
}

template <class T>
void CVariant::StoreScalar(VariantType type, T value)
{
    DropHeld();
    std::memcpy(payload_.bytes, &value, sizeof(T));
    type_ = static_cast<uint8_t>(type);
}

template <class T>
void CVariant::StoreBlock(VariantType type, const T* value, T Payload::*member)
{
    DropHeld();
    // A null pointer stores a zeroed block, and the kind is set all the same. The member pointer
    // picks the union field, whose type must match the value's.
    if (value)
        payload_.*member = *value;
    else
        std::memset(&(payload_.*member), 0, sizeof(T));
    type_ = static_cast<uint8_t>(type);
}

void CVariant::StoreReference(VariantType type, IObject* value)
{
    // Reference first, then drop the old one: storing the object already
    // held must not destroy it on the way.
    if (value)
        value->AddRef();
    DropHeld();
    payload_.reference = value;
    type_ = static_cast<uint8_t>(type);
}

void PLUGINSDK_CALL CVariant::SetBool(bool value)
{
    StoreScalar<unsigned char>(VariantType::Bool, value ? 1 : 0);
}
void PLUGINSDK_CALL CVariant::SetInt(int32_t value)
{
    StoreScalar(VariantType::Int, value);
}
void PLUGINSDK_CALL CVariant::SetUInt(uint32_t value)
{
    StoreScalar(VariantType::UInt, value);
}
void PLUGINSDK_CALL CVariant::SetFloat(float value)
{
    StoreScalar(VariantType::Float, value);
}
void PLUGINSDK_CALL CVariant::SetDouble(double value)
{
    StoreScalar(VariantType::Double, value);
}
void PLUGINSDK_CALL CVariant::SetVec2A(const Vec2A* v)
{
    StoreBlock(VariantType::Vec2A, v, &Payload::vec2a);
}
void PLUGINSDK_CALL CVariant::SetVec3A(const Vec3A* v)
{
    StoreBlock(VariantType::Vec3A, v, &Payload::vec3a);
}
void PLUGINSDK_CALL CVariant::SetVec4A(const Vec4A* v)
{
    StoreBlock(VariantType::Vec4A, v, &Payload::vec4a);
}
void PLUGINSDK_CALL CVariant::SetVec2B(const Vec2B* v)
{
    StoreBlock(VariantType::Vec2B, v, &Payload::vec2b);
}
void PLUGINSDK_CALL CVariant::SetVec3B(const Vec3B* v)
{
    StoreBlock(VariantType::Vec3B, v, &Payload::vec3b);
}
void PLUGINSDK_CALL CVariant::SetVec4B(const Vec4B* v)
{
    StoreBlock(VariantType::Vec4B, v, &Payload::vec4b);
}
void PLUGINSDK_CALL CVariant::SetMat3x3(const Mat3x3* v)
{
    StoreBlock(VariantType::Mat3x3, v, &Payload::mat3x3);
}
void PLUGINSDK_CALL CVariant::SetMat3x4(const Mat3x4* v)
{
    StoreBlock(VariantType::Mat3x4, v, &Payload::mat3x4);
}
void PLUGINSDK_CALL CVariant::SetMat4x4(const Mat4x4* v)
{
    StoreBlock(VariantType::Mat4x4, v, &Payload::mat4x4);
}
void PLUGINSDK_CALL CVariant::SetString(IString* value)
{
    StoreReference(VariantType::String, value);
}
void PLUGINSDK_CALL CVariant::SetRefA(IVariant* value)
{
    StoreReference(VariantType::RefA, value);
}
void PLUGINSDK_CALL CVariant::SetRefB(IVariantMap* value)
{
    StoreReference(VariantType::RefB, value);
}
void PLUGINSDK_CALL CVariant::SetObject(IObject* value)
{
    StoreReference(VariantType::Object, value);
}

void PLUGINSDK_CALL CVariant::SetPointer(void* value)
{
    // No reference is taken on the target, so the caller must keep it alive for as long as the
    // pointer is used.
    DropHeld();
    payload_.pointer = value;
    type_ = static_cast<uint8_t>(VariantType::Pointer);
}

void CVariant::Reset()
{
    DropHeld();
}

// ---- CVariantMap ------------------------------------------------------------

IVariant* CVariantMap::Find(const char* key) const
{
    // Returns the stored pointer without adding a reference; both forms of Get add one before
    // handing it out.
    if (!key)
        return nullptr;
    // Keys come from zero-terminated text, so they hold no zero byte.
    for (size_t i = 0; i < count_; ++i) {
        if (CompareKey(entries_[i].key.c_str(), key) == 0)
            return entries_[i].value;
    }
    return nullptr;
}

void PLUGINSDK_CALL CVariantMap::Get(const char* key, IVariant** out)
{
    if (!out)
        return;
    IVariant* found = Find(key);
    if (found)
        found->AddRef();
    *out = found;
}

void PLUGINSDK_CALL CVariantMap::Get(const char* key, IVariant** out) const
{
    if (!out)
        return;
    *out = nullptr;
    IVariant* found = Find(key);
    if (found) {
        found->AddRef();
        *out = found;
    }
}

void PLUGINSDK_CALL CVariantMap::Set(const char* key, IVariant* value)
{
    if (!key || !value)
        return;
    // Place of the key in byte order among the live entries.
    size_t low = 0, high = count_;
    // Ends with low at the first key not below the new one. For keys a, c, e and the new key d,
    // mid 1 moves low to 2, then mid 2 moves high to 2.
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (CompareKey(entries_[mid].key.c_str(), key) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    if (low < count_ && CompareKey(entries_[low].key.c_str(), key) == 0) {
        IVariant* old = entries_[low].value;
        // The new value gains its reference and takes the slot before the old one is released, so
        // setting the same value again cannot send it back to its pool.
        value->AddRef();
        entries_[low].value = value;
        if (old)
            old->Release();
        return;
    }
    if (count_ == entries_.size())
        entries_.emplace_back();
    // Taken after the vector may have grown, since growth would leave the reference dangling.
    // Assigning into a spare can reuse its key buffer.
    Entry& spare = entries_[count_];
    spare.key.assign(key);
    value->AddRef();
    spare.value = value;
    // Move the new entry from the end of the live range to its place.
    std::rotate(entries_.begin() + static_cast<std::ptrdiff_t>(low),
                entries_.begin() + static_cast<std::ptrdiff_t>(count_),
                entries_.begin() + static_cast<std::ptrdiff_t>(count_ + 1));
    // Raised once the entry is in place: with low at 2 and a count of 3, the rotation turned e, d
    // into d, e.
    ++count_;
}

void CVariantMap::Walk(void* data, VariantMapCallback callback) const
{
    if (!callback)
        return;
    // Indexes, not iterators: a callback may change the map.
    for (size_t i = 0; i < count_; ++i) {
        // A true result ends the walk. The callback gets the map's own pointer with no added
        // reference, so it must add one to keep the value.
        if (callback(entries_[i].key.c_str(), entries_[i].value, data))
            break;
    }
}

void PLUGINSDK_CALL CVariantMap::ForEach(void* data, VariantMapCallback callback)
{
    Walk(data, callback);
}
void PLUGINSDK_CALL CVariantMap::ForEach(void* data, VariantMapCallback callback) const
{
    Walk(data, callback);
}

void CVariantMap::Reset()
{
    // Count first: a released variant may lead back into this map.
    const size_t count = count_;
    count_ = 0;
    for (size_t i = 0; i < count; ++i) {
        IVariant* value = entries_[i].value;
        // The slot becomes a spare that keeps its key buffer, with no pointer left to a value that
        // may be back in its pool.
        entries_[i].value = nullptr;
        if (value)
            value->Release();
    }
}

} // namespace PluginSDK

#pragma pop_macro("GetObject")
