#pragma once
// The one way the module shows a message box. Tests replace the handler so
// that no run ever waits for a dialog nobody can click.

#include <string>

namespace nexil {

enum class MessageIcon { None, Information, Warning, Error };

// Caption and text are UTF-8.
typedef void (*MessageBoxHandler)(const std::string& caption, const std::string& text, MessageIcon icon);

void ShowMessageBox(const std::string& caption, const std::string& text, MessageIcon icon);

// Installs `handler` (null: the system's message box) and returns the one
// it replaces.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

} // namespace nexil
