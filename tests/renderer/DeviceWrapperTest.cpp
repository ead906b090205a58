// The Direct3D 9 device wrapper on the test bed, installed as start-up does
// it: the widescreen service registered before the device exists installs it
// on "ID3D9Context_Initialized". Its slots by index, texture recording, the
// sampler rewrite, the projection fix, the game's interface mesh fixes around
// DrawIndexedPrimitiveUP, and Present as the end of the frame.
#include "renderer/m_IDirect3DDevice9.h"

#include "d3d9/FramePostProcess.h"
#include "game/CWidescreen.h"
#include "game/GameLoop.h"
#include "overlay/NexilConfig.h"
#include "sdk/IInput.h"
#include "tests/support/ComChecks.h"
#include "tests/support/DeviceContextBed.h"
#include "tests/support/DeviceLossHook.h"
#include "tests/support/DeviceTablePatch.h"
#include "tests/support/PixelProbe.h"
#include "tests/support/ScratchFolder.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using PluginSDK::RefPtr;
using testsupport::CountOf;
using testsupport::ReadPixel;

namespace {

// Both the configuration file and the test bed are given this size. At 1280 x 720 the frame is
// 16:9, so a centred 4:3 picture is 720 * 4 / 3 = 960 pixels wide and leaves (1280 - 960) / 2 =
// 160 on each side. The painted frame and its expected pixels rest on these numbers, so a new size
// means new literals there too.
constexpr int kGameWidth = 1280;
constexpr int kGameHeight = 720;
// It must differ from the green, red and blue of the painted frame buffer, or a frame resolved
// through the pass could not be told from a stretched one.
constexpr DWORD kPostProcessColour = 0xFFFFFF00; // what the stand-in anti-aliasing pass paints

// Itanium C++ ABI (the one mingw-w64 uses): a pointer to a virtual member
// function holds 1 + the byte offset of its slot.
template <class F>
int SlotOf(F member)
{
    struct Representation {
        ptrdiff_t pointer;
        ptrdiff_t adjustment;
    };
    // The layout is an assumption about the compiler. With a pointer to member of another size the
    // copy below would read the wrong bytes, so such a build stops here.
    static_assert(sizeof(F) == sizeof(Representation), "pointer to member layout");
    Representation r;
    std::memcpy(&r, &member, sizeof(r));
    // Taking 1 off leaves the byte offset, and dividing by the pointer size gives the index. With
    // 4-byte pointers, slot 17 is stored as 17 * 4 + 1 = 69, and (69 - 1) / 4 = 17. A non-virtual
    // member would hold a code address instead and give a meaningless number.
    return static_cast<int>((r.pointer - 1) / static_cast<ptrdiff_t>(sizeof(void*)));
}

// The operation in slot `slot` of a COM object's table.
template <class F>
F Slot(void* object, int slot)
{
    // The first word of the object is the address of its table. The result is a plain function
    // pointer, so the caller passes the object again as the first argument, and F has to carry the
    // right calling convention and parameter list, since the cast checks neither.
    return reinterpret_cast<F>((*reinterpret_cast<void***>(object))[slot]);
}

// Paints its destination one colour, so a resolve through it is told apart
// from a plain stretch of the frame buffer.
class PaintingPostProcess final : public IFramePostProcess {
public:
    // The device is kept as a plain pointer without a reference, so it has to outlive this object.
    explicit PaintingPostProcess(IDirect3DDevice9* device) : device_(device) {}
    void SetLevel(int) override {}
    void Run(IDirect3DTexture9*, IDirect3DTexture9*, IDirect3DSurface9* destination, int) override
    {
        // The input textures are not read. The destination is filled whole, so one pixel anywhere
        // on it tells whether the pass ran.
        device_->ColorFill(destination, nullptr, kPostProcessColour);
    }
    void OnLostDevice() override {}
    void OnResetDevice() override {}

private:
    IDirect3DDevice9* device_;
};

// The signature is the one SetFramePostProcessMaker takes. The sizes and the user pointer are left
// unused because a fill needs neither.
std::unique_ptr<IFramePostProcess> MakePaintingPostProcess(IDirect3DDevice9* device, int, int, int, void*)
{
    return std::unique_ptr<IFramePostProcess>(new PaintingPostProcess(device));
}

// The input service as far as the frame end talks to it.
class RecordingInput final : public PluginSDK::ObjectImpl<PluginSDK::IInput> {
public:
    int32_t PLUGINSDK_CALL QueryInterface(const char* name, void** out) override
    {
        // A null name is tested first because strcmp may not be given one. Any name but these two
        // returns 0 and leaves the output pointer as it was.
        if (name && (std::strcmp(name, "IInput") == 0 || std::strcmp(name, "IObject") == 0))
            return Answer(static_cast<PluginSDK::IInput*>(this), out);
        return 0;
    }
    const char* PLUGINSDK_CALL GetInterfaceName() override { return "RecordingInput"; }
    bool PLUGINSDK_CALL IsKeyDown(int32_t) override { return false; }
    bool PLUGINSDK_CALL IsKeyPressed(int32_t) override { return false; }
    bool PLUGINSDK_CALL IsMouseButtonDown(int32_t) override { return false; }
    bool PLUGINSDK_CALL IsMouseButtonPressed(int32_t) override { return false; }
    int32_t PLUGINSDK_CALL GetMouseDeltaX() override { return 0; }
    int32_t PLUGINSDK_CALL GetMouseDeltaY() override { return 0; }
    int32_t PLUGINSDK_CALL GetMouseWheel() override { return 0; }
    bool PLUGINSDK_CALL IsModifierDown(int32_t) override { return false; }
    bool PLUGINSDK_CALL IsModifierPressed(int32_t) override { return false; }
    // Capture and cursor calls go into the same list, so a test that compares the whole list
    // checks their order and number as well as their values.
    void PLUGINSDK_CALL SetCaptured(int32_t captured) override { calls.push_back(captured ? "captured" : "free"); }
    void PLUGINSDK_CALL SetCursorVisible(int32_t visible) override
    {
        calls.push_back(visible ? "cursor shown" : "cursor hidden");
    }
    bool PLUGINSDK_CALL IsCaptured() override { return false; }

