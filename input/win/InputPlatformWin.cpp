// The input service on the system: DirectInput 8 devices, the thread's
// focus window and the cursor display counter.
#include "input/CInput.h"

#include <windows.h>
#include <dinput.h>

namespace {

void ReadDeviceState(void* device, uint32_t size, void* buffer)
{
    static_cast<IDirectInputDevice8A*>(device)->GetDeviceState(size, buffer);
}

bool HasFocusWindow()
{
    return GetFocus() != nullptr;
}

int ShowSystemCursor(bool show)
{
    return ShowCursor(show ? TRUE : FALSE);
}

} // namespace

CInput::Platform CInput::SystemPlatform()
{
    return Platform{ReadDeviceState, HasFocusWindow, ShowSystemCursor};
}
