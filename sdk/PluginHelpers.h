#pragma once
// Header-only conveniences over the PluginSDK interfaces: a counted
// reference holder and typed access to strings, variants and maps. They use
// nothing but the interfaces, so plug-ins can use them too.

#include <cstddef>
#include <string>
#include <utility>

#include "sdk/ObjectImpl.h"

#pragma push_macro("GetObject")
#undef GetObject

namespace PluginSDK {

// Holds one counted reference.
template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    // Adds a reference of its own.
    explicit RefPtr(T* object) : m_object(object)
    {
        if (m_object)
            m_object->AddRef();
    }
    RefPtr(const RefPtr& other) : RefPtr(other.m_object) {}
    RefPtr(RefPtr&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    ~RefPtr() { Reset(); }

    RefPtr& operator=(RefPtr other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }

    // Takes over a reference the caller already owns.
    static RefPtr Adopt(T* object)
    {
        RefPtr result;
        result.m_object = object;
        return result;
    }

    void Reset()
    {
        T* object = m_object;
        m_object = nullptr;
        if (object)
            object->Release();
    }

    // For out-parameters that hand over a reference.
    T** Receive()
    {
        Reset();
        return &m_object;
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

inline RefPtr<IString> MakeString(IContext* context, const char* utf8)
{
    RefPtr<IString> result;
    if (context && context->CreateString(result.Receive()) && result && utf8)
        result->SetUtf8(utf8);
    return result;
}

inline std::string ReadUtf8(IString* text)
{
    std::string result;
    if (!text)
        return result;
    const int32_t length = text->GetLength();
    if (length <= 0)
        return result;
    result.assign(static_cast<size_t>(length) + 1, '\0');
    const int32_t copied = text->GetUtf8(&result[0], length + 1);
    result.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    return result;
}

inline RefPtr<IVariant> MapFind(IVariantMap* map, const char* key)
{
    RefPtr<IVariant> result;
    if (map && key)
        map->Get(key, result.Receive());
    return result;
}

// Stores a new variant under `key`, filled by `fill(variant)`.
template <class Fill>
bool MapStore(IContext* context, IVariantMap* map, const char* key, Fill fill)
{
    if (!context || !map || !key)
        return false;
    RefPtr<IVariant> value;
    if (!context->CreateVariant(value.Receive()) || !value)
        return false;
    fill(value.Get());
    map->Set(key, value.Get());
    return true;
}

inline bool MapSetBool(IContext* c, IVariantMap* m, const char* key, bool v)
{
    return MapStore(c, m, key, [v](IVariant* var) { var->SetBool(v); });
}
inline bool MapSetInt(IContext* c, IVariantMap* m, const char* key, int32_t v)
{
    return MapStore(c, m, key, [v](IVariant* var) { var->SetInt(v); });
}
inline bool MapSetUInt(IContext* c, IVariantMap* m, const char* key, uint32_t v)
{
    return MapStore(c, m, key, [v](IVariant* var) { var->SetUInt(v); });
}
inline bool MapSetFloat(IContext* c, IVariantMap* m, const char* key, float v)
{
    return MapStore(c, m, key, [v](IVariant* var) { var->SetFloat(v); });
}
inline bool MapSetObject(IContext* c, IVariantMap* m, const char* key, IObject* v)
{
    return MapStore(c, m, key, [v](IVariant* var) { var->SetObject(v); });
}
inline bool MapSetString(IContext* c, IVariantMap* m, const char* key, const char* utf8)
{
    RefPtr<IString> text = MakeString(c, utf8);
    if (!text)
        return false;
    return MapStore(c, m, key, [&text](IVariant* var) { var->SetString(text.Get()); });
}

// Typed reads: true and *out set only when the key holds that kind.
inline bool MapGetBool(IVariantMap* m, const char* key, bool* out)
{
    RefPtr<IVariant> v = MapFind(m, key);
    if (!v || v->GetType() != VariantType::Bool)
        return false;
    *out = v->GetBool();
    return true;
}
inline bool MapGetInt(IVariantMap* m, const char* key, int32_t* out)
{
    RefPtr<IVariant> v = MapFind(m, key);
    if (!v || v->GetType() != VariantType::Int)
        return false;
    *out = v->GetInt();
    return true;
}
inline bool MapGetUInt(IVariantMap* m, const char* key, uint32_t* out)
{
    RefPtr<IVariant> v = MapFind(m, key);
    if (!v || v->GetType() != VariantType::UInt)
        return false;
    *out = v->GetUInt();
    return true;
}
inline bool MapGetFloat(IVariantMap* m, const char* key, float* out)
{
    RefPtr<IVariant> v = MapFind(m, key);
    if (!v || v->GetType() != VariantType::Float)
        return false;
    *out = v->GetFloat();
    return true;
}
inline bool MapGetString(IVariantMap* m, const char* key, std::string* out)
{
    RefPtr<IVariant> v = MapFind(m, key);
    if (!v || v->GetType() != VariantType::String)
        return false;
    RefPtr<IString> text = RefPtr<IString>::Adopt(v->GetString());
    *out = ReadUtf8(text.Get());
    return true;
}
// The object with a reference added (held by the result), or empty.
inline RefPtr<IObject> MapGetObject(IVariantMap* m, const char* key)
{
    RefPtr<IVariant> v = MapFind(m, key);
    if (!v || v->GetType() != VariantType::Object)
        return RefPtr<IObject>();
    return RefPtr<IObject>::Adopt(v->GetObject());
}

// Asks `object` for the interface `name`; the result holds the reference.
template <class I>
RefPtr<I> QueryAs(IObject* object, const char* name)
{
    void* out = nullptr;
    if (!object || !object->QueryInterface(name, &out))
        return RefPtr<I>();
    return RefPtr<I>::Adopt(static_cast<I*>(out));
}

// Looks a service up and asks it for the interface `name`.
template <class I>
RefPtr<I> GetServiceAs(IContext* context, const char* serviceName, const char* interfaceName)
{
    RefPtr<IObject> service;
    if (!context || !context->GetService(serviceName, service.Receive()))
        return RefPtr<I>();
    return QueryAs<I>(service.Get(), interfaceName);
}

// Subscribes `handler` to `eventName` following the idiom above.
template <class T>
bool Subscribe(IContext* context, EventHandlerImpl<T>* handler, const char* eventName)
{
    if (!context || !handler || !context->AddEventHandler(eventName, handler))
        return false;
    handler->SetContext(context);
    return true;
}

} // namespace PluginSDK

#pragma pop_macro("GetObject")