    // It grows until a test clears it, which PresentEndsTheFrame does before each of its cases.
    std::vector<std::string> calls;
};

// What the real device had when DrawPrimitiveUP or DrawIndexedPrimitiveUP
// reached it.
class UserDrawSpy : public testsupport::DeviceHook<UserDrawSpy> {
public:
    static constexpr int kDrawPrimitiveUP = 83;
    static constexpr int kDrawIndexedPrimitiveUP = 84;

    struct Draw {
        D3DMATRIX projection;
        // Kept for comparing addresses, which shows whether the caller's own buffer was passed on
        // or a copy of it. The contents a test needs are copied into xs at the time of the draw.
        const void* vertices;
        UINT primitives;
        UINT stride;
        std::vector<float> xs; // the x of the first four 32-byte vertices, indexed draws only
    };

    // The hooks go into the real device's table, so they see what comes out of the wrapper, after
    // it has changed the projection or the vertices.
    explicit UserDrawSpy(IDirect3DDevice9* device) : DeviceHook(device), device_(device)
    {
        patch_.Replace(kDrawPrimitiveUP, reinterpret_cast<void*>(&HookDrawPrimitiveUP));
        patch_.Replace(kDrawIndexedPrimitiveUP, reinterpret_cast<void*>(&HookDrawIndexedPrimitiveUP));
    }

    std::vector<Draw> draws;

private:
    typedef HRESULT(WINAPI* DrawPrimitiveUPFn)(IDirect3DDevice9*, D3DPRIMITIVETYPE, UINT, const void*, UINT);
    typedef HRESULT(WINAPI* DrawIndexedPrimitiveUPFn)(IDirect3DDevice9*, D3DPRIMITIVETYPE, UINT, UINT, UINT,
                                                      const void*, D3DFORMAT, const void*, UINT);

    Draw Record(const void* vertices, UINT primitives, UINT stride)
    {
        Draw draw;
        // Zeroed first, so that a failing GetTransform leaves a matrix that matches no expected
        // projection instead of stray memory.
        std::memset(&draw.projection, 0, sizeof(draw.projection));
        // The projection has to be read inside the hook. The wrapper puts the earlier one back
        // before its draw call returns, so a test reading it afterwards would miss the change.
        device_->GetTransform(D3DTS_PROJECTION, &draw.projection);
        draw.vertices = vertices;
        draw.primitives = primitives;
        draw.stride = stride;
        return draw;
    }

    static HRESULT WINAPI HookDrawPrimitiveUP(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, UINT primitives,
                                              const void* vertices, UINT stride)
    {
        // A table entry is a plain function whose first argument is the device, so the spy itself
        // has to be fetched through Current().
        UserDrawSpy* self = Current();
        self->draws.push_back(self->Record(vertices, primitives, stride));
        // The call goes on to the original entry with its arguments unchanged, so the draw still
        // takes place and its result reaches the caller.
        return self->patch_.Original<DrawPrimitiveUPFn>(kDrawPrimitiveUP)(device, type, primitives, vertices, stride);
    }
    static HRESULT WINAPI HookDrawIndexedPrimitiveUP(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, UINT minIndex,
                                                     UINT vertexCount, UINT primitives, const void* indices,
                                                     D3DFORMAT indexFormat, const void* vertices, UINT stride)
    {
        UserDrawSpy* self = Current();
        Draw draw = self->Record(vertices, primitives, stride);
        // Meshes with fewer than four vertices give fewer entries, so a test checks the size of xs
        // before it indexes it. Reading starts at the beginning of the buffer, whatever minIndex
        // says.
        for (UINT v = 0; v < 4 && v < vertexCount; ++v) {
            float x;
            // The step is a fixed 32 bytes and not the stride argument, so x values are right for
            // vertices of that size alone. The copy avoids assuming how the caller's buffer is
            // aligned.
            std::memcpy(&x, static_cast<const unsigned char*>(vertices) + v * 32, sizeof(x));
            draw.xs.push_back(x);
        }
        self->draws.push_back(draw);
        return self->patch_.Original<DrawIndexedPrimitiveUPFn>(kDrawIndexedPrimitiveUP)(
            device, type, minIndex, vertexCount, primitives, indices, indexFormat, vertices, stride);
    }

    IDirect3DDevice9* device_;
};

// Answers a SetTransform with a null matrix itself, counting it.
class NullTransformCatcher : public testsupport::DeviceHook<NullTransformCatcher> {
public:
    static constexpr int kSetTransform = 44;
    explicit NullTransformCatcher(IDirect3DDevice9* device) : DeviceHook(device)
    {
        patch_.Replace(kSetTransform, reinterpret_cast<void*>(&HookSetTransform));
    }
    int nullMatrices = 0;

private:
    typedef HRESULT(WINAPI* SetTransformFn)(IDirect3DDevice9*, D3DTRANSFORMSTATETYPE, const D3DMATRIX*);
    static HRESULT WINAPI HookSetTransform(IDirect3DDevice9* device, D3DTRANSFORMSTATETYPE type, const D3DMATRIX* m)
    {
        NullTransformCatcher* self = Current();
        // The null call ends here and reports success, so the device's own SetTransform is not
        // entered with it. Calls that do have a matrix go on to the original.
        if (!m) {
            ++self->nullMatrices;
            return D3D_OK;
        }
        return self->patch_.Original<SetTransformFn>(kSetTransform)(device, type, m);
    }
};

// The frame's events in order, with what the device had bound at each.
class FrameEvents {
public:
    // The context and the device are held as plain pointers. Both must still exist when this
    // object is destroyed, as the destructor calls the context.
    FrameEvents(PluginSDK::IContext* context, IDirect3DDevice9* real) : context_(context), real_(real)
    {
        handler_ = RefPtr<PluginSDK::EventHandlerImpl<FrameEvents>>(
            new PluginSDK::EventHandlerImpl<FrameEvents>(this, &FrameEvents::Handle));
        for (const char* name : {"AboutToPresentScreen", "ImGUIRenderUpdate"})
            PluginSDK::Subscribe(context_, handler_.Get(), name);
    }
    // The handler holds a plain pointer back to this object, so it has to be taken off the context
    // before the object goes. Otherwise a later event would write into freed memory. Copying is
    // ruled out below for the same reason: a copy would share a handler that points to the first
    // object.
    ~FrameEvents() { context_->RemoveEventHandlerFromAll(handler_.Get()); }
    FrameEvents(const FrameEvents&) = delete;
    FrameEvents& operator=(const FrameEvents&) = delete;

