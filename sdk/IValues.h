#pragma once
// The three reference-counted values exchanged between components and
// plug-ins: strings, variants and ordered variant maps. Values come from the
// context's pool (IContext::CreateString & co.) and go back to it on their
// last Release; nobody creates them with new.
//
// Every value interface starts with the four IObject slots and ends with the
// destructor, which users never call.

#include "sdk/IObject.h"

// <windows.h> maps GetObject to GetObjectA/GetObjectW; the variant's getter
// must keep its own name whatever was included before this header.
#pragma push_macro("GetObject")
#undef GetObject

namespace PluginSDK {

// Kind codes of a variant; the getter of kind k sits in slot 4 + k, its
// setter in slot 23 + k.
enum class VariantType : uint8_t {
    None = 0,
    Bool = 1,
    Int = 2,
    UInt = 3,
    Float = 4,
    Double = 5,
    Vec2A = 6,
    Vec3A = 7,
    Vec4A = 8,
    Vec2B = 9,
    Vec3B = 10,
    Vec4B = 11,
    Mat3x3 = 12,
    Mat3x4 = 13,
    Mat4x4 = 14,
    String = 15,
    RefA = 16,
    RefB = 17,
    Object = 18,
    Pointer = 19,
};

// Block kinds, copied bit for bit. The A vectors and the matrices carry
// floats, the B vectors 32-bit integers.
struct Vec2A {
    float x, y;
};
struct Vec3A {
    float x, y, z;
};
struct Vec4A {
    float x, y, z, w;
};
struct Vec2B {
    int32_t x, y;
};
struct Vec3B {
    int32_t x, y, z;
};
struct Vec4B {
    int32_t x, y, z, w;
};
struct Mat3x3 {
    float m[3][3];
};
struct Mat3x4 {
    float m[3][4];
};
struct Mat4x4 {
    float m[4][4];
};

static_assert(sizeof(Vec2A) == 8 && sizeof(Vec3A) == 12 && sizeof(Vec4A) == 16, "vector blocks");
static_assert(sizeof(Vec2B) == 8 && sizeof(Vec3B) == 12 && sizeof(Vec4B) == 16, "vector blocks");
static_assert(sizeof(Mat3x3) == 36 && sizeof(Mat3x4) == 48 && sizeof(Mat4x4) == 64, "matrix blocks");

struct IString;
struct IVariant;
struct IVariantMap;

// Text held as UTF-8. The copy-out operations write at most size - 1 units
// and no terminating zero: callers clear their buffer first. size >= 1.
struct IString : IObject {
    virtual void PLUGINSDK_CALL SetAnsi(const char* text) = 0;                  // slot 4
    virtual void PLUGINSDK_CALL SetWide(const WideChar* text) = 0;              // slot 5
    virtual void PLUGINSDK_CALL SetUtf8(const char* text) = 0;                  // slot 6
    virtual int32_t PLUGINSDK_CALL GetAnsi(char* buffer, int32_t size) = 0;     // slot 7
    virtual int32_t PLUGINSDK_CALL GetWide(WideChar* buffer, int32_t size) = 0; // slot 8
    virtual int32_t PLUGINSDK_CALL GetUtf8(char* buffer, int32_t size) = 0;     // slot 9
    virtual int32_t PLUGINSDK_CALL GetLength() = 0;                             // slot 10, UTF-8 bytes

protected:
    virtual ~IString() {}
};

// One value of one of twenty kinds. Getters do not check the kind: read
// GetType first. Reference getters (String, RefA, RefB, Object) add a
// reference the caller releases. RefA carries a variant, RefB a variant map.
struct IVariant : IObject {
    virtual VariantType PLUGINSDK_CALL GetType() = 0; // slot 4

