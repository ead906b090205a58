// The device context on the test bed: its service identity and binary
// contract, the resource table and its factories, the frame buffer, the
// switches, and the reset procedure.
#include "d3d9/FramePostProcess.h"
#include "d3d9/OverlayLibrary.h"
#include "d3d9/ResourceFactories.h"
#include "sdk/IWidescreen.h"
#include "tests/support/DeviceContextBed.h"
#include "tests/support/CountingFactory.h"
#include "tests/support/DeviceLossHook.h"
#include "tests/support/FixedWidescreen.h"

#include <d3dx9.h>
#include <imgui.h>

#include <functional>
#include <set>

// The device context's font slot, not GDI's CreateFont macro.
#undef CreateFont

using testsupport::CountingFactory;
using testsupport::DeviceContextTest;
using testsupport::DeviceLossHook;

namespace {

// Itanium C++ ABI (the one mingw-w64 uses): a pointer to a virtual member
// function holds 1 + the byte offset of its slot.
template <class F>
int SlotOf(F member)
{
    // A member pointer cannot be cast to an integer, so its two words are copied into this struct.
    // Only the first is used; the second is the adjustment added to the object pointer when the
    // call is made.
    struct Representation {
        ptrdiff_t pointer;
        ptrdiff_t adjustment;
    };
    // On an ABI with another member-pointer size this stops the build, since the copy below would
    // read past the pointer or leave part of it out.
    static_assert(sizeof(F) == sizeof(Representation), "pointer to member layout");
    Representation r;
    std::memcpy(&r, &member, sizeof(r));
    // On a 32-bit build a stored value of 21 means byte offset 20, and 20 / 4 gives slot 5. The
    // sum has a meaning for virtual members alone; for a non-virtual one the first word is a code
    // address.
    return static_cast<int>((r.pointer - 1) / static_cast<ptrdiff_t>(sizeof(void*)));
}

// Slots are measured on the interface and not on the implementing class, because the interface's
// declaration order is what a plugin is compiled against.
typedef PluginSDK::ID3D9Context I;

TEST(ID3D9ContextContract, SlotsSitWherePluginsCallThem)
{
    // CreateFont is overloaded in the implementation class; the interface's
    // own slot is taken through an explicit pointer type.
    int32_t (PLUGINSDK_CALL I::*createFont)(INT, UINT, UINT, UINT, BOOL, DWORD, DWORD, DWORD, DWORD,
                                            PluginSDK::IString*) = &I::CreateFont;
    // The expected column is spelled out and not counted up, so it pins the layout. A virtual
    // function inserted in the middle of the interface moves every slot behind it by one, and a
    // plugin built earlier would then call the wrong function.
    const struct {
        const char* name;
        int slot;
        int expected;
    } slots[] = {
        {"QueryInterface", SlotOf(&I::QueryInterface), 0},
        {"GetInterfaceName", SlotOf(&I::GetInterfaceName), 1},
        {"AddRef", SlotOf(&I::AddRef), 2},
        {"Release", SlotOf(&I::Release), 3},
        {"GetDevice", SlotOf(&I::GetDevice), 4},
        {"GetActiveDevice", SlotOf(&I::GetActiveDevice), 5},
        {"GetDirect3D", SlotOf(&I::GetDirect3D), 6},
        {"GetBackBufferSize", SlotOf(&I::GetBackBufferSize), 7},
        {"IsDeviceLost", SlotOf(&I::IsDeviceLost), 8},
        {"CreateOffscreenPlainSurface", SlotOf(&I::CreateOffscreenPlainSurface), 9},
        {"CreateDepthStencilSurface", SlotOf(&I::CreateDepthStencilSurface), 10},
        {"GetFrameBufferId", SlotOf(&I::GetFrameBufferId), 11},
        {"CreateTexture", SlotOf(&I::CreateTexture), 12},
        {"CreateRenderTarget", SlotOf(&I::CreateRenderTarget), 13},
        {"CreateSprite", SlotOf(&I::CreateSprite), 14},
        {"CreateFont", SlotOf(createFont), 15},
        {"CreateVertexBuffer", SlotOf(&I::CreateVertexBuffer), 16},
        {"ReleaseResource", SlotOf(&I::ReleaseResource), 17},
        {"GetResource", SlotOf(&I::GetResource), 18},
        {"GetWindow", SlotOf(&I::GetWindow), 19},
        {"InstallDeviceWrapper", SlotOf(&I::InstallDeviceWrapper), 20},
        {"RemoveDeviceWrapper", SlotOf(&I::RemoveDeviceWrapper), 21},
        {"GetMultiSample", SlotOf(&I::GetMultiSample), 22},
        {"SetMultiSample", SlotOf(&I::SetMultiSample), 23},
        {"SetSmaaLevel", SlotOf(&I::SetSmaaLevel), 24},
        {"SetHardwareMode", SlotOf(&I::SetHardwareMode), 25},
        {"BlitFrameBuffer", SlotOf(&I::BlitFrameBuffer), 26},
        {"ResolveFrameBuffer", SlotOf(&I::ResolveFrameBuffer), 27},
        {"BindFrameBuffer", SlotOf(&I::BindFrameBuffer), 28},
        {"BindBackBuffer", SlotOf(&I::BindBackBuffer), 29},
        {"SetAlphaToCoverage", SlotOf(&I::SetAlphaToCoverage), 30},
        {"GetFrameBufferSize", SlotOf(&I::GetFrameBufferSize), 31},
        {"OnDeviceLost", SlotOf(&I::OnDeviceLost), 32},
        {"IsD3D9Ex", SlotOf(&I::IsD3D9Ex), 33},
    };
    // Expectations and not assertions, so one run lists each shifted name; the first name in the
    // list shows where the insertion happened.
    for (const auto& s : slots)
        EXPECT_EQ(s.slot, s.expected) << s.name;
}

TEST(ID3D9ContextContract, OnDeviceLostIsAPlainMemberCall)
{
    // The other slots remove their arguments (callee cleans); slot 32 is an
    // ordinary member function. Their types say so to the compiler.
    EXPECT_TRUE((std::is_same<decltype(&I::OnDeviceLost), void (I::*)()>::value));
    // This positive check shows that the calling convention is part of the type being compared.
    // The negative check after it depends on that: if PLUGINSDK_CALL left the type unchanged, it
    // would fail.
    EXPECT_TRUE((std::is_same<decltype(&I::IsD3D9Ex), bool (PLUGINSDK_CALL I::*)()>::value));
    EXPECT_FALSE((std::is_same<decltype(&I::OnDeviceLost), void (PLUGINSDK_CALL I::*)()>::value));
}

TEST_F(DeviceContextTest, AnswersItsThreeNamesOnly)
{
    // Names are compared exactly: a lower-case spelling and a trailing space both have to miss.
    const struct {
        const char* name;
        int32_t expected;
    } cases[] = {{"D3D9Context", 1}, {"ID3D9Context", 1}, {"IObject", 1},
                 {"d3d9context", 0}, {"IRefCounted", 0},  {"D3D9Context ", 0}};
    for (const auto& c : cases) {
        // The address is a sentinel. A refused query must leave the caller's pointer as it was,
        // and a null start value could not tell "untouched" from "set to null".
        void* out = reinterpret_cast<void*>(0xdeadbeef);
        // AddRef returns the count after the increment, so taking one off gives the count before;
        // the Release that follows puts it back. With a count of 1, AddRef returns 2 and before is
        // 1, the successful query raises the count to 2, and the Release below must return 1
        // again.
        const int32_t before = device_->AddRef() - 1;
        device_->Release();
        EXPECT_EQ(device_->QueryInterface(c.name, &out), c.expected) << c.name;
        if (c.expected) {
            // The same interface address is expected for the three accepted names, whichever one
            // was asked for.
            EXPECT_EQ(out, static_cast<I*>(device_)) << c.name;
            EXPECT_EQ(device_->Release(), before) << c.name << ": one reference was added";
        } else {
            EXPECT_EQ(out, reinterpret_cast<void*>(0xdeadbeef)) << c.name;
        }
    }
    EXPECT_STREQ(device_->GetInterfaceName(), "D3D9Context");
}

TEST_F(DeviceContextTest, InitializeMakesDeviceFrameBufferTargetAndEvent)
{
    int32_t fw = 0, fh = 0, bw = 0, bh = 0;
    device_->GetFrameBufferSize(&fw, &fh);
    device_->GetBackBufferSize(&bw, &bh);
    // The expected values come from the running desktop, so the test does not depend on one screen
    // resolution.
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    // Without the widescreen service both take the desktop size.
    EXPECT_EQ(fw, sw);
    EXPECT_EQ(fh, sh);
    EXPECT_EQ(bw, sw);
    EXPECT_EQ(bh, sh);
    EXPECT_EQ(device_->GetWindow(), window_);
    EXPECT_FALSE(device_->IsD3D9Ex());
    EXPECT_FALSE(device_->IsDeviceLost());

    // The frame buffer was the first resource; render target 0 is bound to it.
    EXPECT_EQ(device_->GetFrameBufferId(), 1);
    // The buffer starts zeroed because GetResource writes the type name without a terminator; the
    // string comparison below relies on these zeros.
    char name[16] = {};
    IUnknown* frame = nullptr;
    device_->GetResource(device_->GetFrameBufferId(), &frame, name, sizeof(name));
    ASSERT_NE(frame, nullptr);
    EXPECT_STREQ(name, "FrameBuffer");
    IDirect3DSurface9* bound = nullptr;
    real_->GetRenderTarget(0, &bound);
    // Both pointers are brought to IUnknown so that the same object is compared by one address.
    // GetRenderTarget has added a reference, which is given back below together with the one from
    // GetResource.
    EXPECT_EQ(static_cast<IUnknown*>(bound), frame);
    D3DSURFACE_DESC desc;
    static_cast<IDirect3DSurface9*>(frame)->GetDesc(&desc);
    EXPECT_EQ(static_cast<int>(desc.Width), fw);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
    bound->Release();
    frame->Release();

    // Without a post-process the anti-aliasing target still exists: the
    // second resource, a render target of the frame buffer's size.
    device_->GetResource(2, &frame, name, sizeof(name));
    ASSERT_NE(frame, nullptr);
    // The buffer still holds the earlier name and gets no terminator, so exactly the 12 characters
    // of "RenderTarget" are compared.
    EXPECT_EQ(std::string(name, 12), "RenderTarget");
    static_cast<IDirect3DSurface9*>(frame)->GetDesc(&desc);
    EXPECT_EQ(static_cast<int>(desc.Width), fw);
    EXPECT_EQ(static_cast<int>(desc.Height), fh);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
    frame->Release();

    // The count is asserted first because the next two lines index element 0 of the names and the
    // senders.
    ASSERT_EQ(events_->names.size(), 1u);
    EXPECT_EQ(events_->names[0], "ID3D9Context_Initialized");
    EXPECT_EQ(events_->senders[0], static_cast<PluginSDK::IObject*>(device_));
}

// A Direct3D 9 resource carries this marker until it is made again.
const GUID kSurvivalMarker = {0x6c2f1a57, 0x0d3e, 0x4b8a, {0x9e, 0x21, 0x5a, 0x70, 0x13, 0xc4, 0x88, 0x2d}};

bool Mark(IUnknown* object)
{
    // The query doubles as the type test: surfaces, textures and vertex buffers answer to
    // IDirect3DResource9, while D3DX sprites and fonts do not and make Mark return false.
    ComPtr<IDirect3DResource9> resource;
    if (FAILED(object->QueryInterface(IID_IDirect3DResource9, resource.ReceiveVoid())))
        return false;
    const DWORD value = 1;
    // With flags 0 the runtime copies the bytes into the resource, so a local variable is enough
    // as the source.
    return SUCCEEDED(resource->SetPrivateData(kSurvivalMarker, &value, sizeof(value), 0));
}

bool HasMark(IUnknown* object)
{
    ComPtr<IDirect3DResource9> resource;
    // Null counts as unmarked. A caller that takes "no marker" as proof that an object was made
    // again must therefore first check that there is an object.
    if (!object || FAILED(object->QueryInterface(IID_IDirect3DResource9, resource.ReceiveVoid())))
        return false;
    // The size goes in as the room available and comes back as the bytes stored. A resource made
    // after the marking has no such entry, so GetPrivateData fails and the answer is false.
    DWORD value = 0, size = sizeof(value);
    return SUCCEEDED(resource->GetPrivateData(kSurvivalMarker, &value, &size)) && value == 1;
}

TEST_F(DeviceContextTest, FactoriesNameTheirTypeAndPool)
{
    PluginSDK::RefPtr<PluginSDK::IString> face = PluginSDK::MakeString(context_, "Arial");
    // The creation calls run in the order of the rows while this table is initialised, so the
    // objects exist together before the first one is checked. The last column says whether a reset
    // must make the object again.
    const struct {
        const char* what;
        int32_t id;
        const char* typeName;
        bool defaultPool;
    } cases[] = {
        {"offscreen sysmem", device_->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM),
         "OffScreen", false},
        {"offscreen default", device_->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT), "OffScreen",
         true},
        {"depth", device_->CreateDepthStencilSurface(16, 16, D3DFMT_D24X8, D3DMULTISAMPLE_NONE, 0, FALSE), "ZBuffer",
         true},
        {"texture managed", device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), "Texture", false},
        {"texture default", device_->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT),
         "Texture", true},
        {"render target", device_->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE),
         "RenderTarget", true},
        {"sprite", device_->CreateSprite(), "Sprite", false},
        {"font", device_->CreateFont(16, 0, 400, 1, FALSE, DEFAULT_CHARSET, 0, 0, 0, face.Get()), "Font", false},
        {"vertex buffer managed", device_->CreateVertexBuffer(64, 0, D3DFVF_XYZ, D3DPOOL_MANAGED), "VertexBuffer",
         false},
        {"vertex buffer default", device_->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_DEFAULT),
         "VertexBuffer", true},
    };
    std::set<int32_t> ids;
    // D3DX objects (no private data) are held across the reset instead: one
    // that the table let go could not come back at the same address.
    std::vector<ComPtr<IUnknown>> held;
    for (const auto& c : cases) {
        ASSERT_NE(c.id, 0) << c.what;
        // insert reports false in its second member when the id is already in the set, which is
        // how a duplicate shows.
        EXPECT_TRUE(ids.insert(c.id).second) << c.what << ": id issued twice";
        char name[32];
        // The fill character makes the end of the write visible: after "Texture" is copied, the
        // byte at index 7 must still be '#'.
        std::memset(name, '#', sizeof(name));
        IUnknown* object = nullptr;
        device_->GetResource(c.id, &object, name, sizeof(name));
        ASSERT_NE(object, nullptr) << c.what;
        const size_t n = std::strlen(c.typeName);
        EXPECT_EQ(std::string(name, n), c.typeName) << c.what;
        EXPECT_EQ(name[n], '#') << c.what << ": no terminator is written";
        const bool marked = Mark(object);
        // Marking is expected to succeed for each row except the sprite and the font, so a
        // resource that silently refused the marker cannot slip into the check after the reset.
        EXPECT_EQ(marked, std::strcmp(c.typeName, "Sprite") != 0 && std::strcmp(c.typeName, "Font") != 0) << c.what;
        // Adopt takes over the reference GetResource added. Marked rows store an empty pointer,
        // which keeps held and cases on the same index, and their reference is released at once:
        // Direct3D 9 refuses Reset while a default-pool object is still referenced.
        held.push_back(marked ? ComPtr<IUnknown>() : ComPtr<IUnknown>::Adopt(object));
        if (marked)
            object->Release();
    }

    // The pool shows in a reset: default-pool objects are made again (the
    // new one has no marker), the others stay the objects they were.
    DeviceLossHook hook(real_);
    // The loss is simulated first, then reported to the context, and then the reset is asked for;
    // the reset tests below follow the same order.
    hook.Lose();
    device_->OnDeviceLost();
    ASSERT_EQ(device_->ResetDevice(), 0);
    ASSERT_EQ(hook.lastResetResult, D3D_OK) << "every default-pool object was let go before Reset";
    for (size_t i = 0; i < held.size(); ++i) {
        const auto& c = cases[i];
        IUnknown* after = Resource(c.id);
        ASSERT_NE(after, nullptr) << c.what;
        // A held object is compared by address, which is conclusive because the reference keeps
        // that address from being used again. A released one could be made again at its old
        // address, so there the marker decides: "texture managed" keeps it and "texture default"
        // loses it.
        if (held[i])
            EXPECT_EQ(after == held[i].Get(), !c.defaultPool) << c.what;
        else
            EXPECT_EQ(HasMark(after), !c.defaultPool) << c.what;
    }
}

