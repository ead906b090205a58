#pragma once
// Pooled implementations of the framework values: CString, CVariant and
// CVariantMap. A value whose last reference is released is reset and goes
// back to the free list it came from instead of being destroyed; the free
// list (owned by the context) destroys its values when it goes.

#include <memory>
#include <string>
#include <vector>

#include "sdk/IValues.h"

#pragma push_macro("GetObject")
#undef GetObject

namespace PluginSDK {

// Plain byte order of two zero-terminated keys (variant-map keys, service
// and event names).
int CompareKey(const char* a, const char* b);

template <class C>
class ValueFreeList;

// The first four operations of every value and the return to its pool.
// Counts are plain: values are used from one thread at a time.
template <class I, class C>
class RefCountedImplForMyMemoryPool : public I {
public:
    int32_t PLUGINSDK_CALL QueryInterface(const char* name, void** out) override;
    const char* PLUGINSDK_CALL GetInterfaceName() override { return C::kInterfaceName; }
    int32_t PLUGINSDK_CALL AddRef() override { return ++refCount_; }
    int32_t PLUGINSDK_CALL Release() override;

    int32_t RefCount() const { return refCount_; }

protected:
    explicit RefCountedImplForMyMemoryPool(ValueFreeList<C>* pool) : refCount_(0), pool_(pool) {}

private:
    friend class ValueFreeList<C>;

    int32_t refCount_;
    ValueFreeList<C>* pool_;
};

class CString final : public RefCountedImplForMyMemoryPool<IString, CString> {
public:
    static constexpr const char* kInterfaceName = "IString";
    static constexpr size_t kInitialCapacity = 300;

    explicit CString(ValueFreeList<CString>* pool) : RefCountedImplForMyMemoryPool(pool) {}
    ~CString() override {}

    void PLUGINSDK_CALL SetAnsi(const char* text) override;
    void PLUGINSDK_CALL SetWide(const WideChar* text) override;
    void PLUGINSDK_CALL SetUtf8(const char* text) override;
    int32_t PLUGINSDK_CALL GetAnsi(char* buffer, int32_t size) override;
    int32_t PLUGINSDK_CALL GetWide(WideChar* buffer, int32_t size) override;
    int32_t PLUGINSDK_CALL GetUtf8(char* buffer, int32_t size) override;
    int32_t PLUGINSDK_CALL GetLength() override;

    const std::string& Text() const { return text_; }
    void Reserve(size_t bytes) { text_.reserve(bytes); }
    void Reset() { text_.clear(); }

private:
    std::string text_;
};

class CVariant final : public RefCountedImplForMyMemoryPool<IVariant, CVariant> {
public:
    static constexpr const char* kInterfaceName = "IVariant";
    static constexpr size_t kPayloadSize = 64;

    explicit CVariant(ValueFreeList<CVariant>* pool);
    // Leaves held references alone: values outlive none of their context,
    // and the context destroys all of them at once.
    ~CVariant() override {}

    VariantType PLUGINSDK_CALL GetType() override { return static_cast<VariantType>(type_); }

    bool PLUGINSDK_CALL GetBool() override;
    int32_t PLUGINSDK_CALL GetInt() override;
    uint32_t PLUGINSDK_CALL GetUInt() override;
    float PLUGINSDK_CALL GetFloat() override;
    double PLUGINSDK_CALL GetDouble() override;
    const Vec2A* PLUGINSDK_CALL GetVec2A() override { return &payload_.vec2a; }
    const Vec3A* PLUGINSDK_CALL GetVec3A() override { return &payload_.vec3a; }
    const Vec4A* PLUGINSDK_CALL GetVec4A() override { return &payload_.vec4a; }
    const Vec2B* PLUGINSDK_CALL GetVec2B() override { return &payload_.vec2b; }
    const Vec3B* PLUGINSDK_CALL GetVec3B() override { return &payload_.vec3b; }
    const Vec4B* PLUGINSDK_CALL GetVec4B() override { return &payload_.vec4b; }
    const Mat3x3* PLUGINSDK_CALL GetMat3x3() override { return &payload_.mat3x3; }
    const Mat3x4* PLUGINSDK_CALL GetMat3x4() override { return &payload_.mat3x4; }
    const Mat4x4* PLUGINSDK_CALL GetMat4x4() override { return &payload_.mat4x4; }
    IString* PLUGINSDK_CALL GetString() override;
    IVariant* PLUGINSDK_CALL GetRefA() override;
    IVariantMap* PLUGINSDK_CALL GetRefB() override;
    IObject* PLUGINSDK_CALL GetObject() override;
    void* PLUGINSDK_CALL GetPointer() override;

    void PLUGINSDK_CALL SetBool(bool value) override;
    void PLUGINSDK_CALL SetInt(int32_t value) override;
    void PLUGINSDK_CALL SetUInt(uint32_t value) override;
    void PLUGINSDK_CALL SetFloat(float value) override;
    void PLUGINSDK_CALL SetDouble(double value) override;
    void PLUGINSDK_CALL SetVec2A(const Vec2A* value) override;
    void PLUGINSDK_CALL SetVec3A(const Vec3A* value) override;
    void PLUGINSDK_CALL SetVec4A(const Vec4A* value) override;
    void PLUGINSDK_CALL SetVec2B(const Vec2B* value) override;
    void PLUGINSDK_CALL SetVec3B(const Vec3B* value) override;
    void PLUGINSDK_CALL SetVec4B(const Vec4B* value) override;
    void PLUGINSDK_CALL SetMat3x3(const Mat3x3* value) override;
    void PLUGINSDK_CALL SetMat3x4(const Mat3x4* value) override;
    void PLUGINSDK_CALL SetMat4x4(const Mat4x4* value) override;
    void PLUGINSDK_CALL SetString(IString* value) override;
    void PLUGINSDK_CALL SetRefA(IVariant* value) override;
    void PLUGINSDK_CALL SetRefB(IVariantMap* value) override;
    void PLUGINSDK_CALL SetObject(IObject* value) override;
    void PLUGINSDK_CALL SetPointer(void* value) override;

