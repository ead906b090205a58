// Effect parameters set through their handles on an effect packed by fxpack
// and loaded by D3DX on the test bed. A set must reach the effect when the
// value is new and only then: a value put into the effect behind the
// handle's back stays when the handle is asked for the value it set last.
#include "renderer/ConstantTableParamHandle.h"
#include "tests/support/BareDevice.h"
#include "tools/fxpack/FxPack.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Declares one parameter for every setter the tests try; the names in the case table must match
// these. The shaders read just m, f4 and f.
const char kEffect[] = "bool b; int i; float f; float2 f2; float3 f3; float4 f4; float4x4 m;\n"
                       "float fa[20]; bool ba[4]; float4x4 ma[2]; texture t;\n"
                       "float4 Vs(float4 pos : POSITION) : POSITION { return mul(pos, m); }\n"
                       "float4 Ps() : COLOR0 { return f4 * f; }\n"
                       "technique T { pass P { VertexShader = compile vs_2_0 Vs();"
                       " PixelShader = compile ps_2_0 Ps(); } }\n";

// Cuts the path at its last slash of either kind: "C:\t\a.exe" gives "C:\t".
std::string ExeFolder()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path);
    return s.substr(0, s.find_last_of("\\/"));
}

// The common form for values of all types, so that one table and one loop can serve every setter.
typedef std::vector<uint8_t> Bytes;

// Copies the object bytes of count elements; count is in elements, not bytes.
template <class T>
Bytes BytesOf(const T* values, size_t count)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(values);
    return Bytes(p, p + count * sizeof(T));
}

// The way back from BytesOf. The pointer is valid while the vector lives unchanged, and T must be
// the type the bytes were made from.
template <class T>
const T* As(const Bytes& bytes)
{
    return reinterpret_cast<const T*>(bytes.data());
}

// Consecutive values: Floats(20, 1) is 1 to 20.
std::vector<float> Floats(size_t n, float first)
{
    std::vector<float> v(n);
    for (size_t k = 0; k < n; ++k)
        v[k] = first + static_cast<float>(k);
    return v;
}

// Device and effect are made once and shared, so parameter values carry over from test to test.
// Each test therefore starts with its own handle and sets the values it relies on.
class ParamHandles : public ::testing::Test {
protected:
    // Every failure leaves effect_ null, and SetUp turns that into a skip with the reason.
    static void SetUpTestSuite()
    {
        bed_ = new testsupport::BareDevice;
        testsupport::BareDeviceOptions options;
        if (!bed_->Create(options))
            return;
        const std::string folder = ExeFolder() + "\\param_handle_case";
        CreateDirectoryA(folder.c_str(), nullptr);
        const std::string path = folder + "\\handles.fx";
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            // The size less one keeps the literal's terminating zero out of the effect source.
            std::fwrite(kEffect, 1, sizeof(kEffect) - 1, f);
            std::fclose(f);
        }
        std::vector<uint8_t> binary;
        if (!fxpack::PackEffectFile(path, {}, &binary, &reason_)) {
            reason_ = "pack: " + reason_;
            return;
        }
        const HRESULT hr = D3DXCreateEffect(bed_->Device(), binary.data(), static_cast<UINT>(binary.size()), nullptr,
                                            nullptr, 0, nullptr, &effect_, nullptr);
        if (FAILED(hr))
            reason_ = "D3DXCreateEffect failed";
    }
    // The effect goes first, since it was created on the device.
    static void TearDownTestSuite()
    {
        if (effect_)
            effect_->Release();
        effect_ = nullptr;
        delete bed_;
        bed_ = nullptr;
    }
    // An empty reason_ means that the device itself could not be made, so the bed's own
    // explanation is shown instead.
    void SetUp() override
    {
        if (!effect_)
            GTEST_SKIP() << (reason_.empty() ? bed_->Reason() : reason_);
    }

    // Static because the framework builds a new fixture object for each test.
    static testsupport::BareDevice* bed_;
    static ID3DXEffect* effect_;
    static std::string reason_;
};

