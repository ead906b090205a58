#pragma once
// The settings window in the game's process: the overlay library's widgets,
// the system's TrueType faces, the device context's anti-aliasing, the
// video presenter's mode, the shell for links and the announcement feed.

#include <memory>
#include <set>
#include <string>

#include "overlay/NexilGui.h"

namespace announce {
class Donate;
}

// UTF-8 names of the TrueType families of the display, without "@" names.
std::set<std::string> EnumerateTrueTypeFaces();

// `feed` may be null (no announcement); it must outlive the window.
std::unique_ptr<NexilGui> CreateNexilGui(PluginSDK::IContext* context, announce::Donate* feed);
