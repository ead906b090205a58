#pragma once
// Implementation templates for plug-ins and components: the interlocked
// reference count of every framework object, and the event handler that
// forwards to a component's handler function.

#include <atomic>
#include <cstring>

#include "sdk/IContext.h"

namespace PluginSDK {

// Implements AddRef and Release for an interface I derived from IObject and
// adds the virtual destructor after I's slots. A new object has a count of
// 0: its first holder adds the first reference. QueryInterface and
// GetInterfaceName are left to the concrete class.
template <class I>
class ObjectImpl : public I {
public:
    int32_t PLUGINSDK_CALL AddRef() override { return m_refCount.fetch_add(1) + 1; }

    int32_t PLUGINSDK_CALL Release() override
    {
        const int32_t count = m_refCount.fetch_sub(1) - 1;
        if (count <= 0)
            delete this;
        return count;
    }

    virtual ~ObjectImpl() {}

    ObjectImpl(const ObjectImpl&) = delete;
    ObjectImpl& operator=(const ObjectImpl&) = delete;

protected:
    ObjectImpl() : m_refCount(0) {}

    // Shared answer of QueryInterface: adds a reference and stores `self`.
    int32_t Answer(void* self, void** out)
    {
        if (!out)
            return 0;
        AddRef();
        *out = self;
        return 1;
    }

private:
    std::atomic<int32_t> m_refCount;
};

static_assert(sizeof(std::atomic<int32_t>) == 4, "the count is a plain 32-bit field");

// Turns a component's handler function into an IEventHandler. T is the
// owner's class; the function receives the owner, the event name and the
// argument map (possibly null) and tells events apart by name.
//
// Subscription idiom: create the handler, AddEventHandler once per event,
// SetContext when a call returns 1, keep the handler in a list of counted
// references; destroying it unsubscribes it from every event.
template <class T>
class EventHandlerImpl final : public ObjectImpl<IEventHandler> {
public:
    typedef int32_t(PLUGINSDK_CALL* Function)(T* owner, const char* eventName, IVariantMap* args);

    EventHandlerImpl(T* owner, Function function) : m_context(nullptr), m_owner(owner), m_function(function) {}

    ~EventHandlerImpl() override
    {
        if (m_context)
            m_context->RemoveEventHandler(static_cast<IEventHandler*>(this));
        m_context = nullptr;
        m_owner = nullptr;
        m_function = nullptr;
    }

    int32_t PLUGINSDK_CALL QueryInterface(const char* name, void** out) override
    {
        if (!name || !out)
            return 0;
        if (std::strcmp(name, "IEventHandler") == 0 || std::strcmp(name, "IObject") == 0)
            return Answer(static_cast<IEventHandler*>(this), out);
        return 0;
    }

    const char* PLUGINSDK_CALL GetInterfaceName() override { return "IEventHandler"; }

    int32_t PLUGINSDK_CALL HandleEvent(const char* eventName, IVariantMap* args) override
    {
        return m_function ? m_function(m_owner, eventName, args) : 0;
    }

    void* PLUGINSDK_CALL GetOwner() override { return m_owner; }
    void* PLUGINSDK_CALL GetHandlerFunction() override { return reinterpret_cast<void*>(m_function); }

    // The context the handler is subscribed with; set only after a
    // subscription succeeded, so the destructor removes only what was added.
    void SetContext(IContext* context) { m_context = context; }
    IContext* GetContext() const { return m_context; }

private:
    IContext* m_context;
    T* m_owner;
    Function m_function;
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(ObjectImpl<IObject>) == 8, "table, then the 32-bit count");
static_assert(sizeof(EventHandlerImpl<void>) == 20, "table, count, then context, owner and function");
#endif

} // namespace PluginSDK