    std::vector<std::string> names;
    std::vector<IDirect3DSurface9*> targets; // render target 0 at each event, not counted
    DWORD backPixelAtPresentScreen = 0;      // (4, 360) of the back buffer at "AboutToPresentScreen"
    bool drawOverlayWindow = false;
    bool addOverlayCallback = false; // a draw-list callback without vertices
    int callbacksRun = 0;

private:
    static void OnOverlayCallback(const ImDrawList*, const ImDrawCmd* command)
    {
        // Runs while the overlay's draw lists are being rendered, later than the event that queued
        // it. The FrameEvents object therefore has to live until Present returns.
        ++static_cast<FrameEvents*>(command->UserCallbackData)->callbacksRun;
    }

    static int32_t PLUGINSDK_CALL Handle(FrameEvents* self, const char* name, PluginSDK::IVariantMap*)
    {
        self->names.push_back(name);
        IDirect3DSurface9* target = nullptr;
        self->real_->GetRenderTarget(0, &target);
        // Stored even when null, so that targets[i] belongs to names[i].
        self->targets.push_back(target);
        // The pixel is read at this event because the frame is on the back buffer by now and the
        // overlay's event is still to come, so overlay drawing cannot colour the result.
        if (target && std::strcmp(name, "AboutToPresentScreen") == 0)
            self->backPixelAtPresentScreen = ReadPixel(self->real_, target, 4, kGameHeight / 2);
        // GetRenderTarget added a reference. It is given back at once, and the pointer left in
        // targets serves for comparison alone.
        if (target)
            target->Release();
        // The window is built during the overlay's own event, because ImGui takes window calls
        // between the start of its frame and its rendering, not at other times.
        if (self->drawOverlayWindow && std::strcmp(name, "ImGUIRenderUpdate") == 0) {
            // A sized window: one that sizes itself stays hidden on its first frame.
            ImGui::SetNextWindowPos(ImVec2(10, 10));
            ImGui::SetNextWindowSize(ImVec2(200, 100));
            ImGui::Begin("probe");
            ImGui::Text("drawn");
            ImGui::End();
        }
        // This gives the overlay a draw command but no vertices. It separates an overlay with
        // something to run from one with something to see, and the input is to be captured for the
        // second alone.
        if (self->addOverlayCallback && std::strcmp(name, "ImGUIRenderUpdate") == 0)
            ImGui::GetForegroundDrawList()->AddCallback(&FrameEvents::OnOverlayCallback, self);
        return 1;
    }

    PluginSDK::IContext* context_;
    IDirect3DDevice9* real_;
    RefPtr<PluginSDK::EventHandlerImpl<FrameEvents>> handler_;
};

class DeviceWrapperTest : public ::testing::Test {
protected:
    // The order matters: the configuration file is written first, the services are registered in
    // beforeInitialize, and then the device is created, which raises the event that installs the
    // wrapper. Only after Start has succeeded can the device and the wrapper be fetched.
    void SetUp() override
    {
        folder_.Write("config.ini",
                      "Width " + std::to_string(kGameWidth) + "\r\nHeight " + std::to_string(kGameHeight) + "\r\n");
        const std::string config = folder_.File("config.ini");

        testsupport::DeviceContextOptions options;
        options.width = kGameWidth;
        options.height = kGameHeight;
        options.beforeInitialize = [this, config](D3D9Context* d3d9) {
            // Set before the device exists, so that anti-aliased frames are resolved by the
            // painting pass.
            d3d9->SetFramePostProcessMaker(&MakePaintingPostProcess, nullptr);
            GameEnvironment environment;
            environment.configPath = config;
            environment.commandLine = L"game.exe w"; // windowed: the back buffer has the game's size
            widescreen_ = new CWidescreen(bed_.Context(), WidescreenSettings(), environment);
            bed_.Context()->AddService("IWidescreen", widescreen_);
            input_ = new RecordingInput();
            bed_.Context()->AddService("IInput", input_);
        };
        if (!bed_.Start(options))
            GTEST_SKIP() << bed_.Reason();
        real_ = bed_.Device();
        wrapper_ = widescreen_->DeviceWrapper();
        ASSERT_NE(nullptr, wrapper_) << "installed on ID3D9Context_Initialized";
        // The update flag and the configuration are shared by the whole process. They are set to
        // known values here and again in TearDown, so that a test that changes them, or fails
        // halfway, does not affect the next one.
        SetInGameUpdate(false);
        NexilConfig::GetConfig().main.stretchMainMenu = false;
    }
    void TearDown() override
    {
        SetInGameUpdate(false);
        NexilConfig::GetConfig().main.stretchMainMenu = false;
        bed_.Stop();
    }

    IDirect3DSurface9* FrameBuffer() { return static_cast<IDirect3DSurface9*>(bed_.Resource(FrameBufferId())); }
    int32_t FrameBufferId() { return bed_.DeviceContext()->GetFrameBufferId(); }
    ComPtr<IDirect3DSurface9> BackBuffer()
    {
        ComPtr<IDirect3DSurface9> back;
        real_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Receive());
        return back;
    }
    D3DMATRIX Projection()
    {
        D3DMATRIX m;
        std::memset(&m, 0, sizeof(m));
        real_->GetTransform(D3DTS_PROJECTION, &m);
        return m;
    }

