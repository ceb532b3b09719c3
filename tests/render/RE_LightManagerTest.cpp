// The eight device light slots and their owner tags.
#include "render/RE_LightManager.h"
#include "DeviceFixture.h"

using namespace platform::d3d9;

namespace {
const D3DCOLORVALUE kWhite = {1, 1, 1, 1};

// A light that was never set has no entry in the device's map, so a missing entry counts as
// disabled.
bool Enabled(const DeviceState& s, uint32_t i) {
    auto it = s.lights.find(i);
    return it != s.lights.end() && it->second.enabled;
}
} // namespace

TEST_F(DeviceFixture, LightSlotsAreHandedOutByTagAndFreedByTagMask) {
    MakeDevice();
    TLightManager lights;
    // Tags are bit masks. The 3 shares a bit with 1 and with 2, which lets the mask test below
    // tell a bitwise match from an equal tag.
    const uint16_t tags[8] = {1, 2, 3, 4, 8, 16, 32, 64};
    for (int i = 0; i < 8; ++i) {
        // Slots are filled from the lowest up, and the result points into the manager's own array.
        D3DLIGHT9* l = lights.AddPointLight(tags[i], {float(i), 0, 0}, kWhite, 1.0f, 0.0f);
        ASSERT_EQ(l, &lights.Light(i));
        EXPECT_TRUE(Enabled(State(), i));
    }
    EXPECT_EQ(lights.LightsInUse(), 8);

    // A ninth request gets none and changes nothing on the device.
    ClearCallLog();
    EXPECT_EQ(lights.AddPointLight(128, {0, 0, 0}, kWhite, 1, 0), nullptr);
    EXPECT_EQ(lights.AddDirectionalLight(128, {0, 0, 1}, kWhite), nullptr);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(lights.LightsInUse(), 8);

    // Tag mask 0x3 frees the lights tagged 1, 2 and 3; the one tagged 4 stays.
    lights.FreeByTag(0x3);
    for (int i = 0; i < 8; ++i) {
        // A tag of 0 marks a free slot.
        EXPECT_EQ(lights.Tag(i) == 0, i < 3) << i;
        EXPECT_EQ(Enabled(State(), i), i >= 3) << i;
    }
    EXPECT_EQ(lights.LightsInUse(), 5);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"LightEnable(0, 0)", "LightEnable(1, 0)",
                                                 "LightEnable(2, 0)"}));

    // A freed slot is handed out again, the lowest first.
    lights.AddPointLight(4, {0, 0, 0}, kWhite, 1, 0);
    // Slot 0 was taken again just above, so with slots 1 and 2 both free the lowest is 1.
    lights.FreeSlot(1);
    EXPECT_EQ(lights.FindFreeSlot(), 1);
    EXPECT_EQ(lights.AddDirectionalLight(2, {0, 0, 1}, kWhite), &lights.Light(1));
    EXPECT_EQ(lights.Tag(1), 2);
}

// The colour passed in goes to Diffuse only; Specular is a fixed 0.4 and the point light's Ambient
// is 0. A point light takes its attenuation from the caller, while a directional light gets fixed
// values.
TEST_F(DeviceFixture, PointAndDirectionalLightRecords) {
    MakeDevice();
    TLightManager lights;
    const D3DCOLORVALUE c = {0.5f, 0.25f, 1.0f, 1.0f};
    const D3DLIGHT9& p = *lights.AddPointLight(6, {1, 2, 3}, c, 1.0f, 0.5f);
    EXPECT_EQ(p.Type, D3DLIGHT_POINT);
    EXPECT_EQ(p.Position, (D3DVECTOR{1, 2, 3}));
    EXPECT_EQ(p.Diffuse, c);
    EXPECT_EQ(p.Specular, (D3DCOLORVALUE{0.4f, 0.4f, 0.4f, 0.4f}));
    EXPECT_EQ(p.Ambient, (D3DCOLORVALUE{0, 0, 0, 0}));
    EXPECT_EQ(p.Range, 1e9f);
    EXPECT_EQ(p.Attenuation0, 1.0f);
    EXPECT_EQ(p.Attenuation1, 0.5f);
    const D3DLIGHT9& d = *lights.AddDirectionalLight(18, {0, 0, -1}, c);
    EXPECT_EQ(d.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(d.Direction, (D3DVECTOR{0, 0, -1}));
    EXPECT_EQ(d.Range, 9999.0f);
    EXPECT_EQ(d.Attenuation0, 0.0f);
    EXPECT_EQ(d.Attenuation1, 0.05f);
    // The device got the records themselves.
    EXPECT_EQ(State().lights.at(1).light.Range, 9999.0f);
    EXPECT_EQ(State().lights.at(0).light.Position, (D3DVECTOR{1, 2, 3}));
}

TEST_F(DeviceFixture, SlotsCannotBeLostThroughTagZeroOrDoubleFrees) {
    MakeDevice();
    TLightManager lights;
    // A tag-0 light would read as free while lit.
    EXPECT_EQ(lights.AddPointLight(0, {0, 0, 0}, kWhite, 1, 0), nullptr);
    lights.AddPointLight(1, {0, 0, 0}, kWhite, 1, 0);
    // Freeing a slot twice, freeing an empty one, and the indices -1 and 8 just outside the range
    // are all ignored, so the count stays at 0 and does not go negative.
    lights.FreeSlot(0);
    lights.FreeSlot(0);
    lights.FreeSlot(5);
    lights.FreeSlot(-1);
    lights.FreeSlot(8);
    EXPECT_EQ(lights.LightsInUse(), 0);
    lights.AddPointLight(1, {0, 0, 0}, kWhite, 1, 0);
    lights.ClearSlot(0);
    EXPECT_EQ(lights.LightsInUse(), 0);
    EXPECT_FALSE(Enabled(State(), 0));
}

// No fixture makes a device here. The manager must then keep its tags and records without any
// device call, and still hand out a slot.
TEST(TLightManager, WithoutADeviceTheSlotsAreStillKept) {
    ASSERT_FALSE(d3dd);
    TLightManager lights;
    EXPECT_NE(lights.AddPointLight(2, {0, 0, 0}, {1, 1, 1, 1}, 1, 0), nullptr);
    EXPECT_EQ(lights.LightsInUse(), 1);
    // This mask covers all 16 bits of a tag, so it matches any tag that is not 0.
    lights.FreeByTag(0xFFFF);
    EXPECT_EQ(lights.LightsInUse(), 0);
}
