// Builds without Windows have no dialogs: messages go to standard error.
#include <cstdio>

#include "framework/MessageBox.h"

namespace nexil {

void ShowSystemMessageBox(const std::string& caption, const std::string& text, MessageIcon)
{
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
}

} // namespace nexil