    virtual bool PLUGINSDK_CALL GetBool() = 0;            // slot 5
    virtual int32_t PLUGINSDK_CALL GetInt() = 0;          // slot 6
    virtual uint32_t PLUGINSDK_CALL GetUInt() = 0;        // slot 7
    virtual float PLUGINSDK_CALL GetFloat() = 0;          // slot 8
    virtual double PLUGINSDK_CALL GetDouble() = 0;        // slot 9
    virtual const Vec2A* PLUGINSDK_CALL GetVec2A() = 0;   // slot 10
    virtual const Vec3A* PLUGINSDK_CALL GetVec3A() = 0;   // slot 11
    virtual const Vec4A* PLUGINSDK_CALL GetVec4A() = 0;   // slot 12
    virtual const Vec2B* PLUGINSDK_CALL GetVec2B() = 0;   // slot 13
    virtual const Vec3B* PLUGINSDK_CALL GetVec3B() = 0;   // slot 14
    virtual const Vec4B* PLUGINSDK_CALL GetVec4B() = 0;   // slot 15
    virtual const Mat3x3* PLUGINSDK_CALL GetMat3x3() = 0; // slot 16
    virtual const Mat3x4* PLUGINSDK_CALL GetMat3x4() = 0; // slot 17
    virtual const Mat4x4* PLUGINSDK_CALL GetMat4x4() = 0; // slot 18
    virtual IString* PLUGINSDK_CALL GetString() = 0;      // slot 19
    virtual IVariant* PLUGINSDK_CALL GetRefA() = 0;       // slot 20
    virtual IVariantMap* PLUGINSDK_CALL GetRefB() = 0;    // slot 21
    virtual IObject* PLUGINSDK_CALL GetObject() = 0;      // slot 22
    virtual void* PLUGINSDK_CALL GetPointer() = 0;        // slot 23

    virtual void PLUGINSDK_CALL SetBool(bool value) = 0;            // slot 24
    virtual void PLUGINSDK_CALL SetInt(int32_t value) = 0;          // slot 25
    virtual void PLUGINSDK_CALL SetUInt(uint32_t value) = 0;        // slot 26
    virtual void PLUGINSDK_CALL SetFloat(float value) = 0;          // slot 27
    virtual void PLUGINSDK_CALL SetDouble(double value) = 0;        // slot 28
    virtual void PLUGINSDK_CALL SetVec2A(const Vec2A* value) = 0;   // slot 29
    virtual void PLUGINSDK_CALL SetVec3A(const Vec3A* value) = 0;   // slot 30
    virtual void PLUGINSDK_CALL SetVec4A(const Vec4A* value) = 0;   // slot 31
    virtual void PLUGINSDK_CALL SetVec2B(const Vec2B* value) = 0;   // slot 32
    virtual void PLUGINSDK_CALL SetVec3B(const Vec3B* value) = 0;   // slot 33
    virtual void PLUGINSDK_CALL SetVec4B(const Vec4B* value) = 0;   // slot 34
    virtual void PLUGINSDK_CALL SetMat3x3(const Mat3x3* value) = 0; // slot 35
    virtual void PLUGINSDK_CALL SetMat3x4(const Mat3x4* value) = 0; // slot 36
    virtual void PLUGINSDK_CALL SetMat4x4(const Mat4x4* value) = 0; // slot 37
    virtual void PLUGINSDK_CALL SetString(IString* value) = 0;      // slot 38
    virtual void PLUGINSDK_CALL SetRefA(IVariant* value) = 0;       // slot 39
    virtual void PLUGINSDK_CALL SetRefB(IVariantMap* value) = 0;    // slot 40
    virtual void PLUGINSDK_CALL SetObject(IObject* value) = 0;      // slot 41
    virtual void PLUGINSDK_CALL SetPointer(void* value) = 0;        // slot 42

    // Where <windows.h> is included, `GetObject` in the caller's code reads
    // GetObjectA or GetObjectW; both reach the same slot.
    IObject* GetObjectA() { return GetObject(); }
    IObject* GetObjectW() { return GetObject(); }

protected:
    virtual ~IVariant() {}
};

// Called for each map entry in ascending key order; the value is lent. A
// true result ends the walk.
typedef bool(PLUGINSDK_CALL* VariantMapCallback)(const char* key, IVariant* value, void* data);

// Ordered map from UTF-8 keys (plain byte order) to variants; the map holds
// one reference to each variant. Get and ForEach each occupy two adjacent
// slots that behave identically.
struct IVariantMap : IObject {
    // Slots 4 and 5: *out = null, then the variant stored under `key` with a
    // reference added, if any.
    virtual void PLUGINSDK_CALL Get(const char* key, IVariant** out) = 0;
    virtual void PLUGINSDK_CALL Get(const char* key, IVariant** out) const = 0;
    virtual int32_t PLUGINSDK_CALL GetCount() = 0;                         // slot 6
    virtual void PLUGINSDK_CALL Set(const char* key, IVariant* value) = 0; // slot 7
    // Slots 8 and 9.
    virtual void PLUGINSDK_CALL ForEach(void* data, VariantMapCallback callback) = 0;
    virtual void PLUGINSDK_CALL ForEach(void* data, VariantMapCallback callback) const = 0;

protected:
    virtual ~IVariantMap() {}
};

} // namespace PluginSDK

#pragma pop_macro("GetObject")