    // Declared before the bed and so destroyed after it: the folder with the configuration file
    // outlasts the context that was given its path.
    nexil::test::ScratchFolder folder_{"device_wrapper_test"};
    testsupport::DeviceContextBed bed_;
    CWidescreen* widescreen_ = nullptr; // held by the context's registry
    RecordingInput* input_ = nullptr;   // likewise
    IDirect3DDevice9* real_ = nullptr;
    m_IDirect3DDevice9* wrapper_ = nullptr;
};

// Entries off the diagonal are zero, so m11 and m22 are plain horizontal and vertical scales, the
// two values by which the tests tell projections apart.
D3DMATRIX Diagonal(float m11, float m22)
{
    D3DMATRIX m;
    std::memset(&m, 0, sizeof(m));
    m._11 = m11;
    m._22 = m22;
    m._33 = 1.0f;
    m._44 = 1.0f;
    return m;
}

// IDirect3DDevice9 fills slots 0 to 118, so GetRealDevice has to come directly after it at 119. A
// virtual function added or moved ahead of it would shift the later ones, and callers that go by
// index would reach the wrong operation. No device is needed, as the numbers come from the types
// alone.
TEST(DeviceWrapperSlots, OwnOperationsSitInTheirDirect3D9Slots)
{
    typedef m_IDirect3DDevice9 W;
    const struct {
        const char* name;
        int slot;
        int expected;
    } slots[] = {
        {"QueryInterface", SlotOf(&W::QueryInterface), 0},
        {"AddRef", SlotOf(&W::AddRef), 1},
        {"Release", SlotOf(&W::Release), 2},
        {"Present", SlotOf(&W::Present), 17},
        {"EndScene", SlotOf(&W::EndScene), 42},
        {"SetTransform", SlotOf(&W::SetTransform), 44},
        {"GetTexture", SlotOf(&W::GetTexture), 64},
        {"SetTexture", SlotOf(&W::SetTexture), 65},
        {"SetSamplerState", SlotOf(&W::SetSamplerState), 69},
        {"DrawPrimitiveUP", SlotOf(&W::DrawPrimitiveUP), 83},
        {"DrawIndexedPrimitiveUP", SlotOf(&W::DrawIndexedPrimitiveUP), 84},
        {"CreateQuery", SlotOf(&W::CreateQuery), 118},
        {"GetRealDevice", SlotOf(&W::GetRealDevice), 119},
    };
    for (const auto& s : slots)
        EXPECT_EQ(s.slot, s.expected) << s.name;
}

// Called by index, as code built against IDirect3DDevice9 alone calls them.
TEST_F(DeviceWrapperTest, SlotsByIndexReachTheRealDevice)
{
    // The cast to the interface comes first, so that the untyped pointer is the one whose first
    // word is the interface's table.
    void* w = static_cast<IDirect3DDevice9*>(wrapper_);
    typedef IDirect3DDevice9*(STDMETHODCALLTYPE * RealFn)(void*);
    EXPECT_EQ(real_, Slot<RealFn>(w, 119)(w)) << "slot 119";

    typedef ULONG(STDMETHODCALLTYPE * CountFn)(void*);
    const ULONG count = CountOf(real_);
    EXPECT_EQ(count + 1, Slot<CountFn>(w, 1)(w)) << "AddRef counts at the real device";
    EXPECT_EQ(count, Slot<CountFn>(w, 2)(w)) << "Release likewise";

    typedef HRESULT(STDMETHODCALLTYPE * QueryFn)(void*, REFIID, void**);
    void* answered = nullptr;
    EXPECT_EQ(S_OK, Slot<QueryFn>(w, 0)(w, IID_IDirect3DDevice9, &answered));
    // A caller that asks the wrapper for the interface gets the real device and from then on
    // passes the wrapper by. The reference that came with the answer is released below.
    EXPECT_EQ(static_cast<void*>(real_), answered) << "QueryInterface is the real device's";
    if (answered)
        static_cast<IUnknown*>(answered)->Release();

    typedef HRESULT(STDMETHODCALLTYPE * PlainFn)(void*);
    EXPECT_EQ(D3D_OK, Slot<PlainFn>(w, 3)(w)) << "TestCooperativeLevel";

    typedef HRESULT(STDMETHODCALLTYPE * SetStateFn)(void*, D3DRENDERSTATETYPE, DWORD);
    typedef HRESULT(STDMETHODCALLTYPE * GetStateFn)(void*, D3DRENDERSTATETYPE, DWORD*);
    // Written through the wrapper's slot and read from the real device, then the other way round.
    // Each direction is thus checked against a side that does not depend on the slot under test.
    ASSERT_EQ(D3D_OK, Slot<SetStateFn>(w, 57)(w, D3DRS_TEXTUREFACTOR, 0x12345678));
    DWORD value = 0;
    real_->GetRenderState(D3DRS_TEXTUREFACTOR, &value);
    EXPECT_EQ(0x12345678u, value) << "SetRenderState";
    value = 0;
    EXPECT_EQ(D3D_OK, Slot<GetStateFn>(w, 58)(w, D3DRS_TEXTUREFACTOR, &value));
    EXPECT_EQ(0x12345678u, value) << "GetRenderState";

    typedef HRESULT(STDMETHODCALLTYPE * SetViewportFn)(void*, const D3DVIEWPORT9*);
    const D3DVIEWPORT9 viewport = {10, 20, 300, 200, 0.0f, 1.0f};
    ASSERT_EQ(D3D_OK, Slot<SetViewportFn>(w, 47)(w, &viewport));
    D3DVIEWPORT9 got = {};
    real_->GetViewport(&got);
    EXPECT_EQ(300u, got.Width) << "SetViewport";
    EXPECT_EQ(20u, got.Y);

    typedef HRESULT(STDMETHODCALLTYPE * CreateQueryFn)(void*, D3DQUERYTYPE, IDirect3DQuery9**);
    IDirect3DQuery9* query = nullptr;
    // With a null output pointer CreateQuery reports whether the query type is supported and makes
    // nothing. Comparing with that answer lets the test hold on devices without event queries as
    // well.
    const HRESULT supported = real_->CreateQuery(D3DQUERYTYPE_EVENT, nullptr);
    EXPECT_EQ(supported, Slot<CreateQueryFn>(w, 118)(w, D3DQUERYTYPE_EVENT, &query)) << "CreateQuery, the last slot";
    if (query) {
        IDirect3DDevice9* owner = nullptr;
        query->GetDevice(&owner);
        EXPECT_EQ(real_, owner) << "made by the real device";
        if (owner)
            owner->Release();
        query->Release();
    }

    typedef HRESULT(STDMETHODCALLTYPE * SetTextureFn)(void*, DWORD, IDirect3DBaseTexture9*);
    typedef HRESULT(STDMETHODCALLTYPE * GetTextureFn)(void*, DWORD, IDirect3DBaseTexture9**);
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(D3D_OK, real_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.Receive(), nullptr));
    ASSERT_EQ(D3D_OK, Slot<SetTextureFn>(w, 65)(w, 2, texture.Get()));
    IDirect3DBaseTexture9* recorded = nullptr;
    EXPECT_EQ(D3D_OK, Slot<GetTextureFn>(w, 64)(w, 2, &recorded));
    EXPECT_EQ(static_cast<IDirect3DBaseTexture9*>(texture.Get()), recorded) << "SetTexture then GetTexture";
    // The stage is cleared through the wrapper, so that neither its record nor the device still
    // names the texture when the test's reference goes.
    Slot<SetTextureFn>(w, 65)(w, 2, nullptr);
}