TEST_F(DeviceContextTest, IdsGrowAndAreNeverReused)
{
    // Ids 1 (frame buffer) and 2 (anti-aliasing target) are taken at start.
    std::vector<int32_t> issued;
    // Each object is released before the next is made. Ids taken from the table's size or from the
    // first free place would repeat here, while a running counter gives 3, 4, 5 and 6.
    for (int round = 0; round < 4; ++round) {
        const int32_t id = device_->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
        ASSERT_NE(id, 0);
        issued.push_back(id);
        // The return value is the number of references left. The table held the sole one, so 0
        // means the object is gone.
        EXPECT_EQ(device_->ReleaseResource(id), 0);
        EXPECT_EQ(Resource(id), nullptr) << "the record went with its object";
    }
    for (size_t i = 0; i < issued.size(); ++i)
        EXPECT_EQ(issued[i], static_cast<int32_t>(3 + i));
    // A failed creation takes no id.
    EXPECT_EQ(device_->CreateTexture(0, 0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), 0);
    // The four rounds used 3 to 6 and the zero-sized texture took nothing, so the next id is 7.
    EXPECT_EQ(device_->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM), 7);
}

TEST_F(DeviceContextTest, ReleaseResourceWithOutstandingReferences)
{
    CountingFactory::Log log;
    // False makes an object that lives through a reset and is told of it; true makes one that is
    // created again. The reset test further down uses both kinds.
    CountingFactory* factory = new CountingFactory(false, &log);
    // The test makes the object itself and hands it over, so the log already counts one creation.
    // The object's count is 1 here, 3 after the two GetResource calls, 2 once the table lets go,
    // and then 1 and 0.
    const int32_t id = device_->RegisterResource(factory, factory->Create(device_));
    ASSERT_NE(id, 0);
    IUnknown* first = nullptr;
    IUnknown* second = nullptr;
    device_->GetResource(id, &first, nullptr, 0);
    device_->GetResource(id, &second, nullptr, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);

    // The creation reference goes, and with it the record: the object is its
    // other holders' alone.
    EXPECT_EQ(device_->ReleaseResource(id), 2) << "two GetResource references remain";
    // Unlike a refused QueryInterface, a lookup of an unknown id must overwrite the caller's
    // pointer with null; the sentinel shows that the write took place.
    IUnknown* none = reinterpret_cast<IUnknown*>(0xdeadbeef);
    device_->GetResource(id, &none, nullptr, 0);
    EXPECT_EQ(none, nullptr);
    // A second release of the same id finds no record. It must not take away a reference that
    // belongs to first or second.
    EXPECT_EQ(device_->ReleaseResource(id), 0) << "released once only";

    // A reset afterwards leaves it alone.
    DeviceLossHook hook(real_);
    // This answer lets the reset go ahead, so the zero counts below show that the object was left
    // out of it and not that the reset never ran.
    hook.Lose(D3DERR_DEVICENOTRESET);
    device_->OnDeviceLost();
    ASSERT_EQ(device_->ResetDevice(), 0);
    EXPECT_EQ(log.lost, 0);
    EXPECT_EQ(log.reset, 0);
    EXPECT_EQ(log.creates, 1);

    // It dies with its last outside reference.
    EXPECT_EQ(first->Release(), 1u);
    EXPECT_EQ(second->Release(), 0u) << "destroyed";
    // An id that was not issued gets the same answer as one already released.
    EXPECT_EQ(device_->ReleaseResource(9999), 0);
    // The records before it are untouched, and the next id follows it.
    EXPECT_NE(Resource(device_->GetFrameBufferId()), nullptr);
    EXPECT_NE(Resource(2), nullptr);
    const int32_t next = device_->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
    EXPECT_EQ(next, id + 1) << "the reset and the releases registered nothing";
    device_->ReleaseResource(next);
}

