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
        return 0;
    }
}

bool Contains(const std::vector<IEventHandler*>& list, IEventHandler* handler)
{
    return std::find(list.begin(), list.end(), handler) != list.end();
}

bool EraseFirst(std::vector<IEventHandler*>& list, IEventHandler* handler, uint32_t& removals)
{
    auto it = std::find(list.begin(), list.end(), handler);
    if (it == list.end())
        return false;
    list.erase(it);
    ++removals;
    return true;
}

}  // namespace

int CContext::NameLess::Compare(const char* a, const char* b)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    while (*x && *x == *y) {
        ++x;
        ++y;
    }
    return static_cast<int>(*x) - static_cast<int>(*y);
}

CContext::CContext()
{
    m_strings.Fill(kPoolFill, [](CString& s) { s.Reserve(CString::kInitialCapacity); });
    m_variants.Fill(kPoolFill, [](CVariant&) {});
    m_maps.Fill(kPoolFill, [](CVariantMap&) {});
}

CContext::~CContext() { Teardown(); }

void CContext::Initialize(const nexil::HostModule& host, std::unique_ptr<nexil::PluginPlatform> platform)
{
    m_platform = std::move(platform);
    m_sections = host.sections;
    m_executablePath = host.executablePath;
    m_gameDirectory = nexil::Utf16ToUtf8(nexil::DirectoryOf(m_executablePath));
    m_services.reset(new ServiceRegistry());
    if (m_platform) {
        m_plugins.ReadPluginList(*m_platform, AssetDirectory());
        m_plugins.LoadPlugins(*m_platform);
    }
}

#if defined(_WIN32)
void CContext::Initialize() { Initialize(nexil::ReadRunningHostModule(), nexil::CreateSystemPluginPlatform()); }
#endif

void CContext::InitPlugins() { m_plugins.InitPlugins(this); }

void CContext::Teardown()
{
    // The registry goes first: a service released here finds no registry.
    std::unique_ptr<ServiceRegistry> services = std::move(m_services);
    if (services) {
        for (auto& entry : *services) {
            IObject* service = entry.second;
            entry.second = nullptr;
            if (service)
                service->Release();
        }
    }
    m_events.clear();
    ++m_eventTableGeneration;
    m_plugins.Teardown(m_platform.get(), this);
}

std::string CContext::AssetDirectory() const { return m_gameDirectory + "\\" + kAssetFolder; }

size_t CContext::HandlerCount(const char* eventName) const
{
    auto it = m_events.find(eventName);
    return it == m_events.end() ? 0 : it->second.size();
}

// ---- values -----------------------------------------------------------------

int32_t PLUGINSDK_CALL CContext::CreateString(IString** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    return Guarded([&] {
        *out = m_strings.Take();
        return 1;
    });
}

int32_t PLUGINSDK_CALL CContext::CreateVariant(IVariant** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    return Guarded([&] {
        *out = m_variants.Take();
        return 1;
    });
}

int32_t PLUGINSDK_CALL CContext::CreateVariantMap(IVariantMap** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    return Guarded([&] {
        *out = m_maps.Take();
        return 1;
    });
}

// ---- services ---------------------------------------------------------------

int32_t PLUGINSDK_CALL CContext::AddService(const char* name, IObject* service)
{
    if (!name || !service || !m_services)
        return 0;
    return Guarded([&] {
        auto inserted = m_services->emplace(std::string(name), service);
        if (!inserted.second)
            return 0;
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
    if (args && type && serviceValue && text) {
        text->SetAnsi(name);
        type->SetString(text);
        serviceValue->SetObject(service);
        args->Set("type", type);
        args->Set("Service", serviceValue);
        SendEvent(nullptr, "ServiceAdd", args);
    }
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
    if (!name || !m_services)
        return 0;
    auto it = m_services->find(name);
    if (it == m_services->end())
        return 0;
    IObject* service = it->second;
    m_services->erase(it);
    if (service)
        service->Release();
    return 1;
}

int32_t PLUGINSDK_CALL CContext::GetService(const char* name, IObject** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    if (!name || !m_services)
        return 0;
    auto it = m_services->find(name);
    if (it == m_services->end() || !it->second)
        return 0;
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
        auto it = m_events.find(eventName);
        if (it == m_events.end())
            it = m_events.emplace(std::string(eventName), HandlerList()).first;
        HandlerList& list = it->second;
        void* owner = handler->GetOwner();
        for (IEventHandler* present : list) {
            if (present == handler || present->GetOwner() == owner)
                return 0;
        }
        list.push_back(handler);
        return 1;
    });
}