TEST_F(DeviceWrapperTest, GetActiveDeviceHandsOutTheWrapperAndGetDeviceTheRealOne)
{
    IDirect3DDevice9* active = nullptr;
    bed_.DeviceContext()->GetActiveDevice(&active);
    EXPECT_EQ(static_cast<IDirect3DDevice9*>(wrapper_), active);
    IDirect3DDevice9* real = nullptr;
    bed_.DeviceContext()->GetDevice(&real);
    EXPECT_EQ(real_, real);
    EXPECT_EQ(real_, wrapper_->GetRealDevice());
    // Direct3D's own GetTexture adds a reference for the caller to release, while the wrapper's
    // does not. Code that works with the active device has to ask this first, or it would release
    // a reference it was not given.
    EXPECT_FALSE(bed_.DeviceContext()->ActiveDeviceCountsTextureReads());
    if (active)
        active->Release();
    if (real)
        real->Release();
    // A second installation answers null, and the wrapper from start-up remains the active device.
    EXPECT_EQ(nullptr, bed_.DeviceContext()->InstallDeviceWrapper(&m_IDirect3DDevice9::Make, widescreen_))
        << "one wrapper only";
}

TEST_F(DeviceWrapperTest, GetTextureAnswersTheRecordedTextureWithoutAReference)
{
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(D3D_OK, real_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.Receive(), nullptr));
    ASSERT_EQ(D3D_OK, wrapper_->SetTexture(3, texture.Get()));
    // Counted after SetTexture, so that a reference taken by binding is already included and a
    // difference can come from GetTexture alone.
    const ULONG count = CountOf(texture.Get());
    IDirect3DBaseTexture9* got = nullptr;
    EXPECT_EQ(D3D_OK, wrapper_->GetTexture(3, &got));
    EXPECT_EQ(static_cast<IDirect3DBaseTexture9*>(texture.Get()), got);
    EXPECT_EQ(count, CountOf(texture.Get())) << "no reference added";
    IDirect3DBaseTexture9* onDevice = nullptr;
    ASSERT_EQ(D3D_OK, real_->GetTexture(3, &onDevice));
    EXPECT_EQ(static_cast<IDirect3DBaseTexture9*>(texture.Get()), onDevice) << "and passed on";
    if (onDevice)
        onDevice->Release();
    // A non-null start value proves that null is written for an empty stage, and not that the
    // pointer was merely left alone.
    got = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    EXPECT_EQ(D3D_OK, wrapper_->GetTexture(4, &got));
    EXPECT_EQ(nullptr, got) << "a stage nothing was set on";
    EXPECT_EQ(D3DERR_INVALIDCALL, wrapper_->GetTexture(3, nullptr));
    wrapper_->SetTexture(3, nullptr);
    EXPECT_EQ(D3D_OK, wrapper_->GetTexture(3, &got));
    EXPECT_EQ(nullptr, got) << "cleared again";
}

TEST_F(DeviceWrapperTest, LinearMinificationOnStageZeroBecomesAnisotropic)
{
    struct Case {
        const char* what;
        DWORD stage;
        D3DSAMPLERSTATETYPE type;
        DWORD value;
        DWORD minFilter;     // on the device afterwards
        DWORD maxAnisotropy; // likewise
    };
    const Case cases[] = {
        {"stage 0 linear", 0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, 16},
        {"stage 1 linear", 1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR, D3DTEXF_LINEAR, 1},
        {"stage 0 point", 0, D3DSAMP_MINFILTER, D3DTEXF_POINT, D3DTEXF_POINT, 1},
        {"stage 0 magnification linear", 0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR, D3DTEXF_POINT, 1},
    };
    for (const Case& c : cases) {
        // Both stages go back to point filtering and an anisotropy of 1 before each case. Without
        // this the first case would leave 16 on stage 0, and the later stage 0 cases would fail on
        // it.
        for (DWORD stage = 0; stage < 2; ++stage) {
            real_->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
            real_->SetSamplerState(stage, D3DSAMP_MAXANISOTROPY, 1);
        }
        EXPECT_EQ(D3D_OK, wrapper_->SetSamplerState(c.stage, c.type, c.value)) << c.what;
        DWORD minFilter = 0, maxAnisotropy = 0, magFilter = 0;
        real_->GetSamplerState(c.stage, D3DSAMP_MINFILTER, &minFilter);
        real_->GetSamplerState(c.stage, D3DSAMP_MAXANISOTROPY, &maxAnisotropy);
        real_->GetSamplerState(c.stage, D3DSAMP_MAGFILTER, &magFilter);
        EXPECT_EQ(c.minFilter, minFilter) << c.what;
        EXPECT_EQ(c.maxAnisotropy, maxAnisotropy) << c.what;
        // The magnification filter is not reset between cases, so it has a known value just in the
        // case that sets it.
        if (c.type == D3DSAMP_MAGFILTER) {
            EXPECT_EQ(c.value, magFilter) << c.what;
        }
    }
}