TEST_F(DeviceContextTest, FontFaceNameIsCutAt255Bytes)
{
    // Plain ASCII stays valid UTF-8 wherever it is cut, so this part shows that an overlong name
    // still gives a font, but not where the cut falls.
    const std::string longName(300, 'F');
    PluginSDK::RefPtr<PluginSDK::IString> face = PluginSDK::MakeString(context_, longName.c_str());
    const int32_t id = device_->CreateFont(12, 0, 400, 1, FALSE, DEFAULT_CHARSET, 0, 0, 0, face.Get());
    ASSERT_NE(id, 0);
    // Where the cut falls shows in a name whose last character takes two
    // bytes: cut through the character, the name is no longer UTF-8 and
    // gives no font; ending at byte 255 it is whole.
    const struct {
        // The accented letter adds two bytes: 253 + 2 = 255 fits whole, while 254 + 2 = 256 loses
        // its last byte and ends in a lone 0xC3.
        size_t ascii;
        bool made;
    } cases[] = {{253, true}, {254, false}};
    for (const auto& c : cases) {
        const std::string name = std::string(c.ascii, 'F') + "\xC3\xA9"; // e with acute accent
        PluginSDK::RefPtr<PluginSDK::IString> text = PluginSDK::MakeString(context_, name.c_str());
        const int32_t font = device_->CreateFont(12, 0, 400, 1, FALSE, DEFAULT_CHARSET, 0, 0, 0, text.Get());
        EXPECT_EQ(font != 0, c.made) << name.size() << " bytes";
        // For the refused name this passes 0. Ids start at 1, so 0 matches no record and the call
        // has nothing to release.
        device_->ReleaseResource(font);
    }
    // Not UTF-8: no font, no id.
    EXPECT_EQ(device_->CreateFont(12, 0, 400, 1, FALSE, DEFAULT_CHARSET, 0, 0, 0, "\xC3\x28 bad"), 0);
}

