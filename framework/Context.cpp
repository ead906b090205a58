/*
 * Implements the context object that plugins talk to: it hands out pooled strings, variants and
 * maps, keeps named services, dispatches named events and answers questions about the host
 * program. Initialize comes first, since it creates the service registry and loads the plugins;
 * InitPlugins then passes them this context, and Teardown undoes it all. Adding a service also
 * sends a ServiceAdd event through the same dispatch that plugins use. Services are held by
 * counted reference, event handlers by bare pointer. Handlers may add or remove handlers, send
 * further events or tear the context down during a dispatch, and two counters let the running loop
 * notice.
 */
#include "framework/Context.h"

#include <algorithm>
#include <cstring>

#include "framework/TextEncoding.h"

namespace PluginSDK {
namespace {

const char kAssetFolder[] = "nexil_assets";
const char kPluginFolder[] = "plugins";

// Runs `body`; an exception (out of memory) becomes the failure result, so
// none crosses the interface.
template <class Body>
int32_t Guarded(Body body)
{
    try {
        return body();
    } catch (...) {
        // Anything the body wrote before the throw stays written. The Create calls null their
        // out-parameter before entering, so a failed one leaves null there.
        return 0;
    }
}

// Compares pointers only and never dereferences the handler, so it can be asked about one that has
// already been destroyed.
bool Contains(const std::vector<IEventHandler*>& list, IEventHandler* handler)
{
    return std::find(list.begin(), list.end(), handler) != list.end();
}

// Removing one occurrence is enough, because AddEventHandler refuses duplicates within a list.
// Every single removal has to go through here: a running SendEvent rechecks its handlers only when
// the counter has moved.
bool EraseFirst(std::vector<IEventHandler*>& list, IEventHandler* handler, uint32_t& removals)
{
    auto it = std::find(list.begin(), list.end(), handler);
    if (it == list.end())
        return false;
    list.erase(it);
    ++removals;
    return true;
}

} // namespace

CContext::CContext()
{
    strings_.Fill(kPoolFill, [](CString& s) { s.Reserve(CString::kInitialCapacity); });
    variants_.Fill(kPoolFill, [](CVariant&) {});
    maps_.Fill(kPoolFill, [](CVariantMap&) {});
}

CContext::~CContext()
{
    // Harmless to the registry and event table if Teardown already ran, as both are empty by then,
    // but plugins_ is torn down a second time.
    Teardown();
}

void CContext::Initialize(const nexil::HostModule& host, std::unique_ptr<nexil::PluginPlatform> platform)
{
    platform_ = std::move(platform);
    sections_ = host.sections;
    executablePath_ = host.executablePath;
    gameDirectory_ = nexil::Utf16ToUtf8(nexil::DirectoryOf(executablePath_));
    // Created before plugins load, since AddService, RemoveService and GetService all return 0
    // without a registry.
    services_.reset(new ServiceRegistry());
    // With no platform, no plugins are read or loaded, but services, events and path queries still
    // work.
    if (platform_) {
        plugins_.ReadPluginList(*platform_, AssetDirectory());
        plugins_.LoadPlugins(*platform_);
    }
}

#if defined(_WIN32)
void CContext::Initialize()
{
    Initialize(nexil::ReadRunningHostModule(), nexil::CreateSystemPluginPlatform());
}
#endif

void CContext::InitPlugins()
{
    // Kept apart from loading: every plugin is loaded in Initialize before the first one receives
    // the context here.
    plugins_.InitPlugins(this);
}

void CContext::Teardown()
{
    // The registry goes first: a service released here finds no registry.
    std::unique_ptr<ServiceRegistry> services = std::move(services_);
    if (services) {
        // The map now lives in a local, so a service whose Release calls RemoveService gets 0
        // instead of erasing an entry under this loop.
        for (auto& entry : *services) {
            IObject* service = entry.second;
            entry.second = nullptr;
            if (service)
                service->Release();
        }
    }
    // Handlers were never referenced, so dropping the pointers is all there is to do.
    events_.clear();
    // Tells any SendEvent still on the stack that its iterator into the table is dead.
    ++eventTableGeneration_;
    // Plugins go last because a service released above may be implemented in one of them.
    plugins_.Teardown(platform_.get(), this);
}

std::string CContext::AssetDirectory() const
{
    // With a game directory of C:\Game this gives C:\Game\nexil_assets.
    return gameDirectory_ + "\\" + kAssetFolder;
}

// ---- values -----------------------------------------------------------------

int32_t PLUGINSDK_CALL CContext::CreateString(IString** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    return Guarded([&] {
        *out = strings_.Take();
        return 1;
    });
}

int32_t PLUGINSDK_CALL CContext::CreateVariant(IVariant** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    return Guarded([&] {
        *out = variants_.Take();
        return 1;
    });
}

int32_t PLUGINSDK_CALL CContext::CreateVariantMap(IVariantMap** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    return Guarded([&] {
        *out = maps_.Take();
        return 1;
    });
}

// ---- services ---------------------------------------------------------------

int32_t PLUGINSDK_CALL CContext::AddService(const char* name, IObject* service)
{
    if (!name || !service || !services_)
        return 0;
    return Guarded([&] {
        // emplace never overwrites: a name already taken returns 0 before the AddRef, leaving the
        // first service and both reference counts as they were.
        auto inserted = services_->emplace(std::string(name), service);
        if (!inserted.second)
            return 0;
        // The registry's own reference is taken before the event, so a handler that removes the
        // service at once releases this one and not the caller's. The entry is already in place,
        // so handlers can also look it up.
        service->AddRef();
        RaiseServiceAdd(name, service);
        return 1;
    });
}

void CContext::RaiseServiceAdd(const char* name, IObject* service)
{
    IVariantMap* args = nullptr;
    IVariant* type = nullptr;
    IVariant* serviceValue = nullptr;
    IString* text = nullptr;
    CreateVariantMap(&args);
    CreateVariant(&type);
    CreateVariant(&serviceValue);
    CreateString(&text);
    // If any value could not be created the event is skipped, yet the service stays registered and
    // AddService still returns 1.
    if (args && type && serviceValue && text) {
        text->SetAnsi(name);
        type->SetString(text);
        serviceValue->SetObject(service);
        args->Set("type", type);
        args->Set("Service", serviceValue);
        SendEvent(nullptr, "ServiceAdd", args);
    }
    // Released one by one because creation may have succeeded for only some of them.
    if (text)
        text->Release();
    if (serviceValue)
        serviceValue->Release();
    if (type)
        type->Release();
    if (args)
        args->Release();
}

int32_t PLUGINSDK_CALL CContext::RemoveService(const char* name)
{
    if (!name || !services_)
        return 0;
    auto it = services_->find(name);
    if (it == services_->end())
        return 0;
    IObject* service = it->second;
    // Erased before the release, so code run by the service's Release no longer finds it under
    // this name.
    services_->erase(it);
    if (service)
        service->Release();
    return 1;
}

int32_t PLUGINSDK_CALL CContext::GetService(const char* name, IObject** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    if (!name || !services_)
        return 0;
    auto it = services_->find(name);
    if (it == services_->end() || !it->second)
        return 0;
    // The caller receives a reference of its own and must release it.
    it->second->AddRef();
    *out = it->second;
    return 1;
}

// ---- events -----------------------------------------------------------------

int32_t PLUGINSDK_CALL CContext::AddEventHandler(const char* eventName, IEventHandler* handler)
{
    if (!eventName || !handler)
        return 0;
    return Guarded([&] {
        auto it = events_.find(eventName);
        if (it == events_.end())
            it = events_.emplace(std::string(eventName), HandlerList()).first;
        HandlerList& list = it->second;
        // One handler per owner and event: if an owner already has handler A on an event, adding
        // its handler B there returns 0. Two handlers that both report a null owner count as the
        // same owner.
        void* owner = handler->GetOwner();
        for (IEventHandler* present : list) {
            if (present == handler || present->GetOwner() == owner)
                return 0;
        }
        // Stored without AddRef, so a handler must be removed before it is destroyed.
        list.push_back(handler);
        return 1;
    });
}

int32_t PLUGINSDK_CALL CContext::RemoveEventHandlerFromAll(IEventHandler* handler)
{
    if (!handler)
        return 0;
    bool removed = false;
    // EraseFirst stands left of the || so that it runs for every event, even after an earlier list
    // has matched.
    for (auto& entry : events_)
        removed = EraseFirst(entry.second, handler, removals_) || removed;
    return removed ? 1 : 0;
}

int32_t PLUGINSDK_CALL CContext::RemoveEventHandlerFromEvent(const char* eventName, IEventHandler* handler)
{
    if (!eventName || !handler)
        return 0;
    auto it = events_.find(eventName);
    if (it == events_.end())
        return 0;
    // An emptied list stays in the table, because a dispatch in progress may still hold an
    // iterator to it.
    return EraseFirst(it->second, handler, removals_) ? 1 : 0;
}

void CContext::SetCurrentSender(IObject* sender)
{
    // One field, not a stack: an inner dispatch replaces the outer sender.
    // The replaced sender's reference is given back so that none leaks.
    if (sender)
        sender->AddRef();
    // The new sender was referenced first, so passing the current sender again cannot destroy it.
    // The field is also updated before the release, in case that release calls back in.
    IObject* previous = currentSender_;
    currentSender_ = sender;
    if (previous)
        previous->Release();
}

int32_t PLUGINSDK_CALL CContext::SendEvent(IObject* sender, const char* eventName, IVariantMap* args)
{
    SetCurrentSender(sender);
    auto it = eventName ? events_.find(eventName) : events_.end();
    if (it != events_.end() && !it->second.empty()) {
        try {
            // Each nesting level has its own snapshot: the outer dispatch uses index 0, and an
            // event sent from one of its handlers uses index 1, appended on first need. The
            // container must keep references valid while it grows, as the outer loop still holds
            // one.
            if (dispatchDepth_ == snapshots_.size())
                snapshots_.emplace_back();
            // The list as it stood when the dispatch began: handlers added
            // meanwhile wait for the next dispatch.
            HandlerList& snapshot = snapshots_[dispatchDepth_];
            snapshot.assign(it->second.begin(), it->second.end());
            // Raised only after the copy succeeded, so a failed copy leaves the depth unchanged.
            ++dispatchDepth_;
            const uint32_t generation = eventTableGeneration_;
            const uint32_t removals = removals_;
            for (size_t i = 0; i < snapshot.size(); ++i) {
                // Has to come before the Contains test, which reads through an iterator that
                // clearing the table invalidates.
                if (generation != eventTableGeneration_)
                    break;
                // With A, B and C in the list and A removing B, the counter differs from then on:
                // B is no longer found and is skipped, while C is found and still called.
                IEventHandler* handler = snapshot[i];
                // A handler removed meanwhile may be destroyed already.
                if (removals != removals_ && !Contains(it->second, handler))
                    continue;
                // Catching here lets the remaining handlers run and guarantees that the depth is
                // lowered again.
                try {
                    handler->HandleEvent(eventName, args);
                } catch (...) {
                    // A component's fault stays in its own handler.
                }
            }
            --dispatchDepth_;
        } catch (...) {
            // Only the first snapshot at a new nesting depth can fail (out of
            // memory); the event is then not delivered.
        }
    }
    // Cleared and not restored, so after a nested send GetEventSender returns null for the rest of
    // the outer dispatch.
    SetCurrentSender(nullptr);
    // Also returned when nobody listens or the name is null; it does not confirm delivery.
    return 1;
}

IObject* PLUGINSDK_CALL CContext::GetEventSender()
{
    // The caller must release the result, which is null when the event was sent without a sender.
    if (currentSender_)
        currentSender_->AddRef();
    return currentSender_;
}

// ---- host queries -----------------------------------------------------------

int32_t CContext::HandOutText(const std::string& text, IString** out)
{
    if (!out)
        return 0;
    return Guarded([&] {
        CString* value = strings_.Take();
        value->SetUtf8(text.c_str());
        *out = value;
        return 1;
    });
}

int32_t PLUGINSDK_CALL CContext::GetPluginDirectory(IString** out)
{
    // The outer guard covers building the path, which can throw before HandOutText is entered.
    return Guarded([&] { return HandOutText(AssetDirectory() + "\\" + kPluginFolder, out); });
}

int32_t PLUGINSDK_CALL CContext::GetAssetDirectory(IString** out)
{
    return Guarded([&] { return HandOutText(AssetDirectory(), out); });
}

int32_t PLUGINSDK_CALL CContext::GetGameDirectory(IString** out)
{
    return HandOutText(gameDirectory_, out);
}

int32_t PLUGINSDK_CALL CContext::EnumPlugins(PluginEnumCallback callback, void* data)
{
    if (!callback)
        return 0;
    return Guarded([&] {
        const std::vector<nexil::PluginRecord>& records = plugins_.Records();
        // Indexes: a callback cannot change the list, but stays cheap to guard.
        for (size_t i = 0; i < records.size(); ++i) {
            if (!records[i].loaded)
                continue;
            CString* displayName = strings_.Take();
            CString* entry = strings_.Take();
            displayName->SetUtf8(records[i].displayName.c_str());
            entry->SetUtf8(records[i].entry.c_str());
            // Both strings are released right after the callback, so one that wants to keep them
            // must add its own references. Returning true ends the enumeration, and the call still
            // reports 1.
            const bool stop = callback(displayName, entry, data);
            entry->Release();
            displayName->Release();
            if (stop)
                break;
        }
        return 1;
    });
}

int32_t PLUGINSDK_CALL CContext::GetModuleSection(const char* name, void** address, uint32_t* size)
{
    // Either out-parameter may be null. Those given are cleared first, so an unknown name leaves a
    // null address and size 0.
    if (address)
        *address = nullptr;
    if (size)
        *size = 0;
    if (!name)
        return 0;
    for (const nexil::HostSection& section : sections_) {
        if (section.name == name) {
            if (address)
                *address = section.address;
            if (size)
                *size = section.size;
            return 1;
        }
    }
    return 0;
}

} // namespace PluginSDK
