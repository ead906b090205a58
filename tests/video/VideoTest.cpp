// Video playback on the test bed: the allocator-presenter on its own with a
// notify of ours, then the game's filter graphs through the wrappers with the
// platform's own mixing renderer, clips and splitter, read off the screen.
#include "video/CAllocator.h"
#include "video/DirectShowWrappers.h"

#include "framework/ComPtr.h"
#include "game/VideoMode.h"
#include "host/Screenshot.h"
#include "tests/support/BedTime.h"
#include "tests/support/DeviceContextBed.h"
#include "tests/support/DeviceLossHook.h"

#include <windows.h>
#include <d3d9.h>
#include <dshow.h>
#include <vmr9.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using testsupport::CountOf;
using testsupport::DeviceContextBed;
using testsupport::DeviceContextOptions;
using testsupport::DeviceLossHook;
using video::CAllocator;

// Cuts the path at its last backslash and drops the backslash too: C:\bed\tests.exe gives C:\bed,
// so callers put their own separator in front of what they add.
std::string ExeFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    return folder.substr(0, folder.find_last_of('\\'));
}

// Starts from the program's own folder, not the current directory, because the playback tests move
// the current directory about and still have to find the clips.
std::string MediaFolder()
{
    return ExeFolder() + "\\test_media\\video";
}

// Widens byte by byte with no code page, which is right for ASCII names such as "intro.mv" and
// wrong for anything beyond them.
std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// The reverse of Wide, with the same limit: the low byte of each character is kept. It serves for
// labels in test traces, not for opening files.
std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    for (wchar_t c : text)
        narrow += static_cast<char>(c);
    return narrow;
}

// Writes the global the video code reads its mode from, cut to the buffer's size and terminated.
// The value outlasts a test, so both fixtures set "ratio_window" in SetUp and a test that needs
// another mode sets it afterwards.
void SetVideoMode(const char* name)
{
    std::snprintf(g_videoMode, sizeof(g_videoMode), "%s", name);
}

// Keeps the thread's messages moving while time passes. The test window belongs to this thread,
// and in the playback tests so does a COM apartment whose incoming calls arrive as messages; a
// plain Sleep would hold both up. Even 0 ms makes one round.
void PumpFor(DWORD milliseconds)
{
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 0x20, 32 ms.
    const DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        Sleep(10);
    } while (GetTickCount() - start < milliseconds);
}

// Takes the window's messages while a presented frame reaches the screen:
// longer on a slower bed. (Waits that a clip's own time bounds stay as they
// are: a clip goes on playing in real time whatever the bed.)
void SettleOnScreen(DWORD milliseconds)
{
    PumpFor(testsupport::BedMs(milliseconds));
}

// Waits until `count` says at least `target` (false after `timeout` ms).
template <class Count>
bool WaitFor(Count count, int target, DWORD timeout)
{
    // The count is asked before the clock, so a target already reached succeeds without waiting,
    // and one reached during the last pump still counts even if the time has run out meanwhile.
    const DWORD start = GetTickCount();
    while (count() < target) {
        if (GetTickCount() - start > testsupport::BedMs(timeout))
            return false;
        // Pumping instead of sleeping lets the awaited presents happen. The count is looked at
        // about every 20 ms and may have passed the target by then, so callers may rely on "at
        // least", not on the exact number.
        PumpFor(20);
    }
    return true;
}

