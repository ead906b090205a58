#pragma once
// CContext: the value pool, the service registry, the event bus and the
// host queries every component and plug-in shares. One per process; used
// from the host's thread only.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/HostModule.h"
#include "framework/PluginLoader.h"
#include "framework/Values.h"
#include "sdk/IContext.h"

namespace PluginSDK {

class CContext final : public IContext {
public:
    static constexpr size_t kPoolFill = 20;

    CContext();
    ~CContext();
    CContext(const CContext&) = delete;
    CContext& operator=(const CContext&) = delete;

    // Reads the host's sections and directories, creates the service
    // registry, reads plugins.ini and loads the plug-in libraries.
    void Initialize(const nexil::HostModule& host, std::unique_ptr<nexil::PluginPlatform> platform);
#if defined(_WIN32)
    // The same for the running process and the system's libraries.
    void Initialize();
#endif
    // Called once "ID3D9Context" is registered.
    void InitPlugins();
    // Services released, registry removed, event lists cleared, plug-ins
    // uninitialised and unloaded. The context itself stays usable.
    void Teardown();

    int32_t PLUGINSDK_CALL CreateString(IString** out) override;
    int32_t PLUGINSDK_CALL CreateVariant(IVariant** out) override;
    int32_t PLUGINSDK_CALL CreateVariantMap(IVariantMap** out) override;
    int32_t PLUGINSDK_CALL AddService(const char* name, IObject* service) override;
    int32_t PLUGINSDK_CALL RemoveService(const char* name) override;
    int32_t PLUGINSDK_CALL GetService(const char* name, IObject** out) override;
    int32_t PLUGINSDK_CALL AddEventHandler(const char* eventName, IEventHandler* handler) override;
    int32_t PLUGINSDK_CALL RemoveEventHandlerFromAll(IEventHandler* handler) override;
    int32_t PLUGINSDK_CALL RemoveEventHandlerFromEvent(const char* eventName, IEventHandler* handler) override;
    int32_t PLUGINSDK_CALL SendEvent(IObject* sender, const char* eventName, IVariantMap* args) override;
    IObject* PLUGINSDK_CALL GetEventSender() override;
    int32_t PLUGINSDK_CALL GetPluginDirectory(IString** out) override;
    int32_t PLUGINSDK_CALL GetAssetDirectory(IString** out) override;
    int32_t PLUGINSDK_CALL GetGameDirectory(IString** out) override;
    int32_t PLUGINSDK_CALL EnumPlugins(PluginEnumCallback callback, void* data) override;
    int32_t PLUGINSDK_CALL GetModuleSection(const char* name, void** address, uint32_t* size) override;

    // Inspection for tests and the banner.
    const std::vector<nexil::PluginRecord>& Plugins() const
    {
        return plugins_.Records();
    }
    const std::string& GameDirectory() const
    {
        return gameDirectory_;
    }
    std::string AssetDirectory() const;
    size_t FreeStrings() const
    {
        return strings_.FreeCount();
    }
    size_t FreeVariants() const
    {
        return variants_.FreeCount();
    }
    size_t FreeMaps() const
    {
        return maps_.FreeCount();
    }

private:
    // Plain byte order of names, looked up by zero-terminated text without
    // making a string. Names hold no zero byte.
    struct NameLess {
        typedef void is_transparent;
        bool operator()(const std::string& a, const std::string& b) const
        {
            return CompareKey(a.c_str(), b.c_str()) < 0;
        }
        bool operator()(const std::string& a, const char* b) const { return CompareKey(a.c_str(), b) < 0; }
        bool operator()(const char* a, const std::string& b) const { return CompareKey(a, b.c_str()) < 0; }
    };
    typedef std::vector<IEventHandler*> HandlerList;
    typedef std::map<std::string, HandlerList, NameLess> EventTable;
    typedef std::map<std::string, IObject*, NameLess> ServiceRegistry;

    void RaiseServiceAdd(const char* name, IObject* service);
    int32_t HandOutText(const std::string& text, IString** out);
    void SetCurrentSender(IObject* sender);

    nexil::PluginLoader plugins_;
    EventTable events_;
    IObject* currentSender_ = nullptr;
    std::unique_ptr<ServiceRegistry> services_;
    ValueFreeList<CString> strings_;
    ValueFreeList<CVariant> variants_;
    ValueFreeList<CVariantMap> maps_;
    std::vector<nexil::HostSection> sections_;
    std::string gameDirectory_;
    std::u16string executablePath_;

    std::unique_ptr<nexil::PluginPlatform> platform_;
    // Snapshots of the handler lists being walked, one per nesting level;
    // kept between dispatches so that dispatching allocates nothing.
    std::deque<HandlerList> snapshots_;
    size_t dispatchDepth_ = 0;
    // Bumped whenever the event table loses its lists, so that a walk in
    // progress stops instead of reading freed lists.
    uint32_t eventTableGeneration_ = 0;
    // Counts handler removals, so a dispatch checks the live list only
    // when something was removed while it ran.
    uint32_t removals_ = 0;
};

} // namespace PluginSDK
