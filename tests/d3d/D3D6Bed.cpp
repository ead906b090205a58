/*
 * Builds one window, one framework context and one Direct3D 9 device before the first test runs,
 * and offers a 64 by 64 render target whose pixels tests can read back. SetUp fills the file-level
 * pointers that the static accessors return, so they give null until it has run. A test creates a
 * Target, which also makes it current on the device, draws, and then asks for a pixel, which is
 * copied to system memory before it is read. SameColour then compares that value with the expected
 * one.
 */
#include "tests/d3d/D3D6Bed.h"

#include "d3d/Direct3DFamily.h"
#include "d3d9/D3D9Context.h"
#include "framework/Context.h"
#include "framework/ProcessContext.h"

#include <cstdlib>

namespace d3dbed {
namespace {

HWND g_window = nullptr;
PluginSDK::CContext* g_context = nullptr;
D3D9Context* g_deviceContext = nullptr;
IDirect3DDevice9* g_device = nullptr;

} // namespace

void Bed::SetUp()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "NexilD3D6Bed";
    RegisterClassA(&wc);
    RegisterDirect3D6WithDirectDraw(); // as start-up does
    g_window = CreateWindowA("NexilD3D6Bed", "d3d6 bed", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr,
                             wc.hInstance, nullptr);
    g_context = new PluginSDK::CContext();
    g_context->Initialize();
    g_deviceContext = new D3D9Context(g_context);
    g_context->AddService("ID3D9Context", g_deviceContext);
    nexil::ProcessContext::Set(g_context);
    g_deviceContext->SetHardwareMode(true);
    g_deviceContext->Initialize(g_window, false);
    g_deviceContext->GetDevice(&g_device);
    // Ending the program here means no test body has to cope with a null device from the accessor.
    if (!g_device) {
        std::fprintf(stderr, "d3d6 bed: no Direct3D 9 device\n");
        std::exit(1);
    }
}

void Bed::TearDown()
{
    SafeRelease(g_device);
    // The context and its services live to the end of the program, as the
    // game's do.
}

IDirect3DDevice9* Bed::Device()
{
    return g_device;
}

HWND Bed::Window()
{
    return g_window;
}

bool Target::Create(IDirect3DDevice9* device)
{
    if (FAILED(device->CreateRenderTarget(kTargetSize, kTargetSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                          &surface, nullptr)))
        return false;
    if (FAILED(device->CreateOffscreenPlainSurface(kTargetSize, kTargetSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                   &readBack, nullptr)))
        return false;
    // Direct3D 9 also resets the viewport to the whole target when render target 0 changes.
    return SUCCEEDED(device->SetRenderTarget(0, surface));
}

Target::~Target()
{
    SafeRelease(readBack);
    SafeRelease(surface);
}

uint32_t Target::Pixel(IDirect3DDevice9* device, int x, int y)
{
    // The copy needs a system-memory surface of the same size and format, which is why Create
    // makes the two surfaces alike.
    if (FAILED(device->GetRenderTargetData(surface, readBack)))
        return 0xDEADBEEF;
    D3DLOCKED_RECT locked;
    if (FAILED(readBack->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return 0xDEADBEEF;
    // Pitch is in bytes and may exceed the row's width, so it is divided by 4 to step in pixels.
    const uint32_t value = static_cast<const uint32_t*>(locked.pBits)[y * (locked.Pitch / 4) + x];
    readBack->UnlockRect();
    return value;
}

bool SameColour(uint32_t a, uint32_t b, int tolerance)
{
    // Shifts 0, 8 and 16 visit blue, green and red; stopping before 24 leaves alpha out.
    for (int shift = 0; shift < 24; shift += 8) {
        const int ca = static_cast<int>((a >> shift) & 0xFF);
        const int cb = static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(ca - cb) > tolerance)
            return false;
    }
    return true;
}

} // namespace d3dbed