// A renderer's side of the allocator: the helper allocates plain surfaces on
// the device, and every call is recorded.
class RecordingNotify final : public IVMRSurfaceAllocatorNotify9 {
public:
    // The device is borrowed without a reference, so that this object does not disturb the device
    // counts the tests compare; it must be gone before the bed stops.
    explicit RecordingNotify(IDirect3DDevice9* device) : device_(device) {}
    ~RecordingNotify() { ReleaseSurfaces(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IVMRSurfaceAllocatorNotify9)) {
            *out = static_cast<IVMRSurfaceAllocatorNotify9*>(this);
            // The reference given out here shows in `references`, where a test can see whether the
            // allocator gives it back.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Does not delete at zero: the object lives on the test's stack, and the count is there to be
    // read. It starts at 1 for the test, so 2 means the allocator holds one and 1 means it has let
    // go.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE AdviseSurfaceAllocator(DWORD_PTR, IVMRSurfaceAllocator9*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetD3DDevice(IDirect3DDevice9* device, HMONITOR) override
    {
        ++setDevice;
        lastDevice = device;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ChangeD3DDevice(IDirect3DDevice9* device, HMONITOR) override
    {
        ++changeDevice;
        lastDevice = device;
        // The test chooses the answer, so one double plays both a renderer that can move to the
        // device and one that cannot.
        return changeResult;
    }
    // Stands in for the renderer's helper: it fills `surfaces` with *count new surfaces and notes
    // the request. The format, pool and flags asked for are recorded but not followed; the
    // surfaces are plain X8R8G8B8 in the default pool whatever the request says, so tests check
    // those fields in `lastInfo`, not on the surfaces.
    HRESULT STDMETHODCALLTYPE AllocateSurfaceHelper(VMR9AllocationInfo* info, DWORD* count,
                                                    IDirect3DSurface9** surfaces) override
    {
        ++allocations;
        lastInfo = *info;
        // Our references to the previous batch go first. If the allocator has released its own by
        // then, the old surfaces die here, which is how a test can tell that a new allocation gave
        // them up.
        ReleaseSurfaces();
        for (DWORD i = 0; i < *count; ++i) {
            IDirect3DSurface9* surface = nullptr;
            if (FAILED(device_->CreateOffscreenPlainSurface(info->dwWidth, info->dwHeight, D3DFMT_X8R8G8B8,
                                                            D3DPOOL_DEFAULT, &surface, nullptr)))
                return E_FAIL;
            surfaces[i] = surface; // the allocator's reference
            // Creation gave one reference, which goes out through the array; this second one is
            // for `made`. A fresh surface therefore counts 2, and 1 once the allocator has let go.
            surface->AddRef();
            made.push_back(surface);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyEvent(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

    void ReleaseSurfaces()
    {
        for (IDirect3DSurface9* s : made)
            s->Release();
        made.clear();
    }

    ULONG references = 1;
    int setDevice = 0;
    int changeDevice = 0;
    int allocations = 0;
    HRESULT changeResult = S_OK;
    // Kept for comparing addresses only; no reference is taken on it.
    IDirect3DDevice9* lastDevice = nullptr;
    VMR9AllocationInfo lastInfo = {};
    std::vector<IDirect3DSurface9*> made; // our references, to watch the allocator's go

private:
    IDirect3DDevice9* device_;
};

// Makes the device say it wants power-of-two textures: its table pointer is
// pointed at a copy whose GetDeviceCaps adds the flag.
class PowerOfTwoCaps {
public:
    // The copy must cover the device's whole table, since every call on the device goes through it
    // while it is in place.
    static constexpr int kSlots = 119;
    // Counting from 0: the three IUnknown operations, TestCooperativeLevel,
    // GetAvailableTextureMem, EvictManagedResources and GetDirect3D come first, which puts
    // GetDeviceCaps at 7.
    static constexpr int kGetDeviceCaps = 7;

    // A COM object begins with the pointer to its table. The table is copied, one entry replaced
    // and the object's pointer swung to the copy, so the device keeps its identity and its other
    // operations. One such object at a time: a second one made on top would take Hook for the
    // original, and Hook would then call itself without end.
    explicit PowerOfTwoCaps(IDirect3DDevice9* device) : device_(device)
    {
        original_ = *reinterpret_cast<void***>(device);
        std::memcpy(table_, original_, sizeof(table_));
        table_[kGetDeviceCaps] = reinterpret_cast<void*>(&Hook);
        // Must be set before the device is pointed at the copy, because Hook calls through it.
        Original() = reinterpret_cast<GetDeviceCapsFn>(original_[kGetDeviceCaps]);
        *reinterpret_cast<void***>(device) = table_;
    }
    // The device points into this object's own table_, so the original pointer has to be back
    // before that memory goes, and while the device still exists.
    ~PowerOfTwoCaps() { *reinterpret_cast<void***>(device_) = original_; }
    // A copy would put the table back a second time when destroyed, while the device still points
    // into the first object.
    PowerOfTwoCaps(const PowerOfTwoCaps&) = delete;
    PowerOfTwoCaps& operator=(const PowerOfTwoCaps&) = delete;

private:
    typedef HRESULT(WINAPI* GetDeviceCapsFn)(IDirect3DDevice9*, D3DCAPS9*);
    // Hook is a static function in a table and has no PowerOfTwoCaps at hand, so the real
    // operation is kept in one place shared by the class.
    static GetDeviceCapsFn& Original()
    {
        static GetDeviceCapsFn original = nullptr;
        return original;
    }
    // A COM method takes its object as the first argument, so a static WINAPI function with the
    // device in front fits the slot exactly.
    static HRESULT WINAPI Hook(IDirect3DDevice9* device, D3DCAPS9* caps)
    {
        // The real answer is fetched first and the flag added to it, leaving the other caps true;
        // after a failure the structure is left alone.
        const HRESULT hr = Original()(device, caps);
        if (SUCCEEDED(hr))
            caps->TextureCaps |= D3DPTEXTURECAPS_POW2;
        return hr;
    }
    IDirect3DDevice9* device_;
    void** original_;
    void* table_[kSlots];
};

// A video window that records where it was placed; everything else is
// refused.
class RecordingVideoWindow final : public IVideoWindow {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Counts without deleting, as the window lives on the test's stack. The wrapper's Release is
    // expected to report this very count.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE SetWindowPosition(LONG l, LONG t, LONG w, LONG h) override
    {
        // The RECT is used as four plain numbers: `right` holds the width and `bottom` the height,
        // not edges.
        placed = {l, t, w, h};
        ++placements;
        // The place is recorded before the chosen result is returned, so a refused call shows its
        // arguments too.
        return result;
    }
// The interface is abstract, so each of its operations needs a body before this class can be
// created. The variadic part carries the parameter types, commas included; they stay unnamed
// because the bodies do not use them.
#define NEXIL_REFUSE(name, ...)                                                                                        \
    HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { return E_NOTIMPL; }
    NEXIL_REFUSE(GetTypeInfoCount, UINT*)
    NEXIL_REFUSE(GetTypeInfo, UINT, LCID, ITypeInfo**)
    NEXIL_REFUSE(GetIDsOfNames, REFIID, LPOLESTR*, UINT, LCID, DISPID*)
    NEXIL_REFUSE(Invoke, DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
    NEXIL_REFUSE(put_Caption, BSTR)
    NEXIL_REFUSE(get_Caption, BSTR*)
    NEXIL_REFUSE(put_WindowStyle, LONG)
    NEXIL_REFUSE(get_WindowStyle, LONG*)
    NEXIL_REFUSE(put_WindowStyleEx, LONG)
    NEXIL_REFUSE(get_WindowStyleEx, LONG*)
    NEXIL_REFUSE(put_AutoShow, LONG)
    NEXIL_REFUSE(get_AutoShow, LONG*)
    NEXIL_REFUSE(put_WindowState, LONG)
    NEXIL_REFUSE(get_WindowState, LONG*)
    NEXIL_REFUSE(put_BackgroundPalette, LONG)
    NEXIL_REFUSE(get_BackgroundPalette, LONG*)
    NEXIL_REFUSE(put_Visible, LONG)
    NEXIL_REFUSE(get_Visible, LONG*)
    NEXIL_REFUSE(put_Left, LONG)
    NEXIL_REFUSE(get_Left, LONG*)
    NEXIL_REFUSE(put_Width, LONG)
    NEXIL_REFUSE(get_Width, LONG*)
    NEXIL_REFUSE(put_Top, LONG)
    NEXIL_REFUSE(get_Top, LONG*)
    NEXIL_REFUSE(put_Height, LONG)
    NEXIL_REFUSE(get_Height, LONG*)
    NEXIL_REFUSE(put_Owner, OAHWND)
    NEXIL_REFUSE(get_Owner, OAHWND*)
    NEXIL_REFUSE(put_MessageDrain, OAHWND)
    NEXIL_REFUSE(get_MessageDrain, OAHWND*)
    NEXIL_REFUSE(get_BorderColor, LONG*)
    NEXIL_REFUSE(put_BorderColor, LONG)
    NEXIL_REFUSE(get_FullScreenMode, LONG*)
    NEXIL_REFUSE(put_FullScreenMode, LONG)
    NEXIL_REFUSE(SetWindowForeground, LONG)
    NEXIL_REFUSE(NotifyOwnerMessage, OAHWND, LONG, LONG_PTR, LONG_PTR)
    NEXIL_REFUSE(GetWindowPosition, LONG*, LONG*, LONG*, LONG*)
    NEXIL_REFUSE(GetMinIdealImageSize, LONG*, LONG*)
    NEXIL_REFUSE(GetMaxIdealImageSize, LONG*, LONG*)
    NEXIL_REFUSE(GetRestorePosition, LONG*, LONG*, LONG*, LONG*)
    NEXIL_REFUSE(HideCursor, LONG)
    NEXIL_REFUSE(IsCursorHidden, LONG*)
#undef NEXIL_REFUSE

    ULONG references = 1;
    int placements = 0;
    HRESULT result = S_OK;
    // Starts at -1 so that a left or top of 0 can only come from a call.
    RECT placed = {-1, -1, -1, -1}; // left, top, width, height
};

// Signed channels, so that the differences taken in Near can go below zero.
struct Colour {
    int r, g, b;
};

const Colour kBlack = {0, 0, 0};
// The clips' bars from left to right.
const Colour kBars[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// Each channel may be off by the tolerance, both ways: for a wanted 255 the value 207 passes and
// 206 does not. Any two of the bar colours and black are 255 apart in at least one channel, so 48
// cannot mistake one for another.
bool Near(const Colour& got, const Colour& want, int tolerance = 48)
{
    return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance;
}

// What the screen shows of a window.
class Screen {
public:
    // Must have succeeded before At is used, which indexes the captured rows directly.
    bool Capture(HWND window) { return host::CaptureWindow(window, &picture_); }
    // Takes x and y from the top-left corner and does not check them; the two checks below drop
    // points outside the picture before calling it.
    Colour At(int x, int y) const
    {
        // Rows hold three bytes a pixel and are padded to a multiple of four: 5 pixels take 15
        // bytes and a stride of 16, while 1920 take 5760 and need no padding. They are stored
        // bottom row first, so y = 0 of a 1080-line picture is read from row 1079.
        const int stride = (picture_.width * 3 + 3) & ~3;
        const std::uint8_t* p = &picture_.rows[static_cast<size_t>((picture_.height - 1 - y) * stride + x * 3)];
        // The bytes lie in the order blue, green, red.
        return {p[2], p[1], p[0]};
    }
    int Width() const { return picture_.width; }
    int Height() const { return picture_.height; }

    // Mismatches of one colour inside `r` and black outside it.
    int CheckArea(const RECT& r, const Colour& colour, std::string* report) const
    {
        int misses = 0;
        // Points off the picture are passed over, so a rectangle that reaches the screen's edge
        // simply has no black to check on that side. Every miss is counted, but only the first
        // eight are described.
        auto expect = [&](int x, int y, const Colour& want) {
            if (x < 0 || y < 0 || x >= Width() || y >= Height())
                return;
            const Colour got = At(x, y);
            if (!Near(got, want) && ++misses <= 8)
                *report += std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(got.r) + "," +
                    std::to_string(got.g) + "," + std::to_string(got.b) + "\n";
        };
        // Nine points, the outer ones two pixels in from the edge. With {240, 0, 1680, 1080} they
        // are x = 242, 960, 1677 and y = 2, 540, 1077; right and bottom are exclusive, so 1677 is
        // two short of the last column, 1679.
        for (int y : {r.top + 2, (r.top + r.bottom) / 2, r.bottom - 3})
            for (int x : {r.left + 2, (r.left + r.right) / 2, r.right - 3})
                expect(x, y, colour);
        for (int x : {r.left + 2, (r.left + r.right) / 2, r.right - 3}) {
            expect(x, r.top - 3, kBlack);
            expect(x, r.bottom + 2, kBlack);
        }
        // The black on either side, two pixels clear of the edge: x = 237 and 1682 for the same
        // rectangle.
        for (int y : {r.top + 2, (r.top + r.bottom) / 2, r.bottom - 3}) {
            expect(r.left - 3, y, kBlack);
            expect(r.right + 2, y, kBlack);
        }
        return misses;
    }

    // Mismatches of the clip's bars inside `r` and of black outside it, with
    // the first few described in *report.
    int CheckVideoAt(const RECT& r, std::string* report) const
    {
        int misses = 0;
        auto expect = [&](int x, int y, const Colour& want, const char* what) {
            if (x < 0 || y < 0 || x >= Width() || y >= Height())
                return;
            const Colour got = At(x, y);
            if (Near(got, want))
                return;
            // Counts every miss but stops describing them after eight, so a wholly wrong picture
            // does not flood the log.
            if (++misses <= 8)
                *report += std::string(what) + " at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                    std::to_string(got.r) + "," + std::to_string(got.g) + "," + std::to_string(got.b) + "\n";
        };
        const int w = r.right - r.left, h = r.bottom - r.top;
        // Four bars of equal width, each probed at 10, 50 and 90 percent of the height: rows 108,
        // 540 and 972 of 1080. Multiplying by the bar number before dividing keeps rounding from
        // adding up from bar to bar.
        for (int bar = 0; bar < 4; ++bar)
            for (int row : {h / 10, h / 2, h * 9 / 10}) {
                // An eighth of the width is half a bar. In {240, 0, 1680, 1080} the width is 1440,
                // so bar 1 is read at 240 + 360 + 180 = 780.
                expect(r.left + w * bar / 4 + w / 8, r.top + row, kBars[bar], "bar");
                // Near the bar's edges too: the picture is where it should be, not shifted.
                expect(r.left + w * bar / 4 + 6, r.top + row, kBars[bar], "bar start");
                // Six pixels short of the bar's last one, matching the probe at its start: bar 1
                // covers 600 to 959 there and is read at 606 and 953. A picture shifted by more
                // than that shows the neighbour's colour.
                expect(r.left + w * (bar + 1) / 4 - 7, r.top + row, kBars[bar], "bar end");
            }
        for (int y : {r.top + 5, (r.top + r.bottom) / 2, r.bottom - 6}) {
            expect(r.left - 3, y, kBlack, "left of the picture");
            expect(r.right + 2, y, kBlack, "right of the picture");
        }
        // These matter for letterboxed clips: with {0, 129, 1920, 951} rows 126 and 953 must be
        // black, while the probes to the left and right fall off the screen.
        for (int x : {r.left + 5, (r.left + r.right) / 2, r.right - 6}) {
            expect(x, r.top - 3, kBlack, "above the picture");
            expect(x, r.bottom + 2, kBlack, "below the picture");
        }
        return misses;
    }

private:
    host::ScreenPicture picture_;
};

// ---------------------------------------------------------------- allocator

class AllocatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeviceContextOptions options;
        options.width = 1920;
        options.height = 1080;
        // Skipping leaves SetUp here, but TearDown still runs; that is why d3d_ starts null and is
        // tested there.
        if (!bed_.Start(options))
            GTEST_SKIP() << bed_.Reason();
        device_ = bed_.Device();
        // Hands over a reference, which TearDown gives back before the bed stops.
        bed_.DeviceContext()->GetDirect3D(&d3d_);
        int32_t width = 0, height = 0;
        bed_.DeviceContext()->GetBackBufferSize(&width, &height);
        // The expected rectangles in these tests are worked out for exactly this back buffer, so
        // another size would make them meaningless.
        ASSERT_EQ(width, 1920);
        ASSERT_EQ(height, 1080);
        SetVideoMode("ratio_window");
    }
    void TearDown() override
    {
        if (d3d_)
            d3d_->Release();
        bed_.Stop();
    }

    // A new allocator with the test's reference.
    CAllocator* Make(HRESULT* result, HWND window)
    {
        // The constructor reports through *result, so there is an object to release even when it
        // failed. Its count is 0 until the AddRef below; the test's matching Release is then the
        // one that ends it.
        CAllocator* a = new CAllocator(result, window, d3d_, device_);
        a->AddRef();
        return a;
    }

    DeviceContextBed bed_;
    IDirect3DDevice9* device_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
};

// Follows the counts through the allocator's life: one device reference from construction, one on
// the renderer from AdviseNotify, and both returned by the last Release, which must answer 0.
TEST_F(AllocatorTest, AnswersBothInterfacesOnOneCountAndHoldsItsObjectsUntilTheLastRelease)
{
    const ULONG deviceBefore = CountOf(device_);
    HRESULT hr = E_FAIL;
    CAllocator* a = Make(&hr, bed_.Window());
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(CountOf(device_), deviceBefore + 1);
    IVMRSurfaceAllocator9* allocator = a;
    IVMRImagePresenter9* presenter = a;
    struct Row {
        const IID* iid;
        HRESULT expected;
        void* answer;
    };
    // All rows are asked through the presenter. IUnknown must nevertheless give the allocator's
    // address, because COM tells objects apart by that pointer and it has to be the same from
    // either interface.
    const Row rows[] = {
        {&IID_IUnknown, S_OK, allocator},
        {&IID_IVMRSurfaceAllocator9, S_OK, allocator},
        {&IID_IVMRImagePresenter9, S_OK, presenter},
        {&IID_IBaseFilter, E_NOINTERFACE, nullptr},
        {&IID_IVMRSurfaceAllocatorNotify9, E_NOINTERFACE, nullptr},
    };
    for (const Row& row : rows) {
        // Starts as a non-null value, so a refused interface passes only if the call itself writes
        // null.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(presenter->QueryInterface(*row.iid, &out), row.expected);
        EXPECT_EQ(out, row.answer);
        EXPECT_EQ(CountOf(allocator), row.answer ? 2u : 1u) << "one count for both interfaces";
        if (row.answer)
            a->Release();
    }
    EXPECT_EQ(allocator->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    RecordingNotify notify(device_);
    EXPECT_EQ(a->AdviseNotify(&notify), S_OK);
    EXPECT_EQ(notify.setDevice, 1);
    EXPECT_EQ(notify.lastDevice, device_);
    EXPECT_EQ(notify.references, 2u);
    // The same renderer advised again is kept, not counted twice.
    EXPECT_EQ(a->AdviseNotify(&notify), S_OK);
    EXPECT_EQ(notify.setDevice, 2);
    EXPECT_EQ(notify.references, 2u);
    EXPECT_EQ(a->StartPresenting(0), S_OK);
    EXPECT_EQ(a->StopPresenting(0), S_OK);

    EXPECT_EQ(a->Release(), 0u);
    EXPECT_EQ(notify.references, 1u);
    EXPECT_EQ(CountOf(device_), deviceBefore);
}

TEST_F(AllocatorTest, RefusesSomethingThatIsNoWindow)
{
    // Starts as success, so the test passes only if the constructor writes the refusal.
    HRESULT hr = S_OK;
    CAllocator* a = Make(&hr, reinterpret_cast<HWND>(0x1234));
    EXPECT_EQ(hr, E_INVALIDARG);
    a->Release();
}

TEST_F(AllocatorTest, AllocatesThroughTheRendererRoundingToPowersOfTwoWhenTheDeviceNeedsThem)
{
    struct Case {
        bool powerOfTwo;
        DWORD width, height;
        DWORD wantWidth, wantHeight;
    };
    // Each side is rounded up by itself: 1000 to 1024, 600 to 1024, 480 to 512, while 512 and 256
    // stay. The height of -480 arrives as the unsigned 4294966816 and must be taken as 480 with or
    // without the rounding.
    const Case cases[] = {
        {true, 1000, 600, 1024, 1024},
        {true, 720, 480, 1024, 512},
        {true, 512, 256, 512, 256},
        {true, 720, static_cast<DWORD>(-480), 1024, 512}, // a top-down picture
        {false, 1000, 600, 1000, 600},
        {false, 720, static_cast<DWORD>(-480), 720, 480},
    };
    HRESULT hr = E_FAIL;
    CAllocator* a = Make(&hr, bed_.Window());
    RecordingNotify notify(device_);
    VMR9AllocationInfo info = {};
    DWORD count = 2;
    // Without a renderer there is nobody to allocate through, so the call must fail instead of
    // reaching for a null notify.
    EXPECT_EQ(a->InitializeDevice(0, &info, &count), E_FAIL) << "no renderer advised yet";
    EXPECT_EQ(a->InitializeDevice(0, &info, nullptr), E_POINTER);
    ASSERT_EQ(a->AdviseNotify(&notify), S_OK);
    for (const Case& c : cases) {
        // Lives for one round of the loop, so the device's own table is back before the next case.
        // For the other cases the pointer is null and the device answers for itself.
        std::unique_ptr<PowerOfTwoCaps> caps(c.powerOfTwo ? new PowerOfTwoCaps(device_) : nullptr);
        info = {};
        info.dwFlags = VMR9AllocFlag_OffscreenSurface;
        info.dwWidth = c.width;
        info.dwHeight = c.height;
        info.Format = D3DFMT_X8R8G8B8;
        info.Pool = D3DPOOL_DEFAULT;
        info.MinBuffers = 2;
        count = 3;
        const int before = notify.allocations;
        EXPECT_EQ(a->InitializeDevice(0, &info, &count), S_OK);
        EXPECT_EQ(notify.allocations, before + 1);
        EXPECT_EQ(notify.lastInfo.dwWidth, c.wantWidth) << c.width << "x" << c.height;
        EXPECT_EQ(notify.lastInfo.dwHeight, c.wantHeight) << c.width << "x" << c.height;
        // The texture flag is added to what the renderer asked for and does not replace it.
        EXPECT_TRUE(notify.lastInfo.dwFlags & VMR9AllocFlag_TextureSurface);
        EXPECT_TRUE(notify.lastInfo.dwFlags & VMR9AllocFlag_OffscreenSurface);
        // The surfaces are handed out by index, with a reference each.
        IDirect3DSurface9* surface = nullptr;
        for (DWORD i = 0; i < count; ++i) {
            ASSERT_EQ(a->GetSurface(0, i, 0, &surface), S_OK) << i;
            EXPECT_EQ(surface, notify.made[i]);
            // The surface counted 3 while handed out; giving that reference back must leave the
            // one in `made` and the allocator's.
            EXPECT_EQ(surface->Release(), 2u) << "ours and the allocator's";
        }
        surface = reinterpret_cast<IDirect3DSurface9*>(1);
        // The last valid index is count - 1, so `count` itself is the first that must be refused.
        EXPECT_EQ(a->GetSurface(0, count, 0, &surface), E_FAIL);
        EXPECT_EQ(a->GetSurface(0, count + 5, 0, &surface), E_FAIL);
        EXPECT_EQ(a->GetSurface(0, 0, 0, nullptr), E_POINTER);
    }
    // A new allocation gives the old surfaces up; the end of playback too.
    IDirect3DSurface9* kept = notify.made[0];
    // This extra reference keeps the surface alive after both other holders have dropped theirs,
    // so the Release below can report 0. A holder that kept its reference would show as 1.
    kept->AddRef();
    ASSERT_EQ(a->InitializeDevice(0, &info, &count), S_OK);
    EXPECT_EQ(kept->Release(), 0u);
    EXPECT_EQ(a->TerminateDevice(0), S_OK);
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(a->GetSurface(0, 0, 0, &surface), E_FAIL);
    for (IDirect3DSurface9* s : notify.made)
        EXPECT_EQ(CountOf(s), 1u) << "only the notify's own reference is left";
    a->Release();
}

// Needs neither a renderer nor surfaces: TerminateDevice has to bind the frame buffer again by
// itself, or the game would go on drawing straight into the back buffer.
TEST_F(AllocatorTest, TheEndOfPlaybackGivesRenderTargetZeroBackToTheFrameBuffer)
{
    HRESULT hr = E_FAIL;
    CAllocator* a = Make(&hr, bed_.Window());
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), S_OK);
    device_->SetRenderTarget(0, backBuffer); // where presented frames leave it
    backBuffer->Release();
    EXPECT_EQ(a->TerminateDevice(0), S_OK);
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device_->GetRenderTarget(0, &target), S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(target), bed_.Resource(bed_.DeviceContext()->GetFrameBufferId()));
    target->Release();
    a->Release();
}

// A red 4:3 picture presented on the 1920x1080 back buffer.
TEST_F(AllocatorTest, PresentsAFrameBoxedByTheVideoModeAndAbsorbsALostDevice)
{
    HRESULT hr = E_FAIL;
    CAllocator* a = Make(&hr, bed_.Window());
    RecordingNotify notify(device_);
    ASSERT_EQ(a->AdviseNotify(&notify), S_OK);
    // Two ways of having no picture: no structure at all, and a structure whose lpSurf is null.
    EXPECT_EQ(a->PresentImage(0, nullptr), E_POINTER);
    VMR9PresentationInfo info = {};
    EXPECT_EQ(a->PresentImage(0, &info), E_POINTER);

    IDirect3DSurface9* picture = nullptr;
    // The surface is 16:9 on purpose of the check while the aspect below says 4:3. The box must
    // follow the aspect field: 1080 * 4 / 3 = 1440 wide, leaving (1920 - 1440) / 2 = 240 on each
    // side. The surface's own shape would fill the screen.
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(160, 90, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &picture, nullptr),
              S_OK);
    ASSERT_EQ(device_->ColorFill(picture, nullptr, D3DCOLOR_XRGB(255, 0, 0)), S_OK);
    info.lpSurf = picture;
    info.szAspectRatio.cx = 4;
    info.szAspectRatio.cy = 3;
    struct Case {
        const char* mode;
        RECT where;
    };
    // The mode's name is matched whatever its case, and a name that is not known fills the screen
    // like "ratio_window".
    const Case cases[] = {{"ratio_original", {240, 0, 1680, 1080}}, {"RATIO_ORIGINAL", {240, 0, 1680, 1080}},
                          {"ratio_window", {0, 0, 1920, 1080}}, {"something else", {0, 0, 1920, 1080}}};
    for (const Case& c : cases) {
        SetVideoMode(c.mode);
        ASSERT_EQ(a->PresentImage(0, &info), S_OK) << c.mode;
        SettleOnScreen(150);
        Screen screen;
        ASSERT_TRUE(screen.Capture(bed_.Window()));
        const RECT& r = c.where;
        std::string report;
        EXPECT_EQ(screen.CheckArea(r, {255, 0, 0}, &report), 0) << c.mode << "\n" << report;
    }

    // Lost, and not yet resettable: the frame is dropped, nothing else.
    {
        DeviceLossHook loss(device_);
        // DEVICELOST means a reset is not possible yet, so moving the renderer now would be
        // pointless; the frame still answers S_OK so that playback goes on.
        loss.Lose(D3DERR_DEVICELOST);
        EXPECT_EQ(a->PresentImage(0, &info), S_OK);
        EXPECT_EQ(notify.changeDevice, 0);
        VMR9AllocationInfo alloc = {};
        alloc.dwFlags = VMR9AllocFlag_OffscreenSurface;
        alloc.dwWidth = 64;
        alloc.dwHeight = 64;
        alloc.Format = D3DFMT_X8R8G8B8;
        alloc.Pool = D3DPOOL_DEFAULT;
        DWORD count = 1;
        // The whole cycle runs for a renderer that moves and for one that fails to. The failure
        // must reach the caller, but the allocator has to park and recover in the same way.
        for (const HRESULT moved : {S_OK, E_OUTOFMEMORY}) {
            SCOPED_TRACE(moved);
            notify.changeResult = moved;
            // A fresh copy for each request, since InitializeDevice takes a pointer it may write
            // through.
            VMR9AllocationInfo asked = alloc;
            ASSERT_EQ(a->InitializeDevice(0, &asked, &count), S_OK);
            EXPECT_EQ(notify.lastInfo.Pool, D3DPOOL_DEFAULT);
            // Both counts are taken just before the loss, so the numbers below are steps within
            // this round and do not depend on the round before.
            const int changes = notify.changeDevice;
            const int presents = loss.presents;
            loss.Lose(D3DERR_DEVICENOTRESET);
            // Resettable: the surfaces go and the renderer is moved; a
            // renderer that cannot move says why.
            EXPECT_EQ(a->PresentImage(0, &info), moved);
            EXPECT_EQ(notify.changeDevice, changes + 1);
            EXPECT_EQ(notify.lastDevice, device_);
            IDirect3DSurface9* surface = nullptr;
            EXPECT_EQ(a->GetSurface(0, 0, 0, &surface), E_FAIL) << "the old surfaces are given up";
            // What it asks for until the reset stays out of video memory,
            // where it would keep the reset from succeeding.
            asked = alloc;
            ASSERT_EQ(a->InitializeDevice(0, &asked, &count), S_OK);
            EXPECT_EQ(notify.lastInfo.Pool, D3DPOOL_SYSTEMMEM);
            EXPECT_FALSE(notify.lastInfo.dwFlags & VMR9AllocFlag_TextureSurface);
            // The one present counted since the loss is the attempt that failed. While parked, a
            // frame is accepted and dropped, and the renderer is not asked to move again.
            EXPECT_EQ(a->PresentImage(0, &info), S_OK) << "still lost";
            EXPECT_EQ(notify.changeDevice, changes + 1);
            EXPECT_EQ(loss.presents, presents + 1) << "frames while parked do not reach the device";
            // The game has reset the device: the renderer moves back into
            // video memory, and frames are shown again.
            loss.lost = false;
            // The first frame after the reset is spent on the move back: ChangeD3DDevice is called
            // once more and its result returned, and nothing is presented. The count of presents
            // rises again only with the next frame, after a new allocation.
            EXPECT_EQ(a->PresentImage(0, &info), moved);
            EXPECT_EQ(notify.changeDevice, changes + 2);
            EXPECT_EQ(loss.presents, presents + 1);
            asked = alloc;
            ASSERT_EQ(a->InitializeDevice(0, &asked, &count), S_OK);
            EXPECT_EQ(notify.lastInfo.Pool, D3DPOOL_DEFAULT);
            EXPECT_TRUE(notify.lastInfo.dwFlags & VMR9AllocFlag_TextureSurface);
            EXPECT_EQ(a->PresentImage(0, &info), S_OK);
            EXPECT_EQ(loss.presents, presents + 2);
            EXPECT_EQ(notify.changeDevice, changes + 2);
        }
    }
    picture->Release();
    a->Release();
}

// ---------------------------------------------------------------- playback

// The game's role: a 1920x1080 back buffer, the graph made and wrapped as the
// CoCreateInstance detour does, the clip rendered and run.
class PlaybackTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 1920;
    static constexpr int kHeight = 1080;

    void SetUp() override
    {
        // SUCCEEDED also takes S_FALSE, the answer when COM is already set up on this thread. The
        // single-threaded apartment is the reason the waits in these tests pump messages.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        DeviceContextOptions options;
        options.width = kWidth;
        options.height = kHeight;
        if (!bed_.Start(options))
            GTEST_SKIP() << bed_.Reason();
        device_ = bed_.Device();
        // The baseline ReleaseGraphAndCheckNothingIsLeft compares with, taken before there is a
        // graph.
        deviceCount_ = CountOf(device_);
        // Clips are opened by relative name, and the splitter module is expected in the current
        // folder, so this choice decides both.
        ASSERT_TRUE(SetCurrentDirectoryA(MediaFolder().c_str()));
        SetVideoMode("ratio_window");
    }
    void TearDown() override
    {
        // The graph goes before the device its renderer draws on and before COM is shut down on
        // this thread.
        graph_.Reset();
        // The platform's renderers load ddraw.dll by name; when that finds the
        // module beside the test, a second copy of the video code starts in
        // this process (without the device context) and its CoCreateInstance
        // detour wraps every later graph. The runner gives this program the
        // platform's DirectDraw.
        HMODULE ddraw = GetModuleHandleA("ddraw.dll");
        // GetModuleHandle neither loads the library nor adds a reference. The export tells the
        // module's ddraw.dll from the platform's, which has no such function.
        EXPECT_FALSE(ddraw && GetProcAddress(ddraw, "RegisterScriptApi")) << "the module was loaded into the test";
        SetCurrentDirectoryA(ExeFolder().c_str());
        bed_.Stop();
        CoUninitialize();
    }

    void MakeGraph()
    {
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   graph_.ReceiveVoid()),
                  S_OK);
        // Borrowed, without a reference: good for as long as the wrapper in graph_ holds the real
        // graph. Tests use it to ask the real graph directly and compare answers.
        real_ = graph_.Get();
        // Swaps the pointer inside graph_ for the wrapper, as the detour does with the game's
        // variable. The wrapper takes over the reference already held, so releasing graph_ once
        // ends both; the cast relies on a ComPtr being just its pointer.
        video::WrapFilterGraphInterface(IID_IGraphBuilder, reinterpret_cast<void**>(&graph_));
        ASSERT_NE(dynamic_cast<video::m_IGraphBuilder*>(graph_.Get()), nullptr);
    }

    std::vector<std::string> FilterNames()
    {
        std::vector<std::string> names;
        ComPtr<IEnumFilters> filters;
        if (FAILED(graph_->EnumFilters(filters.Receive())))
            return names;
        // Next hands out each filter with a reference, which the loop's step gives back after the
        // body is done with it.
        for (IBaseFilter* filter = nullptr; filters->Next(1, &filter, nullptr) == S_OK; filter->Release()) {
            FILTER_INFO info = {};
            filter->QueryFilterInfo(&info);
            char name[128] = {};
            WideCharToMultiByte(CP_UTF8, 0, info.achName, -1, name, sizeof(name), nullptr, nullptr);
            names.push_back(name);
            // QueryFilterInfo adds a reference to the graph it reports. Left unreleased, it would
            // keep the graph's final count from reaching 0.
            if (info.pGraph)
                info.pGraph->Release();
        }
        return names;
    }
    bool HasFilter(const char* name)
    {
        for (const std::string& n : FilterNames())
            if (n == name)
                return true;
        return false;
    }
    std::string Describe()
    {
        std::string all;
        for (const std::string& n : FilterNames())
            all += " [" + n + "]";
        return all;
    }

    // Runs the rendered graph until `loss` counted `frames` presents.
    void RunUntil(DeviceLossHook& loss, int frames)
    {
        ComPtr<IMediaControl> control;
        ASSERT_EQ(graph_->QueryInterface(IID_IMediaControl, control.ReceiveVoid()), S_OK);
        // Run and Pause may answer S_FALSE while the change of state is still under way, so
        // success is tested rather than S_OK.
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        // The hook may have counted presents before this call, so progress is measured from here.
        const int start = loss.presents;
        ASSERT_TRUE(WaitFor([&] { return loss.presents - start; }, frames, 10000))
            << "presents: " << loss.presents - start;
        // Pausing holds one frame on the window, so the capture that follows sees a still picture.
        ASSERT_TRUE(SUCCEEDED(control->Pause()));
        SettleOnScreen(300); // the paused frame settles on the screen
    }

    // Stops and gives the graph up; the renderer, its allocator and their
    // references on the device must go with it.
    void ReleaseGraphAndCheckNothingIsLeft(IBaseFilter* renderer, bool deviceCountKnown = true)
    {
        ComPtr<IMediaControl> control;
        ASSERT_EQ(graph_->QueryInterface(IID_IMediaControl, control.ReceiveVoid()), S_OK);
        control->Stop();
        // The control interface belongs to the graph and must be given back before the graph's
        // last count is read.
        control.Reset();
        EXPECT_EQ(graph_.ResetWithCount(), 0u) << "the graph";
        if (renderer) {
            // The caller passes its own reference, usually by Detach. With the graph gone it must
            // be the last one; a filter that something still holds answers more than 0.
            EXPECT_EQ(renderer->Release(), 0u) << "the renderer";
        }
        if (deviceCountKnown) {
            EXPECT_EQ(CountOf(device_), deviceCount_) << "the device's count: allocator and surfaces gone";
        }
    }

    // A frame of the game's after a clip: filled on the frame buffer, moved to
    // the back buffer and presented; the screen must show it everywhere.
    void ExpectTheGamesFrameOnTheScreen()
    {
        auto* frameBuffer = static_cast<IDirect3DSurface9*>(bed_.Resource(bed_.DeviceContext()->GetFrameBufferId()));
        ASSERT_NE(frameBuffer, nullptr);
        // This colour is more than 48 away, in some channel, from black and from each bar, so a
        // clip frame left on the screen cannot pass for the game's.
        ASSERT_EQ(device_->ColorFill(frameBuffer, nullptr, D3DCOLOR_XRGB(200, 120, 40)), S_OK);
        bed_.DeviceContext()->BlitFrameBuffer(false);
        ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
        SettleOnScreen(200);
        Screen screen;
        ASSERT_TRUE(screen.Capture(bed_.Window()));
        std::string report;
        // The rectangle is the whole screen, so CheckArea reads its nine inner points and passes
        // over the black ones outside.
        const RECT whole = {0, 0, kWidth, kHeight};
        EXPECT_EQ(screen.CheckArea(whole, {200, 120, 40}, &report), 0) << "the game's frame\n" << report;
    }

    DeviceContextBed bed_;
    IDirect3DDevice9* device_ = nullptr;
    ULONG deviceCount_ = 0;
    ComPtr<IGraphBuilder> graph_;
    IGraphBuilder* real_ = nullptr;
};