TEST_F(DeviceWrapperTest, SetTransformGoesThroughTheProjectionFix)
{
    // 1280 / 720 is about 1.7778. For the game's 3D projection the horizontal scale becomes
    // 2.3036299 / 1.7778, about 1.2958, in place of 1.7320524, while the vertical scale stays. The
    // other two cases show that both the diagonal and the transform type have to match before
    // anything is changed.
    const float aspect = static_cast<float>(kGameWidth) / kGameHeight;
    struct Case {
        const char* what;
        D3DTRANSFORMSTATETYPE type;
        D3DMATRIX matrix;
        float m11; // read back from the real device
    };
    const Case cases[] = {
        {"the game's 3D projection", D3DTS_PROJECTION, Diagonal(1.7320524f, 2.3036299f), 2.3036299f / aspect},
        {"another projection", D3DTS_PROJECTION, Diagonal(1.5f, 2.0f), 1.5f},
        {"a view with the 3D projection's diagonal", D3DTS_VIEW, Diagonal(1.7320524f, 2.3036299f), 1.7320524f},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(D3D_OK, wrapper_->SetTransform(c.type, &c.matrix)) << c.what;
        D3DMATRIX back;
        real_->GetTransform(c.type, &back);
        EXPECT_FLOAT_EQ(c.m11, back._11) << c.what;
        EXPECT_FLOAT_EQ(c.matrix._22, back._22) << c.what;
    }
    // The platform's own device reads through a null matrix: the call is
    // caught before it.
    NullTransformCatcher catcher(real_);
    EXPECT_EQ(D3D_OK, wrapper_->SetTransform(D3DTS_PROJECTION, nullptr));
    EXPECT_EQ(1, catcher.nullMatrices) << "a null matrix is passed on as null";
}

// Four 32-byte vertices (position, then padding to the game's vertex size) of
// a quad whose first x names the mesh.
struct MeshVertex {
    // The three coordinates take 12 bytes and the five floats after them 20, which makes 32. That
    // is also the size of kMeshFvf: position 12, normal 12 and one pair of texture coordinates 8.
    float x, y, z;
    float rest[5];
};
static_assert(sizeof(MeshVertex) == 32, "the game's interface vertex");
constexpr DWORD kMeshFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// The mesh is recognised by the x of its first vertex. The wide bar has its projection widened for
// the draw, 0.75 * 1.3 = 0.975, and the panel has its vertices moved: x values of -199.99,
// -189.99, -179.99 and -169.99 become -299.99, -289.99, -79.99 and -69.99. Either change needs the
// update flag set and the stretched menu off.
TEST_F(DeviceWrapperTest, InterfaceMeshFixesOnlyInTheGameUpdateWithoutStretchedMenus)
{
    struct Case {
        const char* what;
        bool inUpdate;
        bool stretchMainMenu;
        float firstX;
        float m11Factor; // the projection's m11 at the draw, over the one set before
        float xShift[4]; // added to the four x's
    };
    const Case cases[] = {
        {"wide bar", true, false, -223.42703f, 1.3f, {0, 0, 0, 0}},
        {"panel", true, false, -199.99f, 1.0f, {-100, -100, 100, 100}},
        {"first unchanged mesh", true, false, -116.25185f, 1.0f, {0, 0, 0, 0}},
        {"second unchanged mesh", true, false, -186.69502f, 1.0f, {0, 0, 0, 0}},
        {"another mesh", true, false, -50.0f, 1.0f, {0, 0, 0, 0}},
        {"wide bar outside the update", false, false, -223.42703f, 1.0f, {0, 0, 0, 0}},
        {"panel outside the update", false, false, -199.99f, 1.0f, {0, 0, 0, 0}},
        {"wide bar with stretched menus", true, true, -223.42703f, 1.0f, {0, 0, 0, 0}},
        {"panel with stretched menus", true, true, -199.99f, 1.0f, {0, 0, 0, 0}},
    };
    const D3DMATRIX projection = Diagonal(0.75f, 1.25f);
    const WORD indices[6] = {0, 1, 2, 2, 1, 3};
    for (const Case& c : cases) {
        // Built anew for each case, because the panel fix writes into the caller's vertices. A
        // quad used again would no longer begin with the x that names its mesh.
        MeshVertex quad[4] = {};
        const float xs[4] = {c.firstX, c.firstX + 10, c.firstX + 20, c.firstX + 30};
        for (int v = 0; v < 4; ++v)
            quad[v].x = xs[v];
        real_->SetTransform(D3DTS_PROJECTION, &projection);
        real_->SetFVF(kMeshFvf);
        SetInGameUpdate(c.inUpdate);
        NexilConfig::GetConfig().main.stretchMainMenu = c.stretchMainMenu;
        // A new spy for each case starts with an empty list, so exactly one draw is expected in
        // it.
        UserDrawSpy spy(real_);
        real_->BeginScene();
        EXPECT_EQ(D3D_OK,
                  wrapper_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, quad,
                                                   sizeof(MeshVertex)))
            << c.what;
        real_->EndScene();
        ASSERT_EQ(1u, spy.draws.size()) << c.what;
        const UserDrawSpy::Draw& draw = spy.draws[0];
        EXPECT_FLOAT_EQ(projection._11 * c.m11Factor, draw.projection._11) << c.what << ": during the draw";
        EXPECT_FLOAT_EQ(projection._22, draw.projection._22) << c.what;
        EXPECT_EQ(static_cast<const void*>(quad), draw.vertices) << c.what << ": the caller's own vertices";
        ASSERT_EQ(4u, draw.xs.size());
        for (int v = 0; v < 4; ++v) {
            EXPECT_FLOAT_EQ(xs[v] + c.xShift[v], draw.xs[v]) << c.what << ": vertex " << v;
            // The moved vertices stay moved after the call, unlike the projection, which is put
            // back. Callers that keep their buffer see the new x values.
            EXPECT_FLOAT_EQ(xs[v] + c.xShift[v], quad[v].x) << c.what << ": vertex " << v << " afterwards";
        }
        const D3DMATRIX after = Projection();
        // Compared byte by byte, so the restored projection has to be the very one set before and
        // not one worked out again, for instance by dividing by 1.3.
        EXPECT_EQ(0, std::memcmp(&projection, &after, sizeof(projection))) << c.what << ": restored after";
    }
}

