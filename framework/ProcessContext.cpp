/*
 * Holds one plain global pointer; it does not own the context, which must outlive its
 * registration.
 */
#include "framework/ProcessContext.h"

namespace nexil {

namespace {

PluginSDK::CContext* g_processContext = nullptr;

} // namespace

void ProcessContext::Set(PluginSDK::CContext* context)
{
    g_processContext = context;
}

PluginSDK::CContext* ProcessContext::Get()
{
    return g_processContext;
}

} // namespace nexil