IDirect3DDevice9* PLUGINSDK_CALL WrapWithMarker(IDirect3DDevice9* device, void* calls)
{
    // The user pointer leads back to the test's counter, which tells a callback that was not
    // called from one whose result was dropped.
    ++*static_cast<int*>(calls);
    return device; // the real device stands for its own wrapper here
}

TEST_F(DeviceContextTest, OnlyOneDeviceWrapper)
{
    int calls = 0;
    // The return value is what the callback returned, and here that is the real device.
    EXPECT_EQ(device_->InstallDeviceWrapper(&WrapWithMarker, &calls), real_);
    EXPECT_EQ(calls, 1);
    // Null means that the place is taken. The refusal must come before the callback runs, because
    // a callback may build a wrapper that nobody would then own.
    EXPECT_EQ(device_->InstallDeviceWrapper(&WrapWithMarker, &calls), nullptr);
    EXPECT_EQ(calls, 1) << "the second callback is not called";
    IDirect3DDevice9* active = nullptr;
    device_->GetActiveDevice(&active);
    EXPECT_EQ(active, real_);
    // GetActiveDevice hands out its own reference, which the caller gives back.
    active->Release();
    // The number is no object, so the call can do no more than compare it with the installed
    // wrapper. The next install must still be refused.
    device_->RemoveDeviceWrapper(reinterpret_cast<IDirect3DDevice9*>(0x1234));
    EXPECT_EQ(device_->InstallDeviceWrapper(&WrapWithMarker, &calls), nullptr) << "a stranger removes nothing";
    // Passing the pointer that was installed frees the place, so the following install succeeds
    // and brings the count to 2.
    device_->RemoveDeviceWrapper(real_);
    EXPECT_EQ(device_->InstallDeviceWrapper(&WrapWithMarker, &calls), real_);
    EXPECT_EQ(calls, 2);
    device_->RemoveDeviceWrapper(real_);
}

TEST(D3D9ContextGeometry, CentredFourByThree)
{
    // The width is height * 4 / 3 and the rest is split evenly. For 1920x1080 that is 1440 wide
    // with (1920 - 1440) / 2 = 240 on the left, so right is 1680. For 1366x768 it is 1024 wide
    // with 171 at each side. A 4:3 size is returned whole.
    const struct {
        int w, h;
        RECT expected;
    } cases[] = {
        {1920, 1080, {240, 0, 1680, 1080}}, {1280, 720, {160, 0, 1120, 720}}, {1024, 768, {0, 0, 1024, 768}},
        {800, 600, {0, 0, 800, 600}},       {1366, 768, {171, 0, 1195, 768}},
    };
    for (const auto& c : cases) {
        const RECT r = D3D9Context::CentredFourByThree(c.w, c.h);
        EXPECT_EQ(r.left, c.expected.left) << c.w << "x" << c.h;
        EXPECT_EQ(r.top, c.expected.top) << c.w << "x" << c.h;
        EXPECT_EQ(r.right, c.expected.right) << c.w << "x" << c.h;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.w << "x" << c.h;
    }
}

TEST(D3D9ContextFactories, ExAdjustment)
{
    // Direct3D 9Ex has no managed pool, so each row ends in the default pool. A default-pool
    // texture can be locked when it is dynamic, which is why plain textures gain that flag; it may
    // not be combined with render-target or depth-stencil usage, so those rows stay as they are.
    // The last row already has the flag and does not change.
    const struct {
        DWORD usage;
        D3DPOOL pool;
        DWORD expectedUsage;
    } cases[] = {
        {D3DUSAGE_RENDERTARGET, D3DPOOL_MANAGED, D3DUSAGE_RENDERTARGET},
        {D3DUSAGE_DEPTHSTENCIL, D3DPOOL_MANAGED, D3DUSAGE_DEPTHSTENCIL},
        {0, D3DPOOL_MANAGED, D3DUSAGE_DYNAMIC},
        {D3DUSAGE_AUTOGENMIPMAP, D3DPOOL_SYSTEMMEM, D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_DYNAMIC},
        {D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC},
    };
    for (const auto& c : cases) {
        DWORD usage = c.usage;
        D3DPOOL pool = c.pool;
        // Usage and pool are both read and rewritten in place, so copies are passed and the table
        // row stays available for the comparison.
        Texture9Factory::AdjustForEx(&usage, &pool);
        EXPECT_EQ(pool, D3DPOOL_DEFAULT) << c.usage;
        EXPECT_EQ(usage, c.expectedUsage) << c.usage;
    }
}

class ExDeviceContextTest : public DeviceContextTest {
protected:
    // This is a request to the test bed. What kind of device came of it is asked from the context
    // in the test itself.
    bool UseEx() const override { return true; }
};