TEST_F(DeviceWrapperTest, DrawPrimitiveUPIsDrawnUnchangedWithoutARenderer)
{
    ASSERT_EQ(nullptr, wrapper_->CurrentRenderer());
    // The first x is that of the wide bar, and the update flag is set below with stretched menus
    // off. An indexed draw would have its projection widened under these conditions, so an
    // unchanged 0.5 shows that this path does not look at the mesh.
    const MeshVertex triangle[3] = {{-223.42703f, 0, 0, {}}, {1, 0, 0, {}}, {0, 1, 0, {}}};
    const D3DMATRIX projection = Diagonal(0.5f, 0.5f);
    real_->SetTransform(D3DTS_PROJECTION, &projection);
    real_->SetFVF(kMeshFvf);
    SetInGameUpdate(true);
    UserDrawSpy spy(real_);
    real_->BeginScene();
    EXPECT_EQ(D3D_OK, wrapper_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(MeshVertex)));
    real_->EndScene();
    ASSERT_EQ(1u, spy.draws.size());
    EXPECT_EQ(static_cast<const void*>(triangle), spy.draws[0].vertices);
    EXPECT_EQ(1u, spy.draws[0].primitives);
    EXPECT_EQ(sizeof(MeshVertex), spy.draws[0].stride);
    EXPECT_FLOAT_EQ(0.5f, spy.draws[0].projection._11) << "no interface fix for plain draws";
}

// The frame buffer: a green 160-pixel band on either side of a red and blue
// middle; the centred 4:3 part of a 1280 x 720 frame is x 160 to 1120.
void PaintFrameBuffer(IDirect3DDevice9* real, IDirect3DSurface9* frame)
{
    // Green covers the whole surface first and the two halves are painted over it, so the order
    // cannot be swapped. Red then spans x 160 to 640 and blue 640 to 1120.
    real->ColorFill(frame, nullptr, 0xFF00FF00);
    const RECT left = {160, 0, kGameWidth / 2, kGameHeight}, right = {kGameWidth / 2, 0, kGameWidth - 160, kGameHeight};
    real->ColorFill(frame, &left, 0xFFFF0000);
    real->ColorFill(frame, &right, 0xFF0000FF);
}

// The pixel at x 4 tells the cases apart. Stretched whole, it comes from the green band. When the
// 960-pixel middle is spread over 1280, it comes from about 160 + 4 * 960 / 1280 = 163, which is
// red. The painting pass gives its own colour, and does so outside the update at level 1, not at
// level 0 and not for menu frames.
TEST_F(DeviceWrapperTest, PresentEndsTheFrame)
{
    struct Case {
        const char* what;
        bool inUpdate;
        bool stretchMainMenu;
        int smaaLevel;
        bool overlayDraws;
        DWORD backPixel; // (4, 360) of the back buffer when "AboutToPresentScreen" is raised
        bool overlayCallback = false; // the overlay's only drawing is a callback, which still runs
    };
    const Case cases[] = {
        {"a 3D frame resolves", false, false, 1, false, kPostProcessColour},
        {"a 3D frame resolves, plainly at level 0", false, false, 0, false, 0xFF00FF00},
        {"a menu frame shows its centred 4:3 part", true, false, 1, false, 0xFFFF0000},
        {"a menu frame stretched whole", true, true, 1, false, 0xFF00FF00},
        {"the overlay drew: it has the input", false, false, 0, true, 0xFF00FF00},
        {"the overlay only calls back: it runs, the input stays free", false, false, 0, false, 0xFF00FF00, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameEvents events(bed_.Context(), real_);
        events.drawOverlayWindow = c.overlayDraws;
        events.addOverlayCallback = c.overlayCallback;
        // The recorder lives as long as the fixture, so calls from the previous case have to go
        // before the list is compared.
        input_->calls.clear();
        bed_.DeviceContext()->SetSmaaLevel(c.smaaLevel);
        SetInGameUpdate(c.inUpdate);
        NexilConfig::GetConfig().main.stretchMainMenu = c.stretchMainMenu;
        PaintFrameBuffer(real_, FrameBuffer());
        ComPtr<IDirect3DSurface9> back = BackBuffer();
        ASSERT_TRUE(back);
        // Set to a known value here and read again after Present, to show that the frame end
        // leaves the game's depth setting as it found it.
        real_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);

        testsupport::DeviceLossHook presents(real_);
        // Tiny rectangles that do not match the frame. The results expected below are those of a
        // whole frame.
        const RECT ignored = {1, 1, 2, 2};
        EXPECT_EQ(D3D_OK, wrapper_->Present(&ignored, &ignored, nullptr, nullptr));
        EXPECT_EQ(1, presents.presents) << "one present per frame";

        // This has to hold before targets is indexed, as two events are what guarantees two
        // entries.
        ASSERT_EQ((std::vector<std::string>{"AboutToPresentScreen", "ImGUIRenderUpdate"}), events.names);
        EXPECT_EQ(back.Get(), events.targets[0]) << "drawn over on the back buffer";
        EXPECT_EQ(back.Get(), events.targets[1]);
        // The top byte is alpha and is masked off on both sides, so just the colour counts.
        EXPECT_EQ(c.backPixel & 0xFFFFFF, events.backPixelAtPresentScreen & 0xFFFFFF);
        const char* captured = c.overlayDraws ? "captured" : "free";
        const char* cursor = c.overlayDraws ? "cursor shown" : "cursor hidden";
        EXPECT_EQ((std::vector<std::string>{captured, cursor}), input_->calls);
        EXPECT_EQ(c.overlayCallback ? 1 : 0, events.callbacksRun);

        IDirect3DSurface9* bound = nullptr;
        real_->GetRenderTarget(0, &bound);
        // The game goes on drawing into the frame buffer after Present, so the back buffer must
        // not stay bound as the target.
        EXPECT_EQ(FrameBuffer(), bound) << "the frame buffer is bound again";
        if (bound)
            bound->Release();
        DWORD z = 0;
        real_->GetRenderState(D3DRS_ZENABLE, &z);
        EXPECT_EQ(static_cast<DWORD>(D3DZB_TRUE), z);
    }
}