// Playback of ".mv" clips on the game's device through the renderless
// renderer and our allocator-presenter.
class OnDevice : public PlaybackTest {};

// `where` is the picture's expected place on the 1920x1080 back buffer. A 3:2 clip at full height
// is 1080 * 3 / 2 = 1620 wide, with (1920 - 1620) / 2 = 150 on each side: 150 to 1770.
struct MvCase {
    const char* clip;
    const char* mode;
    RECT where;
};

class OnDeviceClip : public OnDevice, public ::testing::WithParamInterface<MvCase> {};

TEST_P(OnDeviceClip, PlaysThroughTheRenderlessRendererBoxedByTheVideoMode)
{
    const MvCase& c = GetParam();
    SetVideoMode(c.mode);
    MakeGraph();
    EXPECT_EQ(graph_->RenderFile(Wide(c.clip).c_str(), nullptr), S_OK);
    std::printf("%s: graph%s\n", c.clip, Describe().c_str());
    EXPECT_FALSE(HasFilter("AV Splitter")) << "no splitter module in this folder";
    ComPtr<IBaseFilter> renderer;
    // Finding the filter by name proves the on-device route was taken, and the reference it
    // returns is the one whose count is checked at the end.
    ASSERT_EQ(graph_->FindFilterByName(L"Video Mixing Renderer 9", renderer.Receive()), S_OK);
    {
        DeviceLossHook presents(device_);
        RunUntil(presents, 10);
        Screen screen;
        ASSERT_TRUE(screen.Capture(bed_.Window()));
        std::string report;
        EXPECT_EQ(screen.CheckVideoAt(c.where, &report), 0) << report;
        std::printf("%s in %s: %d presents on the game's device\n", c.clip, c.mode, presents.presents);
    }
    // Runs after the block above has ended, so the present hook is off the device before its
    // references are counted.
    ReleaseGraphAndCheckNothingIsLeft(renderer.Detach());
    // Rendering went back to the frame buffer.
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device_->GetRenderTarget(0, &target), S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(target), bed_.Resource(bed_.DeviceContext()->GetFrameBufferId()));
    target->Release();
}