TEST_F(ExDeviceContextTest, ManagedRequestsLandInTheDefaultPool)
{
    // A system without Direct3D 9Ex gives an ordinary device, on which managed requests stay
    // managed, so the expectations below would not apply.
    if (!device_->IsD3D9Ex())
        GTEST_SKIP() << "no Direct3D 9Ex on the test bed";
    const struct {
        DWORD usage;
        DWORD expectedUsage;
    } cases[] = {{D3DUSAGE_RENDERTARGET, D3DUSAGE_RENDERTARGET}, {0, D3DUSAGE_DYNAMIC}};
    std::vector<int32_t> ids;
    for (const auto& c : cases) {
        const int32_t id = device_->CreateTexture(16, 16, 1, c.usage, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
        ASSERT_NE(id, 0) << c.usage;
        IDirect3DTexture9* texture = static_cast<IDirect3DTexture9*>(Resource(id));
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT) << c.usage;
        EXPECT_EQ(desc.Usage, c.expectedUsage) << c.usage;
        // The marker must be set for the check after the reset to say anything: a texture that was
        // never marked would look as if it had been made again.
        EXPECT_TRUE(Mark(texture)) << c.usage;
        ids.push_back(id);
    }
    // They are default-pool objects to the table too: made again at a reset.
    {
        // The block ends the hook's life before the vertex buffer is created, so that part runs
        // without it.
        DeviceLossHook hook(real_);
        hook.Lose();
        device_->OnDeviceLost();
        ASSERT_EQ(device_->ResetDevice(), 0);
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        // The assertion comes first because HasMark answers false for null too, and a lost texture
        // would otherwise pass as a new one.
        ASSERT_NE(Resource(ids[i]), nullptr) << cases[i].usage;
        EXPECT_FALSE(HasMark(Resource(ids[i]))) << cases[i].usage;
    }
    const int32_t vb = device_->CreateVertexBuffer(64, 0, D3DFVF_XYZ, D3DPOOL_MANAGED);
    ASSERT_NE(vb, 0);
    D3DVERTEXBUFFER_DESC vd;
    static_cast<IDirect3DVertexBuffer9*>(Resource(vb))->GetDesc(&vd);
    EXPECT_EQ(vd.Pool, D3DPOOL_DEFAULT);
    // The usage stays 0, unlike a texture's: a default-pool vertex buffer can be locked without
    // the dynamic flag.
    EXPECT_EQ(vd.Usage, 0u);
}

TEST_F(DeviceContextTest, AlphaToCoverageNeedsMultisampling)
{
    // Direct3D 9 has no render state of its own for alpha-to-coverage; drivers take special values
    // through states such as these two. Both are given known values first so that a write to
    // either one shows.
    const DWORD marker = 0x3F000000;
    real_->SetRenderState(D3DRS_POINTSIZE, marker);
    real_->SetRenderState(D3DRS_ADAPTIVETESS_Y, 0);
    device_->SetAlphaToCoverage(true);
    // The start values differ from the expected ones, so a failed read cannot pass. No
    // multisampling has been set here, so the switch has to leave both states alone.
    DWORD pointSize = 0, tessY = 1;
    real_->GetRenderState(D3DRS_POINTSIZE, &pointSize);
    real_->GetRenderState(D3DRS_ADAPTIVETESS_Y, &tessY);
    EXPECT_EQ(pointSize, marker);
    EXPECT_EQ(tessY, 0u);
}

TEST_F(DeviceContextTest, MultisampleReportedOnlyInHardwareMode)
{
    device_->SetMultiSample(D3DMULTISAMPLE_4_SAMPLES, 2);
    // These start values are not the expected ones, which proves that GetMultiSample writes both
    // outputs.
    D3DMULTISAMPLE_TYPE type = D3DMULTISAMPLE_NONMASKABLE;
    DWORD quality = 99;
    device_->GetMultiSample(&type, &quality);
    EXPECT_EQ(type, D3DMULTISAMPLE_4_SAMPLES);
    EXPECT_EQ(quality, 2u);
    // The stored setting is still four samples with quality 2, but outside hardware mode it must
    // be reported as none. Both variables still hold the earlier answer, so the call has to write
    // them again.
    device_->SetHardwareMode(false);
    device_->GetMultiSample(&type, &quality);
    EXPECT_EQ(type, D3DMULTISAMPLE_NONE);
    EXPECT_EQ(quality, 0u);
}