// Here the call starts at the device context, as the game's does, and not at the wrapper. One real
// present and one pair of events show that the context goes through the wrapper and does not
// present a second time itself.
TEST_F(DeviceWrapperTest, TheGamePresentGoesThroughTheWrapperOnce)
{
    FrameEvents events(bed_.Context(), real_);
    testsupport::DeviceLossHook presents(real_);
    const RECT rect = {0, 0, kGameWidth, kGameHeight};
    EXPECT_EQ(D3D_OK, bed_.DeviceContext()->PresentFrame(rect));
    EXPECT_EQ(1, presents.presents);
    EXPECT_EQ((std::vector<std::string>{"AboutToPresentScreen", "ImGUIRenderUpdate"}), events.names);

    // A present that finds the device lost reports it, and the reset brings
    // the device back with the wrapper still in place.
    presents.Lose();
    EXPECT_EQ(D3DERR_DEVICELOST, bed_.DeviceContext()->PresentFrame(rect));
    EXPECT_TRUE(bed_.DeviceContext()->IsDeviceLost());
    // The result 0 means success. The reset has to come before the last present, which shows that
    // frames can be shown again.
    EXPECT_EQ(0, bed_.DeviceContext()->ResetDevice());
    EXPECT_FALSE(bed_.DeviceContext()->IsDeviceLost());
    IDirect3DDevice9* active = nullptr;
    bed_.DeviceContext()->GetActiveDevice(&active);
    EXPECT_EQ(static_cast<IDirect3DDevice9*>(wrapper_), active);
    if (active)
        active->Release();
    EXPECT_EQ(D3D_OK, bed_.DeviceContext()->PresentFrame(rect));
}

} // namespace

namespace {

// A texture bound through the wrapper and taken off the real device by
// someone who draws on it directly (and lets it go before the reset, as
// default-pool objects must) is no longer answered after the reset; one that
// survives the reset still is.
TEST_F(DeviceWrapperTest, AfterAResetTheRecordedTexturesAreTheBoundOnes)
{
    ComPtr<IDirect3DTexture9> managed, gone;
    ASSERT_EQ(D3D_OK, real_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, managed.Receive(), nullptr));
    ASSERT_EQ(D3D_OK,
              real_->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, gone.Receive(),
                                   nullptr));
    ASSERT_EQ(D3D_OK, wrapper_->SetTexture(3, managed.Get()));
    ASSERT_EQ(D3D_OK, wrapper_->SetTexture(4, gone.Get()));
    // Unbinding on the real device leaves the wrapper's record for stage 4 as it was. The next
    // line drops the last reference the test holds, which has to happen in this order and before
    // the reset, because Direct3D refuses to reset while default-pool resources exist. From then
    // until the reset the record must not be used.
    real_->SetTexture(4, nullptr);
    gone = nullptr;

    testsupport::DeviceLossHook loss(real_);
    loss.Lose();
    const RECT rect = {0, 0, kGameWidth, kGameHeight};
    EXPECT_EQ(D3DERR_DEVICELOST, bed_.DeviceContext()->PresentFrame(rect));
    ASSERT_EQ(0, bed_.DeviceContext()->ResetDevice());

    for (DWORD stage : {3u, 4u}) {
        // Starting from a non-null value, so that a null answer for stage 4 is one the wrapper has
        // written.
        IDirect3DBaseTexture9* recorded = reinterpret_cast<IDirect3DBaseTexture9*>(1);
        EXPECT_EQ(D3D_OK, wrapper_->GetTexture(stage, &recorded)) << "stage " << stage;
        ComPtr<IDirect3DBaseTexture9> bound;
        real_->GetTexture(stage, bound.Receive());
        // The real device is the measure for both stages. Its GetTexture adds a reference, which
        // the smart pointer gives back, while the wrapper's answer has none to release.
        EXPECT_EQ(bound.Get(), recorded) << "stage " << stage;
    }
    // The loop would also pass if both sides had lost stage 3 and answered null. This check
    // demands the managed texture itself.
    IDirect3DBaseTexture9* kept = nullptr;
    wrapper_->GetTexture(3, &kept);
    EXPECT_EQ(static_cast<IDirect3DBaseTexture9*>(managed.Get()), kept) << "the managed texture survives";
    wrapper_->SetTexture(3, nullptr);
}

} // namespace