    void Reset();

private:
    union Payload {
        unsigned char bytes[kPayloadSize];
        Vec2A vec2a;
        Vec3A vec3a;
        Vec4A vec4a;
        Vec2B vec2b;
        Vec3B vec3b;
        Vec4B vec4b;
        Mat3x3 mat3x3;
        Mat3x4 mat3x4;
        Mat4x4 mat4x4;
        IObject* reference; // kinds 15-18, all IObject-derived
        void* pointer;      // kind 19
    };
    static_assert(sizeof(Payload) == kPayloadSize, "the payload area is 64 bytes");

    template <class T>
    T ReadScalar() const;
    template <class T>
    void StoreScalar(VariantType type, T value);
    template <class T>
    void StoreBlock(VariantType type, const T* value, T Payload::*member);
    void StoreReference(VariantType type, IObject* value);
    IObject* HeldReference(VariantType type);
    void DropHeld();

    Payload payload_;
    uint8_t type_;
};

class CVariantMap final : public RefCountedImplForMyMemoryPool<IVariantMap, CVariantMap> {
public:
    static constexpr const char* kInterfaceName = "IVariantMap";

    explicit CVariantMap(ValueFreeList<CVariantMap>* pool) : RefCountedImplForMyMemoryPool(pool) {}
    ~CVariantMap() override {}

    void PLUGINSDK_CALL Get(const char* key, IVariant** out) override;
    void PLUGINSDK_CALL Get(const char* key, IVariant** out) const override;
    int32_t PLUGINSDK_CALL GetCount() override { return static_cast<int32_t>(count_); }
    void PLUGINSDK_CALL Set(const char* key, IVariant* value) override;
    void PLUGINSDK_CALL ForEach(void* data, VariantMapCallback callback) override;
    void PLUGINSDK_CALL ForEach(void* data, VariantMapCallback callback) const override;

    void Reset();

private:
    // Entries past count_ are spares whose key buffers are reused, so a
    // map rebuilt every frame allocates nothing once warmed up.
    struct Entry {
        std::string key;
        IVariant* value = nullptr;
    };

    IVariant* Find(const char* key) const;
    void Walk(void* data, VariantMapCallback callback) const;

    std::vector<Entry> entries_;
    size_t count_ = 0;
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(CVariant) == 80, "table, count, pool link, 64-byte payload, kind byte");
#endif

// One free list per value class: hands out the most recently returned value
// or makes a new one, and owns every value it ever made.
template <class C>
class ValueFreeList {
public:
    ValueFreeList() = default;
    ValueFreeList(const ValueFreeList&) = delete;
    ValueFreeList& operator=(const ValueFreeList&) = delete;

    // Makes `count` values ahead of use; `prepare` runs on each.
    template <class Prepare>
    void Fill(size_t count, Prepare prepare)
    {
        made_.reserve(made_.size() + count);
        free_.reserve(free_.size() + count);
        for (size_t i = 0; i < count; ++i) {
            made_.emplace_back(new C(this));
            prepare(*made_.back());
            free_.push_back(made_.back().get());
        }
    }

    // A value with a count of 1 and an empty state.
    C* Take()
    {
        C* value;
        if (free_.empty()) {
            made_.emplace_back(new C(this));
            free_.reserve(made_.size());
            value = made_.back().get();
        } else {
            value = free_.back();
            free_.pop_back();
        }
        value->refCount_ = 1;
        return value;
    }

    void Put(C* value) { free_.push_back(value); }

    size_t FreeCount() const { return free_.size(); }
    size_t MadeCount() const { return made_.size(); }

private:
    std::vector<C*> free_;
    std::vector<std::unique_ptr<C>> made_;
};

template <class I, class C>
int32_t PLUGINSDK_CALL RefCountedImplForMyMemoryPool<I, C>::QueryInterface(const char* name, void** out)
{
    if (!out || !name)
        return 0;
    // Values answer only to the common name of counted framework objects.
    static const char kRefCounted[] = "IRefCounted";
    for (size_t i = 0; i < sizeof(kRefCounted); ++i) {
        if (name[i] != kRefCounted[i])
            return 0;
    }
    AddRef();
    *out = static_cast<I*>(this);
    return 1;
}

template <class I, class C>
int32_t PLUGINSDK_CALL RefCountedImplForMyMemoryPool<I, C>::Release()
{
    const int32_t count = --refCount_;
    if (count == 0) {
        static_cast<C*>(this)->Reset();
        pool_->Put(static_cast<C*>(this));
    } else if (count < 0) {
        // Released once too often: it is on the free list already, and
        // pushing it twice would hand it to two owners.
        refCount_ = 0;
    }
    return count;
}

} // namespace PluginSDK

#pragma pop_macro("GetObject")