TEST_F(DeviceContextTest, BlitAndResolveMoveTheFrameBufferToTheBackBuffer)
{
    IDirect3DSurface9* frame = static_cast<IDirect3DSurface9*>(Resource(device_->GetFrameBufferId()));
    IDirect3DSurface9* back = nullptr;
    // GetBackBuffer adds a reference; it is kept to the end of the test, because the bound target
    // is compared with this pointer.
    real_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    ASSERT_NE(back, nullptr);
    int32_t w = 0, h = 0;
    device_->GetFrameBufferSize(&w, &h);
    // Left half red, right half blue: the centred 4:3 part of a wide frame
    // buffer changes which colour lands where.
    RECT left = {0, 0, w / 2, h}, right = {w / 2, 0, w, h};
    real_->ColorFill(frame, &left, 0xFFFF0000);
    real_->ColorFill(frame, &right, 0xFF0000FF);
    // Green occurs in neither half of the frame buffer, so a green sample means that the copy did
    // not reach that place.
    real_->ColorFill(back, nullptr, 0xFF00FF00);

    device_->SetSmaaLevel(2); // no post-process: a level above 0 still resolves plainly
    device_->ResolveFrameBuffer();
    // The samples lie four pixels from the left and right edges, where a copy confined to the
    // middle of the back buffer would leave green. The mask drops the top byte, which carries no
    // colour.
    EXPECT_EQ(testsupport::ReadPixel(real_, back, 4, h / 2) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(testsupport::ReadPixel(real_, back, w - 4, h / 2) & 0xFFFFFF, 0x0000FFu);

    // Filling again wipes the first copy; otherwise the second could do nothing and still pass.
    real_->ColorFill(back, nullptr, 0xFF00FF00);
    device_->BlitFrameBuffer(false);
    EXPECT_EQ(testsupport::ReadPixel(real_, back, 4, h / 2) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(testsupport::ReadPixel(real_, back, w - 4, h / 2) & 0xFFFFFF, 0x0000FFu);

    // Bind* switch render target 0 between back buffer and frame buffer.
    device_->BindBackBuffer();
    IDirect3DSurface9* bound = nullptr;
    real_->GetRenderTarget(0, &bound);
    EXPECT_EQ(bound, back);
    bound->Release();
    device_->BindFrameBuffer();
    real_->GetRenderTarget(0, &bound);
    EXPECT_EQ(bound, frame);
    bound->Release();
    back->Release();
}

// A factory that counts what the table asks of it.
TEST_F(DeviceContextTest, ResetWhileStillLostTouchesNothing)
{
    // Two kinds of object are watched side by side: one that is told of the loss and the reset,
    // and one that is replaced.
    CountingFactory::Log survivor, recreated;
    CountingFactory* s = new CountingFactory(false, &survivor);
    const int32_t sid = device_->RegisterResource(s, s->Create(device_));
    CountingFactory* r = new CountingFactory(true, &recreated);
    const int32_t rid = device_->RegisterResource(r, r->Create(device_));
    // The address is kept to show that the refused attempts leave the very same object in the
    // table.
    IUnknown* before = Resource(rid);
    ASSERT_NE(before, nullptr);

    DeviceLossHook hook(real_);
    EXPECT_EQ(device_->ResetDevice(), 0) << "a device that is not lost needs no reset";
    // While the device answers that it is still lost, Direct3D does not let it be reset, so the
    // context has to wait and be asked again later.
    hook.Lose(D3DERR_DEVICELOST);
    device_->OnDeviceLost();
    EXPECT_TRUE(device_->IsDeviceLost());
    // The caller gets D3DERR_DEVICENOTRESET as "not yet", although the device itself answered
    // D3DERR_DEVICELOST. The reset count of 0 that follows also covers the earlier call on a
    // device that was not lost.
    EXPECT_EQ(device_->ResetDevice(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(hook.resets, 0);
    // Objects must not even be told of the loss yet. If they were let go on each refused attempt,
    // a long loss would tear them down again and again.
    EXPECT_EQ(survivor.lost, 0);
    EXPECT_EQ(recreated.creates, 1);
    EXPECT_EQ(Resource(rid), before);
    EXPECT_TRUE(device_->IsDeviceLost());

    // Any other answer than "not reset" is treated the same way.
    hook.Lose(D3DERR_DRIVERINTERNALERROR);
    EXPECT_EQ(device_->ResetDevice(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(hook.resets, 0);

    // From here the device can be reset, and the same call that was refused twice now goes
    // through.
    hook.Lose(D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device_->ResetDevice(), 0);
    EXPECT_EQ(hook.resets, 1);
    EXPECT_EQ(hook.lastResetResult, D3D_OK);
    EXPECT_FALSE(device_->IsDeviceLost());
    // The surviving object is kept: no second creation, and one lost call paired with one reset
    // call.
    EXPECT_EQ(survivor.creates, 1);
    EXPECT_EQ(survivor.lost, 1);
    EXPECT_EQ(survivor.reset, 1);
    EXPECT_EQ(recreated.creates, 2) << "the default-pool object was made again";
    // An object that is made again is released and created, so it gets no notice of the loss.
    EXPECT_EQ(recreated.lost, 0);
    EXPECT_NE(Resource(rid), nullptr);
    EXPECT_NE(Resource(sid), nullptr);
    // The loss is announced once although ResetDevice was called several times, and the reset is
    // announced for the successful attempt alone.
    const std::vector<std::string> expected = {"ID3D9Context_Initialized", "ID3D9Context_DeviceLost",
                                               "ID3D9Context_DeviceReset"};
    EXPECT_EQ(events_->names, expected);
}

TEST_F(DeviceContextTest, ResetKeepsSpritesAndFontsAndRemakesDefaultPoolObjects)
{
    const int32_t sprite = device_->CreateSprite();
    // The last character of the face name lies outside ASCII, so a conversion through the wrong
    // code page would show in the description read back below.
    const int32_t font = device_->CreateFont(14, 0, 700, 1, FALSE, DEFAULT_CHARSET, 0, 0, 0, u8"Tahoma \u6977");
    const int32_t managed = device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    const int32_t target = device_->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    ASSERT_TRUE(sprite && font && managed && target);
    IUnknown* spriteBefore = Resource(sprite);
    IUnknown* fontBefore = Resource(font);
    IUnknown* managedBefore = Resource(managed);
    // The font's own description carries the face name, turned to UTF-16.
    auto faceOf = [this, font]() {
        D3DXFONT_DESCW desc = {};
        // The font is looked up by id on each call, so after the resets this describes the object
        // the table holds then. On failure the text returned matches no expected name and makes
        // the message readable.
        ID3DXFont* object = static_cast<ID3DXFont*>(Resource(font));
        if (!object || FAILED(object->GetDescW(&desc)))
            return std::wstring(L"(no description)");
        return std::wstring(desc.FaceName);
    };
    EXPECT_EQ(faceOf(), L"Tahoma \u6977");

    DeviceLossHook hook(real_);
    // One round would not show a reference leaked by the remaking itself: it blocks the next
    // Reset, so the cycle is repeated.
    for (int round = 0; round < 3; ++round) {
        hook.Lose();
        device_->OnDeviceLost();
        ASSERT_EQ(device_->ResetDevice(), 0) << "round " << round;
        ASSERT_EQ(hook.lastResetResult, D3D_OK) << "every default-pool object was released before Reset";
    }
    EXPECT_EQ(Resource(sprite), spriteBefore);
    EXPECT_EQ(Resource(font), fontBefore);
    EXPECT_EQ(Resource(managed), managedBefore);
    EXPECT_EQ(faceOf(), L"Tahoma \u6977");
    IUnknown* targetAfter = Resource(target);
    ASSERT_NE(targetAfter, nullptr);
    D3DSURFACE_DESC desc;
    static_cast<IDirect3DTexture9*>(targetAfter)->GetLevelDesc(0, &desc);
    // The remade texture must come from the parameters of its creation; the render-target usage
    // shows that they were kept.
    EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
    // The frame buffer is bound again after the reset.
    IDirect3DSurface9* bound = nullptr;
    // Reset puts the device's back buffer at render target 0, and the frame buffer is itself a new
    // object by now, so the context has to bind the new one.
    real_->GetRenderTarget(0, &bound);
    EXPECT_EQ(static_cast<IUnknown*>(bound), Resource(device_->GetFrameBufferId()));
    bound->Release();
}

// The platform puts every device state back to its default on Reset; the
// context sets again what the device held before the first attempt, also
// when attempts were refused in between. A default-pool texture bound at the
// reset is not held (the platform would refuse the reset) nor bound again; a
// managed one is.
TEST_F(DeviceContextTest, ResetKeepsTheDeviceState)
{
    const int32_t managedId = device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    const int32_t targetId = device_->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    ASSERT_TRUE(managedId && targetId);

    D3DMATRIX view = {};
    // The three matrices share this diagonal and differ in one other element or more, so a
    // transform put back into the wrong place would not compare equal.
    view._11 = view._22 = view._33 = view._44 = 1.0f;
    view._43 = 5.0f;
    D3DMATRIX world = view;
    world._41 = -2.0f;
    D3DMATRIX texture1 = view;
    texture1._31 = 0.5f;
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse.g = 0.5f;
    light.Position.y = 3.0f;
    light.Range = 10.0f;
    light.Attenuation0 = 1.0f;
    D3DMATERIAL9 material = {};
    material.Diffuse.r = 0.25f;
    material.Emissive.b = 0.75f;
    // A part of the target with a narrowed depth range: it differs from the full-size viewport
    // that binding a render target sets.
    const D3DVIEWPORT9 viewport = {10, 20, 300, 200, 0.25f, 0.75f};
    const float plane[4] = {0.0f, 1.0f, 0.0f, -2.0f};
    auto state = [&](D3DRENDERSTATETYPE type) {
        // The start value matches none of the states tested, so a failed read counts as "does not
        // hold". The two lambdas below do the same.
        DWORD v = 0xDEADBEEF;
        real_->GetRenderState(type, &v);
        return v;
    };
    auto stage = [&](DWORD index, D3DTEXTURESTAGESTATETYPE type) {
        DWORD v = 0xDEADBEEF;
        real_->GetTextureStageState(index, type, &v);
        return v;
    };
    auto sampler = [&](DWORD index, D3DSAMPLERSTATETYPE type) {
        DWORD v = 0xDEADBEEF;
        real_->GetSamplerState(index, type, &v);
        return v;
    };
    auto transformIs = [&](D3DTRANSFORMSTATETYPE type, const D3DMATRIX& expected) {
        D3DMATRIX m = {};
        return SUCCEEDED(real_->GetTransform(type, &m)) && std::memcmp(&m, &expected, sizeof(m)) == 0;
    };
    auto boundTexture = [&](DWORD index) {
        // GetTexture adds a reference, and it must not outlive this call: held on a default-pool
        // texture it would make the coming Reset fail. An empty stage gives null.
        IDirect3DBaseTexture9* t = nullptr;
        real_->GetTexture(index, &t);
        if (t)
            t->Release(); // compared by address only
        return static_cast<IUnknown*>(t);
    };
    // One device state, with a way to set it and a way to ask whether it still holds. The same
    // question is put before the loss and after the reset, so a wrong check shows before the reset
    // is blamed.
    struct Case {
        const char* what;
        std::function<void()> set;
        std::function<bool()> holds;
    };
    // The lambdas refer to the locals above by reference and look the managed texture up by id
    // when they run.
    const Case cases[] = {
        {"cull mode", [&] { real_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE); },
         [&] { return state(D3DRS_CULLMODE) == D3DCULL_NONE; }},
        {"blend factors",
         [&] {
             real_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
             real_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
         },
         [&] { return state(D3DRS_SRCBLEND) == D3DBLEND_SRCALPHA && state(D3DRS_DESTBLEND) == D3DBLEND_INVSRCALPHA; }},
        {"fog colour", [&] { real_->SetRenderState(D3DRS_FOGCOLOR, 0x00123456); },
         [&] { return state(D3DRS_FOGCOLOR) == 0x00123456; }},
        {"ambient", [&] { real_->SetRenderState(D3DRS_AMBIENT, 0x00404040); },
         [&] { return state(D3DRS_AMBIENT) == 0x00404040; }},
        {"stage 1 colour operation", [&] { real_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD); },
         [&] { return stage(1, D3DTSS_COLOROP) == D3DTOP_ADD; }},
        {"stage 0 alpha argument", [&] { real_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE); },
         [&] { return stage(0, D3DTSS_ALPHAARG1) == D3DTA_DIFFUSE; }},
        {"sampler 0 magnification", [&] { real_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR); },
         [&] { return sampler(0, D3DSAMP_MAGFILTER) == D3DTEXF_LINEAR; }},
        {"sampler 3 addressing", [&] { real_->SetSamplerState(3, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP); },
         [&] { return sampler(3, D3DSAMP_ADDRESSU) == D3DTADDRESS_CLAMP; }},
        {"view", [&] { real_->SetTransform(D3DTS_VIEW, &view); }, [&] { return transformIs(D3DTS_VIEW, view); }},
        {"world", [&] { real_->SetTransform(D3DTS_WORLD, &world); }, [&] { return transformIs(D3DTS_WORLD, world); }},
        {"texture 1 transform", [&] { real_->SetTransform(D3DTS_TEXTURE1, &texture1); },
         [&] { return transformIs(D3DTS_TEXTURE1, texture1); }},
        {"light 3 and its switch",
         [&] {
             // A light's description and its switch are separate states, so both have to be set
             // here and both are read back.
             real_->SetLight(3, &light);
             real_->LightEnable(3, TRUE);
         },
         [&] {
             D3DLIGHT9 l = {};
             BOOL on = FALSE;
             // These structures consist of four-byte fields without padding, so comparing their
             // bytes compares their values.
             return SUCCEEDED(real_->GetLight(3, &l)) && std::memcmp(&l, &light, sizeof(l)) == 0 &&
                 SUCCEEDED(real_->GetLightEnable(3, &on)) && on;
         }},
        {"material", [&] { real_->SetMaterial(&material); },
         [&] {
             D3DMATERIAL9 m = {};
             return SUCCEEDED(real_->GetMaterial(&m)) && std::memcmp(&m, &material, sizeof(m)) == 0;
         }},
        {"clip plane 2", [&] { real_->SetClipPlane(2, plane); },
         [&] {
             float p[4] = {};
             return SUCCEEDED(real_->GetClipPlane(2, p)) && std::memcmp(p, plane, sizeof(p)) == 0;
         }},
        {"vertex format", [&] { real_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1); },
         [&] {
             DWORD fvf = 0;
             return SUCCEEDED(real_->GetFVF(&fvf)) && fvf == (D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
         }},
        {"managed texture on stage 2",
         [&] { real_->SetTexture(2, static_cast<IDirect3DTexture9*>(Resource(managedId))); },
         [&] { return boundTexture(2) == Resource(managedId); }},
        // Set last: the render target binds of the reset reset the viewport.
        {"viewport", [&] { real_->SetViewport(&viewport); },
         [&] {
             D3DVIEWPORT9 v = {};
             return SUCCEEDED(real_->GetViewport(&v)) && std::memcmp(&v, &viewport, sizeof(v)) == 0;
         }},
    };

    DeviceLossHook hook(real_);
    // The first pass resets at once and the second is refused twice before it succeeds. States
    // read from the device after a refused attempt could no longer be relied on, which the second
    // pass would show.
    for (int refused : {0, 2}) {
        for (const Case& c : cases)
            c.set();
        for (const Case& c : cases)
            ASSERT_TRUE(c.holds()) << c.what << " was not set";
        // Stage 0 holds the default-pool texture while stage 2 holds the managed one, so the two
        // rules are tested in the same reset.
        real_->SetTexture(0, static_cast<IDirect3DTexture9*>(Resource(targetId)));
        ASSERT_EQ(boundTexture(0), Resource(targetId));
        hook.Lose();
        device_->OnDeviceLost();
        hook.refusedResets = refused;
        for (int attempt = 0; attempt < refused; ++attempt) {
            // The device's own refusal is handed on as it is, unlike the D3DERR_DEVICENOTRESET
            // given when the context does not try at all.
            EXPECT_EQ(device_->ResetDevice(), D3DERR_INVALIDCALL) << "attempt " << attempt;
        }
        ASSERT_EQ(device_->ResetDevice(), 0) << refused << " refused";
        ASSERT_EQ(hook.lastResetResult, D3D_OK) << refused << " refused";
        for (const Case& c : cases)
            EXPECT_TRUE(c.holds()) << c.what << ", after " << refused << " refused resets";
        // The stage must be empty: the old texture is gone, and the one made in its place is not
        // put on the stage by the context.
        EXPECT_EQ(boundTexture(0), nullptr) << "the default-pool texture is not bound again";
    }
}

TEST_F(DeviceContextTest, OverlayLibraryLivesWithTheDevice)
{
    ASSERT_TRUE(overlay_library::IsStarted());
    // The Chinese face decides the font scale; without one the default font
    // keeps scale 1.
    const bool chinese =
        !overlay_library::FindFontFile("Microsoft YaHei").empty() || !overlay_library::FindFontFile("SimSun").empty();
    int32_t bw = 0, bh = 0;
    device_->GetBackBufferSize(&bw, &bh);
    // The scale grows with the back buffer's height: 1080 gives 1.5 and 1440 gives 2. Which branch
    // applies depends on the fonts of the machine, so the test asks the same lookup.
    EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, chinese ? static_cast<float>(bh) / 720.0f : 1.0f);
    // Shutdown is called here so that its effect on the overlay can be seen while the test is
    // still running.
    device_->Shutdown();
    EXPECT_FALSE(overlay_library::IsStarted());
}

TEST(OverlayFonts, FaceNamesMatchRegistryNamesByPrefix)
{
    // An unknown face gives an empty path, which is also what the font scale test above takes as
    // "no such font".
    EXPECT_EQ(overlay_library::FindFontFile("No Such Face Anywhere"), "");
    // A face the registry lists: its value name, lower-cased and cut short,
    // still finds the file; the path is the Windows font folder's.
    HKEY key = nullptr;
    ASSERT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", 0, KEY_READ, &key),
        ERROR_SUCCESS);
    char name[256] = {}, data[256] = {};
    DWORD nameLen = sizeof(name), dataLen = sizeof(data), type = 0;
    bool found = false;
    for (DWORD i = 0; !found; ++i) {
        // Both lengths are overwritten with the sizes found, so they are set back to the full
        // buffers for each value; otherwise a short name would leave too little room for a longer
        // one after it.
        nameLen = sizeof(name);
        dataLen = sizeof(data);
        const LONG rc = RegEnumValueA(key, i, name, &nameLen, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataLen);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        // An entry that is too long or not a string is passed over and the search goes on. Four
        // characters are the minimum because the prefix below takes four. Once found, the loop
        // ends and name still holds that entry.
        found = rc == ERROR_SUCCESS && type == REG_SZ && nameLen >= 4;
    }
    // Closed ahead of the skip, which leaves the function at once.
    RegCloseKey(key);
    if (!found)
        GTEST_SKIP() << "no fonts listed in the registry";
    // A registry value such as "Arial (TrueType)" becomes "aria". Several fonts may share such a
    // prefix, so the checks below look at the folder and the presence of a file name, not at which
    // file was picked.
    std::string face(name, 4);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char outside ASCII can have.
    for (char& c : face)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string path = overlay_library::FindFontFile(face.c_str());
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    // rfind with start position 0 looks at the beginning of the string alone, so this is a "starts
    // with" check.
    EXPECT_EQ(path.rfind(std::string(windows) + "\\Fonts\\", 0), 0u) << path;
    // The text "\Fonts\" is 7 characters long. With "C:\Windows" the folder part takes 10 + 7 =
    // 17, so the path must be longer than that.
    EXPECT_GT(path.size(), std::strlen(windows) + 7) << "a file name follows the folder";
}

