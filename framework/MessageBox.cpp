#include "framework/MessageBox.h"

#include <atomic>

namespace nexil {

// Defined per platform: the system dialog on Windows, standard error elsewhere.
void ShowSystemMessageBox(const std::string& caption, const std::string& text, MessageIcon icon);

namespace {
std::atomic<MessageBoxHandler> g_handler{nullptr};
}

void ShowMessageBox(const std::string& caption, const std::string& text, MessageIcon icon)
{
    MessageBoxHandler handler = g_handler.load();
    if (handler)
        handler(caption, text, icon);
    else
        ShowSystemMessageBox(caption, text, icon);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    return g_handler.exchange(handler);
}

} // namespace nexil
