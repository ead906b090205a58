#pragma once
// Root interface of every framework object: a name-based interface query and
// a reference count. The table holds exactly these four slots; there is no
// destructor in it (ObjectImpl adds one after the interface's own slots).

#include "sdk/PluginSDKConfig.h"

namespace PluginSDK {

struct IObject {
    // Slot 0. Adds a reference and stores the object in *out when it answers
    // to `name` (byte comparison, case-sensitive); returns 1, else 0.
    virtual int32_t PLUGINSDK_CALL QueryInterface(const char* name, void** out) = 0;
    // Slot 1.
    virtual const char* PLUGINSDK_CALL GetInterfaceName() = 0;
    // Slot 2. Returns the new count.
    virtual int32_t PLUGINSDK_CALL AddRef() = 0;
    // Slot 3. Returns the new count.
    virtual int32_t PLUGINSDK_CALL Release() = 0;

protected:
    ~IObject() = default;
};

static_assert(sizeof(IObject) == sizeof(void*), "an interface is its table pointer only");

} // namespace PluginSDK
