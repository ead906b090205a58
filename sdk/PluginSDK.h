#pragma once
// Everything a plug-in needs: the framework interfaces, the implementation
// templates and the helpers over them.

#include "sdk/IContext.h"
#include "sdk/IObject.h"
#include "sdk/IValues.h"
#include "sdk/ObjectImpl.h"
#include "sdk/PluginHelpers.h"
#include "sdk/PluginSDKConfig.h"