template <bool FullScreen>
class WidescreenContextTest : public DeviceContextTest {
protected:
    // The service has to be registered before the context is initialised, because the sizes of
    // both buffers are settled during that step.
    void BeforeInitialize() override
    {
        ASSERT_EQ(context_->AddService("IWidescreen", new testsupport::FixedWidescreen(512, 384, FullScreen)), 1);
    }
};
// TEST_F builds a class name from its first argument, which a template with arguments cannot
// supply; the typedefs give it plain names.
typedef WidescreenContextTest<false> WindowedWidescreenTest;
typedef WidescreenContextTest<true> FullScreenWidescreenTest;

TEST_F(WindowedWidescreenTest, GameResolutionForBothBuffers)
{
    int32_t fw = 0, fh = 0, bw = 0, bh = 0;
    device_->GetFrameBufferSize(&fw, &fh);
    device_->GetBackBufferSize(&bw, &bh);
    EXPECT_EQ(fw, 512);
    EXPECT_EQ(fh, 384);
    EXPECT_EQ(bw, 512);
    EXPECT_EQ(bh, 384);
    RECT r;
    GetWindowRect(window_, &r);
    // The window keeps the width the test bed gave it, even though the buffers are 512 wide.
    EXPECT_EQ(r.right - r.left, kWidth) << "a windowed game's window is left alone";
    D3DSURFACE_DESC desc;
    static_cast<IDirect3DSurface9*>(Resource(device_->GetFrameBufferId()))->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 512u);
}