// The clips carry their display aspect (the AVI "vprp" header says 4:3 for
// 720x480), but the platform's AVI splitter offers a VIDEOINFOHEADER, which
// has no aspect, so its renderer reports the frame size as the aspect: the
// 720x480 clip comes out 3:2 and the 640x480 one 4:3.
const MvCase kMvCases[] = {
    {"square.mv", "ratio_original", {240, 0, 1680, 1080}},
    {"intro.mv", "ratio_original", {150, 0, 1770, 1080}},
    {"wide.mv", "ratio_original", {0, 129, 1920, 951}},
    {"wide.mv", "ratio_window", {0, 0, 1920, 1080}},
};
// Matched to kMvCases by position, so a new case needs its name at the same index.
const char* const kMvCaseNames[] = {"SquareOriginal", "IntroOriginal", "WideOriginal", "WideWindow"};

std::string MvCaseName(const ::testing::TestParamInfo<MvCase>& info)
{
    // Test names may hold letters and digits only, so the clip's file name, with its dot, cannot
    // serve.
    return kMvCaseNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(Clips, OnDeviceClip, ::testing::ValuesIn(kMvCases), MvCaseName);

TEST_F(OnDevice, TheGameFoldersSplitterJoinsAnMvGraph)
{
    // The folder with the splitter becomes the current one, so the clip itself is reached through
    // its parent.
    ASSERT_TRUE(SetCurrentDirectoryA((MediaFolder() + "\\with_splitter").c_str()));
    MakeGraph();
    EXPECT_EQ(graph_->RenderFile(L"..\\intro.mv", nullptr), S_OK);
    std::printf("intro.mv with the splitter: graph%s\n", Describe().c_str());
    EXPECT_TRUE(HasFilter("AV Splitter"));
    EXPECT_TRUE(HasFilter("Video Mixing Renderer 9"));
    EXPECT_EQ(graph_.ResetWithCount(), 0u);
}

TEST_F(PlaybackTest, TheVideoWindowIsPlacedOverTheBackBufferWhateverTheGameAsks)
{
    RecordingVideoWindow real; // its one reference goes to the wrapper
    auto* wrapper = new video::m_IVideoWindow(&real);
    // Left, top, width and height, as SetWindowPosition takes them. The three differ widely, yet
    // each must arrive as 0, 0, 1920, 1080.
    const RECT asked[] = {{10, 20, 300, 200}, {0, 0, 0, 0}, {-5, -5, 4000, 4000}};
    for (const RECT& a : asked) {
        // The first request succeeds and the others fail, so a wrapper that answered with a fixed
        // result would be noticed.
        real.result = a.left == 10 ? S_OK : E_UNEXPECTED;
        EXPECT_EQ(wrapper->SetWindowPosition(a.left, a.top, a.right, a.bottom), real.result) << "the real result";
        EXPECT_EQ(real.placed.left, 0);
        EXPECT_EQ(real.placed.top, 0);
        EXPECT_EQ(real.placed.right, kWidth) << "width";
        EXPECT_EQ(real.placed.bottom, kHeight) << "height";
    }
    EXPECT_EQ(real.placements, 3);
    // Without the game's device the game's own place stands.
    bed_.Stop();
    // The result is still the failure set by the loop's last round; what changes is that the
    // numbers now pass through untouched.
    EXPECT_EQ(wrapper->SetWindowPosition(10, 20, 300, 200), real.result);
    EXPECT_EQ(real.placed.left, 10);
    EXPECT_EQ(real.placed.top, 20);
    EXPECT_EQ(real.placed.right, 300);
    EXPECT_EQ(real.placed.bottom, 200);
    EXPECT_EQ(wrapper->Release(), 0u) << "counted at the real window";
}

TEST_F(PlaybackTest, OtherNamesAreRenderedThePlatformsWay)
{
    // The on-device route goes by a lower-case ".mv" at the very end of the name: another case, or
    // ".mv" in the middle, leaves the clip to the platform's renderer.
    for (const char* clip : {"intro.MV", "intro.mv.avi", "intro.avi"}) {
        SCOPED_TRACE(clip);
        MakeGraph();
        EXPECT_EQ(graph_->RenderFile(Wide(clip).c_str(), nullptr), S_OK);
        std::printf("%s: graph%s\n", clip, Describe().c_str());
        EXPECT_FALSE(HasFilter("Video Mixing Renderer 9"));
        DeviceLossHook presents(device_);
        ComPtr<IMediaControl> control;
        ASSERT_EQ(graph_->QueryInterface(IID_IMediaControl, control.ReceiveVoid()), S_OK);
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        // Real clip time, so it is not stretched for a slow bed. The point is that frames have had
        // time to appear while the hook counted none.
        PumpFor(700);
        EXPECT_EQ(presents.presents, 0) << "nothing reached the game's device";
        control->Stop();
        control.Reset();
        EXPECT_EQ(graph_.ResetWithCount(), 0u);
    }
}

TEST_F(PlaybackTest, TheGameFoldersSplitterJoinsEveryGraphAndItsAbsenceChangesNothingElse)
{
    struct Case {
        const char* folder;
        const char* clip;
        bool splitter;
    };
    // The first two cases have the splitter module in the current folder; the third is an ordinary
    // folder where the same clip must still render, just without that filter.
    const Case cases[] = {
        {"with_splitter", "..\\intro.mv.avi", true},
        {"with_splitter", "..\\intro.avi", true},
        {".", "intro.mv.avi", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " " + c.clip);
        ASSERT_TRUE(SetCurrentDirectoryA((MediaFolder() + "\\" + c.folder).c_str()));
        MakeGraph();
        EXPECT_EQ(graph_->RenderFile(Wide(c.clip).c_str(), nullptr), S_OK);
        std::printf("%s in %s: graph%s\n", c.clip, c.folder, Describe().c_str());
        EXPECT_EQ(HasFilter("AV Splitter"), c.splitter);
        ComPtr<IBaseFilter> splitter;
        if (c.splitter && SUCCEEDED(graph_->FindFilterByName(L"AV Splitter", splitter.Receive()))) {
            // Measured, not required: whether the platform's graph building used it.
            ComPtr<IEnumPins> pins;
            int connected = 0;
            if (SUCCEEDED(splitter->EnumPins(pins.Receive())))
                for (IPin* pin = nullptr; pins->Next(1, &pin, nullptr) == S_OK; pin->Release()) {
                    IPin* other = nullptr;
                    // ConnectedTo fails on a free pin. On success it returns the other pin with a
                    // reference, which has to go back or the graph would not come down to 0.
                    if (SUCCEEDED(pin->ConnectedTo(&other)) && other) {
                        ++connected;
                        other->Release();
                    }
                }
            std::printf("  AV Splitter: %d connected pins\n", connected);
        }
        // The reference from FindFilterByName goes before the graph does; for the case without a
        // splitter the pointer is empty.
        splitter.Reset();
        EXPECT_EQ(graph_.ResetWithCount(), 0u);
    }
}

// The game plays its clips one after another in one process, on one device;
// between them its own frames are shown.
TEST_F(OnDevice, SeveralClipsOneAfterAnotherOnOneDevice)
{
    SetVideoMode("ratio_original");
    struct Clip {
        const wchar_t* name;
        RECT where;
    };
    // The narrow clip comes again after the wide one, so a box or a surface size kept from the
    // clip before would show. The game's coloured frame in between also means each clip must paint
    // its own black borders.
    const Clip clips[] = {
        {L"square.mv", {240, 0, 1680, 1080}},
        {L"wide.mv", {0, 129, 1920, 951}},
        {L"square.mv", {240, 0, 1680, 1080}},
    };
    for (const Clip& clip : clips) {
        SCOPED_TRACE(Narrow(clip.name));
        MakeGraph();
        ASSERT_EQ(graph_->RenderFile(clip.name, nullptr), S_OK);
        ComPtr<IBaseFilter> renderer;
        ASSERT_EQ(graph_->FindFilterByName(L"Video Mixing Renderer 9", renderer.Receive()), S_OK);
        {
            DeviceLossHook presents(device_);
            RunUntil(presents, 10);
            Screen screen;
            ASSERT_TRUE(screen.Capture(bed_.Window()));
            std::string report;
            EXPECT_EQ(screen.CheckVideoAt(clip.where, &report), 0) << report;
        }
        ReleaseGraphAndCheckNothingIsLeft(renderer.Detach());
        ExpectTheGamesFrameOnTheScreen();
    }
}

// The game loses its device while a clip plays and resets it while the clip
// goes on: the reset succeeds, the clip is shown again after it, and once it
// is over the game's frames reach the screen through the frame buffer. For
// both kinds of surface the renderer asks for: RGB textures (Cinepak) and
// YUV off-screen surfaces (MJPEG).
class LostDuringClip : public OnDevice, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(LostDuringClip, IsAbsorbedAndPlaybackContinuesAfterTheReset)
{
    {
        // A reset without a clip first: what the device context makes anew
        // after one (the overlay's objects) holds the device too, so the count
        // that must come back after the clip is the one after a reset.
        DeviceLossHook loss(device_);
        loss.Lose(D3DERR_DEVICENOTRESET);
        bed_.DeviceContext()->OnDeviceLost();
        // The device context answers 0 for success.
        ASSERT_EQ(bed_.DeviceContext()->ResetDevice(), 0);
        // Replaces the count taken in SetUp for the rest of this test.
        deviceCount_ = CountOf(device_);
    }
    SetVideoMode("ratio_original");
    MakeGraph();
    ASSERT_EQ(graph_->RenderFile(GetParam(), nullptr), S_OK);
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(graph_->FindFilterByName(L"Video Mixing Renderer 9", renderer.Receive()), S_OK);
    const RECT where = {240, 0, 1680, 1080};
    {
        DeviceLossHook loss(device_);
        ComPtr<IMediaControl> control;
        ComPtr<IMediaEvent> events;
        ASSERT_EQ(graph_->QueryInterface(IID_IMediaControl, control.ReceiveVoid()), S_OK);
        ASSERT_EQ(graph_->QueryInterface(IID_IMediaEvent, events.ReceiveVoid()), S_OK);
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        // Makes sure the clip is really being shown before the device is taken away; otherwise the
        // loss might fall into the start of playback.
        ASSERT_TRUE(WaitFor([&] { return loss.presents; }, 5, 10000));
        loss.Lose(D3DERR_DEVICENOTRESET);
        bed_.DeviceContext()->OnDeviceLost(); // what the game's failed present does
        // Taken after the loss, so the wait below ends at the first present tried on the lost
        // device.
        const int lostAt = loss.presents;
        // A present fails; the renderer moves within that frame's call (the
        // frames after it do not reach the device), so a few frame times on
        // the move is over.
        ASSERT_TRUE(WaitFor([&] { return loss.presents - lostAt; }, 1, 10000));
        PumpFor(400);
        EXPECT_EQ(bed_.DeviceContext()->ResetDevice(), 0) << "the game's reset while the clip plays";
        // Checks the device's own answer beside the context's: surfaces still held in the default
        // pool would make Direct3D refuse the reset.
        EXPECT_EQ(loss.lastResetResult, D3D_OK);
        EXPECT_FALSE(loss.lost);
        const int resetAt = loss.presents;
        // Ten presents counted from the reset show that the renderer came back by itself; nothing
        // here restarts the clip.
        ASSERT_TRUE(WaitFor([&] { return loss.presents - resetAt; }, 10, 10000))
            << "presents after the reset: " << loss.presents - resetAt;
        ASSERT_TRUE(SUCCEEDED(control->Pause()));
        SettleOnScreen(300);
        Screen screen;
        ASSERT_TRUE(screen.Capture(bed_.Window()));
        std::string report;
        EXPECT_EQ(screen.CheckVideoAt(where, &report), 0) << "after the reset\n" << report;
        std::printf("presents: %d before the loss, %d while lost, %d after the reset\n", lostAt,
                    resetAt - lostAt, loss.presents - resetAt);
        OAFilterState state = -1;
        // Waits up to a second for the pause to complete; S_OK means it has. The state starts at
        // -1, which is no filter state, so the next check cannot pass by accident.
        EXPECT_EQ(control->GetState(1000, &state), S_OK);
        EXPECT_EQ(state, State_Paused);
        long code = 0;
        LONG_PTR first = 0, second = 0;
        // With a wait of 0 the loop empties the queue and stops. An abort event would mean the
        // graph gave up on an error during the loss, even if the last picture still looked right.
        // Each event's parameters must be freed after reading.
        while (events->GetEvent(&code, &first, &second, 0) == S_OK) {
            EXPECT_NE(code, EC_ERRORABORT);
            EXPECT_NE(code, EC_ERRORABORTEX);
            events->FreeEventParams(code, first, second);
        }
    }
    ReleaseGraphAndCheckNothingIsLeft(renderer.Detach());
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device_->GetRenderTarget(0, &target), S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(target), bed_.Resource(bed_.DeviceContext()->GetFrameBufferId()));
    target->Release();
    // The game's next frame: drawn on the frame buffer, shown on the whole screen.
    ExpectTheGamesFrameOnTheScreen();
}

