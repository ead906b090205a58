// Builds without Windows have no devices and no cursor: the service keeps
// zero states unless given a platform of its own.
#include "input/CInput.h"

CInput::Platform CInput::SystemPlatform()
{
    return Platform{nullptr, nullptr, nullptr};
}