testsupport::BareDevice* ParamHandles::bed_ = nullptr;
ID3DXEffect* ParamHandles::effect_ = nullptr;
std::string ParamHandles::reason_;

// Gives setters with different argument types one signature; each lambda in the table turns the
// bytes back into what its setter takes.
typedef std::function<HRESULT(ConstantTableParamHandle&, ID3DXEffect*, const Bytes&)> SetThrough;

// Walks each parameter type through the same steps: set a value, change the effect directly, set
// the same value again, set a different one, bind again, and finally try without an effect or
// binding. The direct change in between makes a skipped set visible.
TEST_F(ParamHandles, ASetReachesTheEffectOnlyWithANewValue)
{
    const D3DXMATRIX m1(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const D3DXMATRIX m2(-1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0.5f, 0, 0, 1);
    D3DXMATRIX m3 = m1;
    m3._44 = 17; // differs in its last element only
    // The first and third arrays share their first matrix, so they differ only from byte 64 on.
    const D3DXMATRIX ma1[2] = {m1, m2}, ma2[2] = {m2, m1}, ma3[2] = {m1, m3};
    std::vector<float> fa1 = Floats(20, 1), fa2 = Floats(20, 100), fa3 = fa1;
    fa3[19] = -5; // beyond the first 64 bytes: only the whole value tells it apart
    const BOOL yes = TRUE, no = FALSE;
    // The third array differs from the first in its last element, which a comparison of the
    // leading part would miss.
    const BOOL ba1[4] = {TRUE, FALSE, TRUE, FALSE}, ba2[4] = {FALSE, FALSE, FALSE, TRUE},
               ba3[4] = {TRUE, FALSE, TRUE, TRUE};
    const INT i1 = 7, i2 = -3, i3 = 1 << 20;
    const float f1 = 0.25f, f2 = 8, f3 = -1;
    const float v2a[2] = {1, 2}, v2b[2] = {3, 4}, v2c[2] = {1, 5};
    const float v3a[3] = {1, 2, 3}, v3b[3] = {0, 0, 0}, v3c[3] = {1, 2, 4};
    const D3DXVECTOR4 v4a(1, 2, 3, 4), v4b(0, 0, 0, 1), v4c(1, 2, 3, 5);

    // The first and third values must differ, or the set that should go through would be skipped.
    // The second must differ from the first, or a skipped set could not be told from a repeated
    // one.
    struct Case {
        const char* name;
        UINT size;
        SetThrough set;
        Bytes a, b, c; // set through the handle; put in behind its back; a different one
    };
    // Sizes are in bytes: a BOOL takes 4, so four take 16; 20 floats take 80 and two matrices 128.
    const Case cases[] = {
        {"b", 4,
         [](ConstantTableParamHandle& h, ID3DXEffect* e, const Bytes& v) { return h.SetBool(e, *As<BOOL>(v) != 0); },
         BytesOf(&yes, 1), BytesOf(&no, 1), BytesOf(&no, 1)},
        {"i", 4, [](ConstantTableParamHandle& h, ID3DXEffect* e, const Bytes& v) { return h.SetInt(e, *As<INT>(v)); },
         BytesOf(&i1, 1), BytesOf(&i2, 1), BytesOf(&i3, 1)},
        {"f", 4,
         [](ConstantTableParamHandle& h, ID3DXEffect* e, const Bytes& v) { return h.SetFloat(e, *As<float>(v)); },
         BytesOf(&f1, 1), BytesOf(&f2, 1), BytesOf(&f3, 1)},
        {"f2", 8,
         [](ConstantTableParamHandle& h, ID3DXEffect* e, const Bytes& v) { return h.SetFloat2(e, As<float>(v)); },
         BytesOf(v2a, 2), BytesOf(v2b, 2), BytesOf(v2c, 2)},
        {"f3", 12,
         [](ConstantTableParamHandle& h, ID3DXEffect* e, const Bytes& v) { return h.SetFloat3(e, As<float>(v)); },
         BytesOf(v3a, 3), BytesOf(v3b, 3), BytesOf(v3c, 3)},
        {"f4", 16,
         [](ConstantTableParamHandle& h, ID3DXEffect* e, const Bytes& v) {
             return h.SetFloat4(e, *As<D3DXVECTOR4>(v));
         },
         BytesOf(&v4a, 1), BytesOf(&v4b, 1), BytesOf(&v4c, 1)},
        {"m", 64,
         [](ConstantTableParamHandle& h, ID3DXEffect* e, const Bytes& v) { return h.SetMatrix(e, *As<D3DXMATRIX>(v)); },
         BytesOf(&m1, 1), BytesOf(&m2, 1), BytesOf(&m3, 1)},
        {"fa", 80,
         [](ConstantTableParamHandle& h, ID3DXEffect* e, const Bytes& v) {
             return h.SetFloatArray(e, As<float>(v), 20);
         },
         BytesOf(fa1.data(), 20), BytesOf(fa2.data(), 20), BytesOf(fa3.data(), 20)},
        {"ba", 16,
         [](ConstantTableParamHandle& h, ID3DXEffect* e, const Bytes& v) { return h.SetBoolArray(e, As<BOOL>(v), 4); },
         BytesOf(ba1, 4), BytesOf(ba2, 4), BytesOf(ba3, 4)},
        {"ma", 128,
         [](ConstantTableParamHandle& h, ID3DXEffect* e, const Bytes& v) {
             return h.SetMatrixArray(e, As<D3DXMATRIX>(v), 2);
         },
         BytesOf(ma1, 2), BytesOf(ma2, 2), BytesOf(ma3, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const D3DXHANDLE direct = effect_->GetParameterByName(nullptr, c.name);
        ASSERT_NE(direct, nullptr);
        // Reads through the effect's own handle, so the result shows what the effect holds and not
        // what the tested handle remembers.
        auto read = [&] {
            Bytes now(c.size);
            EXPECT_EQ(effect_->GetValue(direct, now.data(), c.size), D3D_OK);
            return now;
        };
        ConstantTableParamHandle handle;
        ASSERT_TRUE(handle.Bind(effect_, c.name));
        EXPECT_EQ(handle.Handle(), direct);
        EXPECT_EQ(handle.Size(), c.size);
        EXPECT_FALSE(handle.HasValue());

        // The changed flag is static, shared by all handles, so it is cleared before a step that
        // checks it.
        ConstantTableParamHandle::ClearParametersChanged();
        EXPECT_EQ(c.set(handle, effect_, c.a), D3D_OK);
        EXPECT_EQ(read(), c.a) << "a first value is set";
        EXPECT_TRUE(ConstantTableParamHandle::ParametersChanged());

        ConstantTableParamHandle::ClearParametersChanged();
        // The direct write goes round the handle, which still remembers its own value. For f: 0.25
        // was set, 8 is put in, 0.25 is asked for again, and 8 must still be there.
        ASSERT_EQ(effect_->SetValue(direct, c.b.data(), c.size), D3D_OK);
        EXPECT_EQ(c.set(handle, effect_, c.a), D3D_OK);
        EXPECT_EQ(read(), c.b) << "the value the handle set last is not set again";
        EXPECT_FALSE(ConstantTableParamHandle::ParametersChanged());

        // The flag was just seen to be false, so it needs no clearing here. For the BOOL parameter
        // the effect already holds this value from the direct write, so there only the raised flag
        // proves that the set took place.
        EXPECT_EQ(c.set(handle, effect_, c.c), D3D_OK);
        EXPECT_EQ(read(), c.c) << "a different value is set";
        EXPECT_TRUE(ConstantTableParamHandle::ParametersChanged());

        // Bound again (the effect was rebuilt): nothing is remembered.
        ASSERT_TRUE(handle.Bind(effect_, c.name));
        ConstantTableParamHandle::ClearParametersChanged();
        ASSERT_EQ(effect_->SetValue(direct, c.b.data(), c.size), D3D_OK);
        // The same value the handle set last before binding again. It reaches the effect only if
        // Bind made the handle forget it.
        EXPECT_EQ(c.set(handle, effect_, c.c), D3D_OK);
        EXPECT_EQ(read(), c.c) << "after binding again";
        EXPECT_TRUE(ConstantTableParamHandle::ParametersChanged());

        // Unbound, or without an effect: nothing is set, nothing raised.
        ConstantTableParamHandle::ClearParametersChanged();
        // The handle is still bound and the value differs from its last one, so the error comes
        // from the null effect and not from a comparison.
        EXPECT_EQ(c.set(handle, nullptr, c.a), D3DERR_INVALIDCALL);
        handle.Reset();
        EXPECT_FALSE(handle.IsValid());
        EXPECT_EQ(c.set(handle, effect_, c.a), D3DERR_INVALIDCALL);
        // Both refused calls must leave the last good value in place.
        EXPECT_EQ(read(), c.c);
        EXPECT_FALSE(ConstantTableParamHandle::ParametersChanged());
    }
}

TEST_F(ParamHandles, TexturesAreComparedByObject)
{
    IDirect3DDevice9* device = bed_->Device();
    IDirect3DTexture9* first = nullptr;
    IDirect3DTexture9* second = nullptr;
    // Both textures have the same size and format, so nothing but the pointer tells them apart.
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &first, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &second, nullptr), D3D_OK);
    // GetTexture adds a reference, which is given back at once. The returned pointer serves for
    // comparison; the test's own references keep the textures alive.
    auto bound = [&] {
        IDirect3DBaseTexture9* now = nullptr;
        EXPECT_EQ(effect_->GetTexture("t", &now), D3D_OK);
        if (now)
            now->Release();
        return now;
    };
    ConstantTableParamHandle handle(effect_, "t");
    ASSERT_TRUE(handle.IsValid());
    ConstantTableParamHandle::ClearParametersChanged();
    EXPECT_EQ(handle.SetTexture(effect_, first), D3D_OK);
    EXPECT_EQ(bound(), first);
    EXPECT_TRUE(ConstantTableParamHandle::ParametersChanged());
    ConstantTableParamHandle::ClearParametersChanged();
    // Swaps the texture directly; asking the handle for the first one again must then leave the
    // second in place.
    ASSERT_EQ(effect_->SetTexture("t", second), D3D_OK);
    EXPECT_EQ(handle.SetTexture(effect_, first), D3D_OK);
    EXPECT_EQ(bound(), second) << "the same texture is not set again";
    EXPECT_FALSE(ConstantTableParamHandle::ParametersChanged());
    // Null counts as a value of its own: it differs from the remembered texture, so it is set and
    // raises the flag. It also leaves the shared effect without a texture before the releases
    // below.
    EXPECT_EQ(handle.SetTexture(effect_, nullptr), D3D_OK);
    EXPECT_EQ(bound(), nullptr);
    EXPECT_TRUE(ConstantTableParamHandle::ParametersChanged());
    first->Release();
    second->Release();
}

// A failed Bind must leave the handle unusable: the setter returns an error and the changed flag
// stays down.
TEST_F(ParamHandles, AParameterTheEffectLacksSetsNothing)
{
    ConstantTableParamHandle handle;
    EXPECT_FALSE(handle.Bind(effect_, "noSuchParameter"));
    EXPECT_FALSE(handle.IsValid());
    // The parameter name is a good one here, so the refusal is due to the null effect.
    EXPECT_FALSE(handle.Bind(nullptr, "f"));
    ConstantTableParamHandle::ClearParametersChanged();
    EXPECT_EQ(handle.SetFloat(effect_, 1.0f), D3DERR_INVALIDCALL);
    EXPECT_FALSE(ConstantTableParamHandle::ParametersChanged());
}

} // namespace