int32_t PLUGINSDK_CALL CContext::RemoveEventHandlerFromAll(IEventHandler* handler)
{
    if (!handler)
        return 0;
    bool removed = false;
    for (auto& entry : m_events)
        removed = EraseFirst(entry.second, handler, m_removals) || removed;
    return removed ? 1 : 0;
}

int32_t PLUGINSDK_CALL CContext::RemoveEventHandlerFromEvent(const char* eventName, IEventHandler* handler)
{
    if (!eventName || !handler)
        return 0;
    auto it = m_events.find(eventName);
    if (it == m_events.end())
        return 0;
    return EraseFirst(it->second, handler, m_removals) ? 1 : 0;
}

void CContext::SetCurrentSender(IObject* sender)
{
    // One field, not a stack: an inner dispatch replaces the outer sender.
    // The replaced sender's reference is given back so that none leaks.
    if (sender)
        sender->AddRef();
    IObject* previous = m_currentSender;
    m_currentSender = sender;
    if (previous)
        previous->Release();
}

int32_t PLUGINSDK_CALL CContext::SendEvent(IObject* sender, const char* eventName, IVariantMap* args)
{
    SetCurrentSender(sender);
    auto it = eventName ? m_events.find(eventName) : m_events.end();
    if (it != m_events.end() && !it->second.empty()) {
        try {
            if (m_dispatchDepth == m_snapshots.size())
                m_snapshots.emplace_back();
            // The list as it stood when the dispatch began: handlers added
            // meanwhile wait for the next dispatch.
            HandlerList& snapshot = m_snapshots[m_dispatchDepth];
            snapshot.assign(it->second.begin(), it->second.end());
            ++m_dispatchDepth;
            const uint32_t generation = m_eventTableGeneration;
            const uint32_t removals = m_removals;
            for (size_t i = 0; i < snapshot.size(); ++i) {
                if (generation != m_eventTableGeneration)
                    break;
                IEventHandler* handler = snapshot[i];
                // A handler removed meanwhile may be destroyed already.
                if (removals != m_removals && !Contains(it->second, handler))
                    continue;
                try {
                    handler->HandleEvent(eventName, args);
                } catch (...) {
                    // A component's fault stays in its own handler.
                }
            }
            --m_dispatchDepth;
        } catch (...) {
            // Only the first snapshot at a new nesting depth can fail (out of
            // memory); the event is then not delivered.
        }
    }
    SetCurrentSender(nullptr);
    return 1;
}

IObject* PLUGINSDK_CALL CContext::GetEventSender()
{
    if (m_currentSender)
        m_currentSender->AddRef();
    return m_currentSender;
}

// ---- host queries -----------------------------------------------------------

int32_t CContext::HandOutText(const std::string& text, IString** out)
{
    if (!out)
        return 0;
    return Guarded([&] {
        CString* value = m_strings.Take();
        value->SetUtf8(text.c_str());
        *out = value;
        return 1;
    });
}

int32_t PLUGINSDK_CALL CContext::GetPluginDirectory(IString** out)
{
    return Guarded([&] { return HandOutText(AssetDirectory() + "\\" + kPluginFolder, out); });
}

int32_t PLUGINSDK_CALL CContext::GetAssetDirectory(IString** out)
{
    return Guarded([&] { return HandOutText(AssetDirectory(), out); });
}

int32_t PLUGINSDK_CALL CContext::GetGameDirectory(IString** out) { return HandOutText(m_gameDirectory, out); }

int32_t PLUGINSDK_CALL CContext::EnumPlugins(PluginEnumCallback callback, void* data)
{
    if (!callback)
        return 0;
    return Guarded([&] {
        const std::vector<nexil::PluginRecord>& records = m_plugins.Records();
        // Indexes: a callback cannot change the list, but stays cheap to guard.
        for (size_t i = 0; i < records.size(); ++i) {
            if (!records[i].loaded)
                continue;
            CString* displayName = m_strings.Take();
            CString* entry = m_strings.Take();
            displayName->SetUtf8(records[i].displayName.c_str());
            entry->SetUtf8(records[i].entry.c_str());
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
    if (address)
        *address = nullptr;
    if (size)
        *size = 0;
    if (!name)
        return 0;
    for (const nexil::HostSection& section : m_sections) {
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

}  // namespace PluginSDK