// 30 s clips of the same picture: the clip must still play after the reset,
// however long the bed takes for it.
INSTANTIATE_TEST_SUITE_P(Clips, LostDuringClip, ::testing::Values(L"long.mv", L"long_mjpeg.mv"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                             // Follows the order of the values above: index 0 is long.mv, index 1
                             // long_mjpeg.mv.
                             return std::string(info.index == 0 ? "Cinepak" : "Mjpeg");
                         });

TEST_F(PlaybackTest, TheGraphsVideoWindowIsOneWrapperAndEachMediaControlItsOwn)
{
    MakeGraph();
    ASSERT_EQ(graph_->RenderFile(L"intro.mv.avi", nullptr), S_OK);
    IVideoWindow* first = nullptr;
    IVideoWindow* second = nullptr;
    ASSERT_EQ(graph_->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(graph_->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&second)), S_OK);
    // Asking twice must give the same object, so the game can compare the pointers or let go of
    // one and keep using the other.
    EXPECT_EQ(first, second);
    auto* wrapper = dynamic_cast<video::m_IVideoWindow*>(first);
    ASSERT_NE(wrapper, nullptr);
    IVideoWindow* realWindow = nullptr;
    // Asked of the real graph, past the wrapper, to learn which window the wrapper ought to hold.
    ASSERT_EQ(real_->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&realWindow)), S_OK);
    EXPECT_EQ(wrapper->GetReal(), realWindow);
    realWindow->Release();

    second->Release();
    first->Release();

    IMediaControl* controlA = nullptr;
    IMediaControl* controlB = nullptr;
    ASSERT_EQ(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&controlA)), S_OK);
    ASSERT_EQ(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&controlB)), S_OK);
    EXPECT_NE(controlA, controlB);
    EXPECT_NE(dynamic_cast<video::FakeIMediaControl*>(controlA), nullptr);
    EXPECT_NE(dynamic_cast<video::FakeIMediaControl*>(controlB), nullptr);
    void* out = nullptr;
    // Even IUnknown is refused, so the control object leads to no other interface; the graph has
    // to be asked instead.
    EXPECT_EQ(controlA->QueryInterface(IID_IUnknown, &out), E_NOTIMPL);
    EXPECT_EQ(controlA->QueryInterface(IID_IMediaControl, &out), E_NOTIMPL);
    // Counted on the object itself; it forwards to the graph's own.
    EXPECT_EQ(controlA->AddRef(), 2u);
    EXPECT_EQ(controlA->Release(), 1u);
    OAFilterState state = -1;
    EXPECT_EQ(controlA->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    // Paused through one object and seen through the other: the two are separate wrappers, but
    // they drive the same graph.
    EXPECT_TRUE(SUCCEEDED(controlA->Pause()));
    EXPECT_EQ(controlB->GetState(1000, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    EXPECT_EQ(controlB->Stop(), S_OK);
    EXPECT_EQ(controlA->Release(), 0u);
    EXPECT_EQ(controlB->Release(), 0u);

    // Everything else is the graph's own.
    for (const IID* iid : {&IID_IMediaSeeking, &IID_IMediaEventEx, &IID_IBasicVideo, &IID_IBasicAudio}) {
        IUnknown* viaWrapper = nullptr;
        IUnknown* viaReal = nullptr;
        const HRESULT hr = graph_->QueryInterface(*iid, reinterpret_cast<void**>(&viaWrapper));
        EXPECT_EQ(hr, real_->QueryInterface(*iid, reinterpret_cast<void**>(&viaReal)));
        // The same address from both sides shows that these interfaces are handed on without a
        // wrapper.
        EXPECT_EQ(viaWrapper, viaReal);
        if (viaWrapper)
            viaWrapper->Release();
        if (viaReal)
            viaReal->Release();
    }
    // The filter graph interface of a new graph gets its own pass-through wrapper.
    IFilterGraph* filterGraph = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph,
                               reinterpret_cast<void**>(&filterGraph)),
              S_OK);
    void* wrapped = filterGraph;
    video::WrapFilterGraphInterface(IID_IFilterGraph, &wrapped);
    // A void pointer has no type to inspect, so it is first turned back into the interface it was
    // stored as.
    EXPECT_NE(dynamic_cast<video::m_IFilterGraph*>(static_cast<IFilterGraph*>(wrapped)), nullptr);
    void* same = filterGraph;
    // Starts again from the raw pointer; the wrapper already made for that graph must be found and
    // returned.
    video::WrapFilterGraphInterface(IID_IFilterGraph, &same);
    EXPECT_EQ(same, wrapped) << "one wrapper per real graph";
    void* untouched = filterGraph;
    // The interface id decides, not the object: for an id that is no filter graph interface the
    // pointer must come back unchanged.
    video::WrapFilterGraphInterface(IID_IMediaControl, &untouched);
    EXPECT_EQ(untouched, filterGraph);
    // One Release ends it. The wrapper took over the reference from creation, and the second
    // lookup must not have added another.
    EXPECT_EQ(static_cast<IFilterGraph*>(wrapped)->Release(), 0u);
}

} // namespace
