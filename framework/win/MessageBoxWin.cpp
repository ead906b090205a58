/*
 * Shows a system message box with an OK button, its UTF-8 caption and text converted to UTF-16 and
 * its icon picked by a switch. The box has no owner window, and the call returns only once it is
 * closed.
 */
#include <windows.h>

#include "framework/MessageBox.h"
#include "framework/TextEncoding.h"

namespace nexil {

void ShowSystemMessageBox(const std::string& caption, const std::string& text, MessageIcon icon)
{
    const std::u16string wideCaption = Utf8ToUtf16(caption);
    const std::u16string wideText = Utf8ToUtf16(text);
    UINT type = MB_OK;
    switch (icon) {
    case MessageIcon::None: break;
    case MessageIcon::Information: type |= MB_ICONINFORMATION; break;
    case MessageIcon::Warning: type |= MB_ICONWARNING; break;
    case MessageIcon::Error: type |= MB_ICONERROR; break;
    }
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(wideText.c_str()),
                reinterpret_cast<const wchar_t*>(wideCaption.c_str()), type);
}

} // namespace nexil
