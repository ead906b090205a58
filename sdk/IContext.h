#pragma once
// Event handlers and the context: the value factory, the service registry
// and the event bus shared by every component and plug-in.

#include "sdk/IValues.h"

namespace PluginSDK {

// Receives the events it is subscribed to. The context holds no reference
// to a handler; a handler unsubscribes itself when it is destroyed.
struct IEventHandler : IObject {
    // Slot 4. `args` may be null. The result is passed back but not used.
    virtual int32_t PLUGINSDK_CALL HandleEvent(const char* eventName, IVariantMap* args) = 0;
    // Slot 5. The component on whose behalf the handler runs; the context
    // accepts one subscription per owner and event.
    virtual void* PLUGINSDK_CALL GetOwner() = 0;
    // Slot 6. The function HandleEvent forwards to.
    virtual void* PLUGINSDK_CALL GetHandlerFunction() = 0;
};

// EnumPlugins callback: the plug-in's display name and its plugins.ini
// entry, both lent for the call. A true result ends the walk.
typedef bool(PLUGINSDK_CALL* PluginEnumCallback)(IString* displayName, IString* entry, void* data);

// The context is not reference counted. Operations return 1 or 0.
struct IContext {
    // Slots 0-2. Values come from the pool with a count of 1 and an empty
    // state; the caller owns that reference.
    virtual int32_t PLUGINSDK_CALL CreateString(IString** out) = 0;
    virtual int32_t PLUGINSDK_CALL CreateVariant(IVariant** out) = 0;
    virtual int32_t PLUGINSDK_CALL CreateVariantMap(IVariantMap** out) = 0;

    // Slot 3. Registers `service` under `name` (one reference kept) and
    // raises "ServiceAdd"; 0 when the name is taken.
    virtual int32_t PLUGINSDK_CALL AddService(const char* name, IObject* service) = 0;
    // Slot 4. Drops the registry's reference; 0 when not registered.
    virtual int32_t PLUGINSDK_CALL RemoveService(const char* name) = 0;
    // Slot 5. *out = the service with a reference added, or null.
    virtual int32_t PLUGINSDK_CALL GetService(const char* name, IObject** out) = 0;

    // Slot 6. Appends `handler` to the event's list; 0 when it, or another
    // handler of the same owner, is subscribed already. No reference added.
    virtual int32_t PLUGINSDK_CALL AddEventHandler(const char* eventName, IEventHandler* handler) = 0;
    // Slot 7. Removes the first occurrence of `handler` from every event.
    virtual int32_t PLUGINSDK_CALL RemoveEventHandlerFromAll(IEventHandler* handler) = 0;
    // Slot 8. Removes the first occurrence of `handler` from one event.
    virtual int32_t PLUGINSDK_CALL RemoveEventHandlerFromEvent(const char* eventName, IEventHandler* handler) = 0;

    // Slot 9. Synchronous dispatch to the event's handlers in subscription
    // order. `sender` and `args` may be null.
    virtual int32_t PLUGINSDK_CALL SendEvent(IObject* sender, const char* eventName, IVariantMap* args) = 0;
    // Slot 10. The sender of the event being dispatched, with a reference
    // added, or null.
    virtual IObject* PLUGINSDK_CALL GetEventSender() = 0;

    // Slots 11-13. New UTF-8 strings (count 1, caller releases), single
    // backslashes, no trailing backslash.
    virtual int32_t PLUGINSDK_CALL GetPluginDirectory(IString** out) = 0; // game\nexil_assets\plugins
    virtual int32_t PLUGINSDK_CALL GetAssetDirectory(IString** out) = 0;  // game\nexil_assets
    virtual int32_t PLUGINSDK_CALL GetGameDirectory(IString** out) = 0;   // game

    // Slot 14. Every plug-in that loaded with both entry points, in list order.
    virtual int32_t PLUGINSDK_CALL EnumPlugins(PluginEnumCallback callback, void* data) = 0;
    // Slot 15. Address and raw size of a section of the host executable.
    virtual int32_t PLUGINSDK_CALL GetModuleSection(const char* name, void** address, uint32_t* size) = 0;

    // The two removals share one name for callers. They are distinct slots
    // with distinct names because compilers disagree on where overloaded
    // virtual functions land in the table.
    int32_t RemoveEventHandler(IEventHandler* handler) { return RemoveEventHandlerFromAll(handler); }
    int32_t RemoveEventHandler(const char* eventName, IEventHandler* handler)
    {
        return RemoveEventHandlerFromEvent(eventName, handler);
    }

protected:
    ~IContext() = default;
};

static_assert(sizeof(IContext) == sizeof(void*), "an interface is its table pointer only");

// Entry points a plug-in library exports, undecorated, with the callee-cleans
// convention. InitPlugin stores the plug-in's display name (UTF-8) in `name`.
typedef void(PLUGINSDK_CALL* InitPluginFunction)(IContext* context, IString* name);
typedef void(PLUGINSDK_CALL* UninitPluginFunction)(IContext* context);

} // namespace PluginSDK
