// The process's one framework context. Start-up sets it once the bootstrap
// has built the context (a test sets its own and clears it again); every
// subsystem that needs a service finds it here.
#pragma once

#include "framework/Context.h"
#include "sdk/PluginHelpers.h"

namespace nexil {

class ProcessContext {
public:
    static void Set(PluginSDK::CContext* context);
    // Null until start-up has built the context, and in a process where it
    // never runs.
    static PluginSDK::CContext* Get();

    // The service registered under `serviceName` asked for `interfaceName`
    // (the service name when none is given), reference added; null without
    // a context, without such a service, or when it does not answer.
    template <class I>
    static PluginSDK::RefPtr<I> FindService(const char* serviceName, const char* interfaceName = nullptr)
    {
        return PluginSDK::GetServiceAs<I>(Get(), serviceName, interfaceName ? interfaceName : serviceName);
    }
};

} // namespace nexil