TEST_F(FullScreenWidescreenTest, DesktopSizedBackBufferAndWindow)
{
    int32_t fw = 0, fh = 0, bw = 0, bh = 0;
    device_->GetFrameBufferSize(&fw, &fh);
    device_->GetBackBufferSize(&bw, &bh);
    EXPECT_EQ(fw, 512);
    EXPECT_EQ(fh, 384);
    // The game's size applies to the frame buffer alone here; the back buffer takes the desktop's,
    // so the picture is scaled when it is copied.
    EXPECT_EQ(bw, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(bh, GetSystemMetrics(SM_CYSCREEN));
    RECT r;
    GetWindowRect(window_, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, bw) << "the window covers the desktop";
    EXPECT_EQ(r.bottom, bh);
    IDirect3DSurface9* back = nullptr;
    // The device's own back buffer is measured too, so that the size the context reports is not
    // merely a stored number.
    real_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    EXPECT_EQ(static_cast<int32_t>(desc.Width), bw);
    back->Release();
}

// The anti-aliasing object works on the frame buffer (its input and its target
// are frame-buffer sized), so it is made for the frame buffer's size, also in
// full screen where the back buffer is the desktop's.
struct PostProcessRequest {
    int calls = 0;
    // The level starts at -1 and the sizes at 0, so a request that was not made cannot be mistaken
    // for the expected one.
    int width = 0, height = 0, level = -1;
};

std::unique_ptr<IFramePostProcess> RecordRequest(IDirect3DDevice9*, int width, int height, int level, void* user)
{
    // The user pointer registered with the maker is the fixture's request_, which is where the
    // arguments are left for the test.
    PostProcessRequest* request = static_cast<PostProcessRequest*>(user);
    ++request->calls;
    request->width = width;
    request->height = height;
    request->level = level;
    // Null leaves the context without a post-process; the recorded arguments are what the test
    // needs.
    return nullptr;
}

class FullScreenPostProcessTest : public FullScreenWidescreenTest {
protected:
    void BeforeInitialize() override
    {
        // The base step registers the 512x384 full-screen service. Without it both buffers would
        // take the desktop's size and the test could not tell them apart.
        FullScreenWidescreenTest::BeforeInitialize();
        // Level and maker are set ahead of initialisation, because the test expects the request to
        // have been made by the time its body starts.
        device_->SetSmaaLevel(2);
        device_->SetFramePostProcessMaker(&RecordRequest, &request_);
    }
    // As a member of the fixture it exists before initialisation and outlasts the test body, so
    // the pointer given to the context stays valid throughout.
    PostProcessRequest request_;
};

TEST_F(FullScreenPostProcessTest, AntiAliasingIsMadeForTheFrameBuffer)
{
    int32_t bw = 0, bh = 0;
    device_->GetBackBufferSize(&bw, &bh);
    // On a desktop 512 pixels wide the recorded width would be right for either buffer and prove
    // nothing, so the test stops here.
    ASSERT_NE(bw, 512) << "the back buffer must differ from the frame buffer for this check";
    EXPECT_EQ(request_.calls, 1);
    EXPECT_EQ(request_.width, 512);
    EXPECT_EQ(request_.height, 384);
    EXPECT_EQ(request_.level, 2);
}

} // namespace
