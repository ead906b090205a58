// DirectDraw on a live device context: the IDirectDraw4 object the game
// makes, per test, on the shared device-context bed.
#pragma once

#include "ddraw/CreateEmulatedDirectDraw.h"
#include "framework/ComPtr.h"
#include "tests/support/DeviceContextBed.h"

namespace testsupport {

class DirectDrawBedTest : public DeviceContextTest {
protected:
    void SetUp() override
    {
        DeviceContextTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ComPtr<IDirectDraw> dd;
        ASSERT_EQ(CreateEmulatedDirectDraw(dd.Receive()), DD_OK);
        ASSERT_EQ(dd->QueryInterface(IID_IDirectDraw4, dd4_.ReceiveVoid()), S_OK);
    }
    // Subclasses release their surfaces first.
    void TearDown() override
    {
        dd4_.Reset();
        DeviceContextTest::TearDown();
    }

    ComPtr<IDirectDraw4> dd4_;
};

} // namespace testsupport
