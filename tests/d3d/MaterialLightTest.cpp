// Materials and lights: a material handle selects the record at that moment;
// lights drive Direct3D 9's lights only while they hold a viewport's slot.
#include "tests/d3d/D3D6Family.h"

#include <cstring>
#include <vector>

using namespace d3dbed;

namespace {

// Data goes from the material to its handle, then through the MATERIAL light state into Direct3D
// 9. The values are copied at the moment of selection, so the order of SetMaterial and
// SetLightState decides what Direct3D 9 sees.
TEST_F(Family, MaterialHandleSelectsTheRecordAtThatMoment)
{
    dx6::IDirect3DMaterial3* material = NewMaterial();
    ASSERT_NE(nullptr, material);
    // The filler makes a GetMaterial that writes nothing fail. The whole record has to come back
    // zero, dwSize included.
    dx6::D3DMATERIAL zero = Filled<dx6::D3DMATERIAL>(0x55);
    ASSERT_EQ(D3D_OK, material->GetMaterial(&zero));
    const dx6::D3DMATERIAL allZero = {};
    EXPECT_EQ(0, std::memcmp(&zero, &allZero, sizeof(zero))) << "a new material is all zero";
    EXPECT_EQ(E_INVALIDARG, material->SetMaterial(nullptr));

    dx6::D3DMATERIAL m = {};
    m.dwSize = sizeof(m);
    // The values differ within the record, so a swapped channel or a swapped colour member shows
    // up as a mismatch.
    m.diffuse = {0.5f, 0.25f, 0.125f, 1.0f};
    m.ambient = {0.1f, 0.2f, 0.3f, 0.4f};
    m.specular = {0.9f, 0.8f, 0.7f, 0.6f};
    m.emissive = {0.01f, 0.02f, 0.03f, 0.04f};
    m.power = 12.0f;
    ASSERT_EQ(D3D_OK, material->SetMaterial(&m));
    dx6::D3DMATERIALHANDLE handle = 0;
    ASSERT_EQ(D3D_OK, material->GetHandle(device_.Get(), &handle));
    // The handle is the material's address cut to the handle's width, which is why the cast goes
    // through uintptr_t first. It therefore means something only while the material is alive.
    EXPECT_EQ(static_cast<dx6::D3DMATERIALHANDLE>(reinterpret_cast<uintptr_t>(material)), handle);

    ASSERT_EQ(D3D_OK, device_->SetLightState(dx6::D3DLIGHTSTATE_MATERIAL, handle));
    D3DMATERIAL9 got = {};
    ASSERT_EQ(D3D_OK, device9_->GetMaterial(&got));
    const float expected[] = {0.5f, 0.25f, 0.125f, 1.0f,  0.1f,  0.2f,  0.3f,  0.4f, 0.9f,
                              0.8f, 0.7f,  0.6f,   0.01f, 0.02f, 0.03f, 0.04f, 12.0f};
    // Same order as the expected list: four colours of four channels, then power. A failure at
    // index 16 is thus the power, and index 4 is the ambient red.
    const float actual[] = {got.Diffuse.r,  got.Diffuse.g,  got.Diffuse.b,  got.Diffuse.a,  got.Ambient.r,
                            got.Ambient.g,  got.Ambient.b,  got.Ambient.a,  got.Specular.r, got.Specular.g,
                            got.Specular.b, got.Specular.a, got.Emissive.r, got.Emissive.g, got.Emissive.b,
                            got.Emissive.a, got.Power};
    for (size_t i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i)
        EXPECT_FLOAT_EQ(expected[i], actual[i]) << "material field " << i;

    // A later change reaches Direct3D 9 only with the next selection.
    m.power = 3.0f;
    // Without a new selection Direct3D 9 must keep 12; selecting the same handle again brings in
    // 3, so an unchanged handle may not be skipped as redundant.
    material->SetMaterial(&m);
    device9_->GetMaterial(&got);
    EXPECT_FLOAT_EQ(12.0f, got.Power);
    device_->SetLightState(dx6::D3DLIGHTSTATE_MATERIAL, handle);
    device9_->GetMaterial(&got);
    EXPECT_FLOAT_EQ(3.0f, got.Power);
    // Selecting handle 0 comes before the release, because the old handle is the address of an
    // object about to be destroyed. The count of 0 then shows that neither the handle nor the
    // selection left a reference.
    device_->SetLightState(dx6::D3DLIGHTSTATE_MATERIAL, 0);
    EXPECT_EQ(0u, material->Release());
}

// --- lights -----------------------------------------------------------------

dx6::D3DLIGHT2 MakeLight(DWORD size, DWORD flags, float red)
{
    dx6::D3DLIGHT2 l = {};
    // The full D3DLIGHT2 is filled whatever size is given. Passing sizeof(D3DLIGHT) thus yields an
    // older record with the flags value still lying in the bytes behind it.
    l.dwSize = size;
    l.dltType = dx6::D3DLIGHT_POINT;
    // Red is the caller's mark for telling lights apart when they are read back from Direct3D 9.
    l.dcvColor = {red, 0.5f, 0.25f, 1.0f};
    l.dvPosition.x = 1.0f;
    l.dvPosition.y = 2.0f;
    l.dvPosition.z = 3.0f;
    l.dvDirection.x = 0.0f;
    l.dvDirection.y = -1.0f;
    l.dvDirection.z = 0.0f;
    l.dvRange = 100.0f;
    l.dvFalloff = 1.0f;
    l.dvAttenuation0 = 1.0f;
    l.dvAttenuation1 = 0.5f;
    l.dvAttenuation2 = 0.25f;
    // The cone angles have no effect on a point light; they are set so that their copying can be
    // checked.
    l.dvTheta = 0.1f;
    l.dvPhi = 0.2f;
    l.dwFlags = flags;
    return l;
}

// The steps build on each other: the first light stays in slot 0 through the flag table, seven
// more fill slots 1 to 7, and one is left over to take slot 0 once it is freed.
TEST_F(Family, LightsDriveDirect3D9OnlyInAViewportSlot)
{
    dx6::IDirect3DViewport3* viewport = NewViewport();
    ASSERT_NE(nullptr, viewport);
    EXPECT_EQ(E_INVALIDARG, viewport->AddLight(nullptr));
    EXPECT_EQ(E_INVALIDARG, viewport->DeleteLight(nullptr));

    // Direct3D 9 light 0 starts as a marker so a change shows.
    D3DLIGHT9 marker = {};
    marker.Type = D3DLIGHT_DIRECTIONAL;
    marker.Direction.z = 1.0f;
    // No light made below has a red of 0.125, so reading it back proves that slot 0 was not
    // written.
    marker.Diffuse.r = 0.125f;
    device9_->SetLight(0, &marker);
    device9_->LightEnable(0, FALSE);

    dx6::IDirect3DLight* light = NewLight();
    ASSERT_NE(nullptr, light);
    EXPECT_EQ(E_INVALIDARG, light->SetLight(nullptr));
    dx6::D3DLIGHT2 legacy = MakeLight(sizeof(dx6::D3DLIGHT2), D3DLIGHT_ACTIVE | D3DLIGHT_NO_SPECULAR, 0.75f);
    ASSERT_EQ(D3D_OK, light->SetLight(reinterpret_cast<dx6::D3DLIGHT*>(&legacy)));
    D3DLIGHT9 got = {};
    device9_->GetLight(0, &got);
    EXPECT_EQ(0.125f, got.Diffuse.r) << "a light in no viewport changes nothing";
    // Starting from TRUE means a FALSE result has to come from the call itself.
    BOOL on = TRUE;
    device9_->GetLightEnable(0, &on);
    EXPECT_FALSE(on) << "a light in no viewport switches nothing on";

    ASSERT_EQ(D3D_OK, viewport->AddLight(light));
    // One reference is the test's, the second is the viewport's.
    EXPECT_EQ(2u, CountOf(light));
    ASSERT_EQ(D3D_OK, device9_->GetLight(0, &got)) << "the first light takes slot 0";
    EXPECT_EQ(D3DLIGHT_POINT, got.Type);
    EXPECT_EQ(0.75f, got.Diffuse.r);
    // The legacy light has a single colour, which feeds both diffuse and ambient. It also feeds
    // specular unless the no-specular flag is set.
    EXPECT_EQ(0.75f, got.Ambient.r);
    EXPECT_EQ(0.0f, got.Specular.r) << "no-specular flag";
    EXPECT_EQ(0.0f, got.Specular.g);
    EXPECT_EQ(2.0f, got.Position.y);
    EXPECT_EQ(-1.0f, got.Direction.y);
    EXPECT_EQ(100.0f, got.Range);
    EXPECT_EQ(0.5f, got.Attenuation1);
    EXPECT_EQ(0.25f, got.Attenuation2);
    EXPECT_FLOAT_EQ(0.1f, got.Theta);
    EXPECT_FLOAT_EQ(0.2f, got.Phi);
    device9_->GetLightEnable(0, &on);
    EXPECT_TRUE(on);

    // Changes to an attached light apply at once; the flags decide on/off.
    struct Case {
        const char* what;
        DWORD size, flags;
        bool on;
        float specular;
    };
    // The flags count only when dwSize says D3DLIGHT2. The older record is on and has specular; in
    // the last row the bytes behind it have all bits set, so reading them as flags would give a
    // specular of 0 instead of 0.5.
    const Case cases[] = {
        {"light2 active", sizeof(dx6::D3DLIGHT2), D3DLIGHT_ACTIVE, true, 0.5f},
        {"light2 inactive", sizeof(dx6::D3DLIGHT2), 0, false, 0.5f},
        {"light2 inactive, no specular", sizeof(dx6::D3DLIGHT2), D3DLIGHT_NO_SPECULAR, false, 0.0f},
        {"older light, no flags field", sizeof(dx6::D3DLIGHT), 0, true, 0.5f},
        {"older light with garbage past its end", sizeof(dx6::D3DLIGHT), 0xFFFFFFFF, true, 0.5f},
    };
    for (const Case& c : cases) {
        dx6::D3DLIGHT2 l = MakeLight(c.size, c.flags, 0.5f);
        ASSERT_EQ(D3D_OK, light->SetLight(reinterpret_cast<dx6::D3DLIGHT*>(&l))) << c.what;
        device9_->GetLightEnable(0, &on);
        EXPECT_EQ(c.on, on != FALSE) << c.what;
        device9_->GetLight(0, &got);
        EXPECT_EQ(c.specular, got.Specular.r) << c.what;
    }

    // A second light takes slot 1; a ninth stays unattached.
    std::vector<dx6::IDirect3DLight*> more;
    // With slot 0 taken, i = 0 to 6 go to slots 1 to 7. At i = 7 no slot is free, yet AddLight
    // still returns D3D_OK, so the reference count is what tells an attached light from an
    // unattached one.
    for (int i = 0; i < 8; ++i) {
        dx6::IDirect3DLight* l = NewLight();
        ASSERT_NE(nullptr, l);
        dx6::D3DLIGHT2 data = MakeLight(sizeof(dx6::D3DLIGHT2), D3DLIGHT_ACTIVE, 0.1f * static_cast<float>(i));
        l->SetLight(reinterpret_cast<dx6::D3DLIGHT*>(&data));
        EXPECT_EQ(D3D_OK, viewport->AddLight(l)) << "light " << i;
        more.push_back(l);
    }
    // Each one shows in its own Direct3D 9 slot, by its colour.
    for (int i = 0; i < 7; ++i) {
        ASSERT_EQ(D3D_OK, device9_->GetLight(i + 1, &got)) << "light " << i;
        EXPECT_FLOAT_EQ(0.1f * static_cast<float>(i), got.Diffuse.r) << "light " << i << " in slot " << i + 1;
        // Reset for each slot, so the TRUE of the slot before cannot pass for this one.
        on = FALSE;
        device9_->GetLightEnable(i + 1, &on);
        EXPECT_TRUE(on) << "slot " << i + 1;
        EXPECT_EQ(2u, CountOf(more[i]));
    }
    // The result of the next call is ignored; if it fails for a light that was never set, the
    // preset FALSE stands.
    on = FALSE;
    device9_->GetLightEnable(8, &on);
    EXPECT_FALSE(on) << "no ninth Direct3D 9 light";
    EXPECT_EQ(1u, CountOf(more[7])) << "no reference taken for the ninth";

    // Deleting switches the Direct3D 9 light off and drops the reference.
    dx6::D3DLIGHT2 active = MakeLight(sizeof(dx6::D3DLIGHT2), D3DLIGHT_ACTIVE, 0.5f);
    // The light is made active first, since finding it off after the deletion would otherwise
    // prove nothing.
    light->SetLight(reinterpret_cast<dx6::D3DLIGHT*>(&active));
    ASSERT_EQ(D3D_OK, viewport->DeleteLight(light));
    device9_->GetLightEnable(0, &on);
    EXPECT_FALSE(on);
    EXPECT_EQ(1u, CountOf(light));
    // A repeated deletion succeeds but must not release again: the count stays 1, the test's own
    // reference.
    EXPECT_EQ(D3D_OK, viewport->DeleteLight(light)) << "deleting a light in no slot";
    EXPECT_EQ(1u, CountOf(light));
    // The freed slot 0 goes to the next light added.
    ASSERT_EQ(D3D_OK, viewport->AddLight(more[7]));
    EXPECT_EQ(2u, CountOf(more[7]));
    device9_->GetLight(0, &got);
    EXPECT_FLOAT_EQ(0.7f, got.Diffuse.r) << "the ninth light in the freed slot 0";
    device9_->GetLightEnable(0, &on);
    EXPECT_TRUE(on);

    // The viewport's destruction releases its lights without switching them off.
    device9_->GetLightEnable(3, &on);
    EXPECT_TRUE(on);
    EXPECT_EQ(0u, viewport->Release());
    device9_->GetLightEnable(3, &on);
    EXPECT_TRUE(on);
    // The viewport has given back its references, so one Release per light reaches 0. A light it
    // still held would return 1.
    for (dx6::IDirect3DLight* l : more)
        EXPECT_EQ(0u, l->Release());
    EXPECT_EQ(0u, light->Release());
    // Destroying the viewport left its lights on in Direct3D 9, so the eight slots are switched
    // off here by hand.
    for (DWORD i = 0; i < 8; ++i)
        device9_->LightEnable(i, FALSE);
}

} // namespace
