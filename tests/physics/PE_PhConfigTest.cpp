// The parameter block from a mesh entry: conversions by 57.3, the class from
// the type word or the radius, the collision and path-finder factors and
// their defaults, and the block's size check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/Errors.h"
#include "core/GameObjectParams.h"
#include "physics/PE_PhConfig.h"

namespace {

// Builds a small object tree by hand, makes config objects from it and compares the resulting
// block field by field. SetUp links an object to a mesh entry whose parameter list starts with no
// values set; a test then writes values with Set or SetText and calls Build, which creates the
// config and hands back its block. Values have to be written before Build, because each
// expectation is read from a config created after the change. Errors go to a shared router, which
// is reset around every test so that a count of one means this test's error.
class PhConfig : public ::testing::Test {
protected:
    void SetUp() override {
        ResetErrorRouter();
        table = new TBaseGameObjectList("mesh", nullptr);
        mesh = new TBaseGameObjectList("ship_mesh", table);
        params = new TBaseGameObjectList("physic_params", mesh);
        for (const char* name :
             {"ph_StaticRotate90Time", "ph_StartMoveAngle", "ph_MaxPitchAngle", "ph_MaxVelocity",
              "ph_AccelerateTime", "ph_RotateDistance", "ph_RotateForceMultiply", "ph_RotateFading",
              "ph_MaxRotateVelocity", "ph_RollForceMultiply", "ph_RollFading", "ph_MaxRollAngle"})
            new TGameObjectSubParam(name, params);
        new TGameObjectStringParam("ph_Type", params);
        new TGameObjectStringParam("ph_UseInFindWay", params);
        object = new TBaseGameObjectList("ship", nullptr);
        // The config is created from the object alone, so this link is the way from it to
        // ship_mesh and on to physic_params.
        auto* link = new TGameObjectLinkParam("mesh", object, table);
        link->setValue(mesh);
    }
    void TearDown() override {
        if (config) config->Free();
        object->Free();
        table->Free();
        DestroyManager().Process();
        // Reset last, so that anything reported while the lists are being freed is dropped too.
        ResetErrorRouter();
    }
    // The cast is unchecked, so the name must be one of the twelve numeric parameters made in
    // SetUp. A missing name or one of the string parameters would be undefined behaviour.
    void Set(const char* name, float v) {
        static_cast<TGameObjectSubParam*>(params->Find(name))->setValue(v);
    }
    // Reuses the string parameter if it is there and adds it otherwise. ph_collDist and
    // ph_PathFinderDist are not made in SetUp, so the defaults apply until a test sets them here.
    void SetText(const char* name, const std::string& v) {
        if (auto* p = dynamic_cast<TGameObjectStringParam*>(params->Find(name)))
            p->setValue(v);
        else
            new TGameObjectStringParam(name, params, v);
    }
    // Frees the config of the previous call, so a reference returned earlier dangles once Build
    // runs again. Take a fresh reference after each call.
    const TShipPhysicParams& Build(float radius) {
        if (config) config->Free();
        config = PhConfigObjClass::Create(object, radius);
        return config->Data();
    }

    TBaseGameObjectList* table = nullptr;
    TBaseGameObjectList* mesh = nullptr;
    TBaseGameObjectList* params = nullptr;
    TBaseGameObjectList* object = nullptr;
    PhConfigObjClass* config = nullptr;
};

TEST_F(PhConfig, ValuesFromTheMeshEntryOfTheObject) {
    Set("ph_MaxPitchAngle", 45);
    Set("ph_StartMoveAngle", 90);
    Set("ph_MaxVelocity", 300);
    Set("ph_AccelerateTime", 3);
    Set("ph_StaticRotate90Time", 1.5f);
    Set("ph_RotateForceMultiply", 2);
    Set("ph_RotateFading", 0.5f);
    Set("ph_MaxRotateVelocity", 90);
    Set("ph_RollForceMultiply", 10);
    Set("ph_RollFading", 2);
    Set("ph_MaxRollAngle", 30);
    const TShipPhysicParams& d = Build(30);
    EXPECT_EQ(d.phClass, PH_CLASS_SMALL);
    // Together with the 2.7 expected for radius 50, this fits 1.2 + 75 / radius: 75 / 30 = 2.5
    // gives 3.7, and 75 / 50 = 1.5 gives 2.7.
    EXPECT_NEAR(d.collDist, 3.7f, 1e-6f);
    EXPECT_NEAR(d.collDist * 30, 111.0f, 1e-4f); // the main sphere's collision radius
    EXPECT_NEAR(d.maxPitchAngle, 0.785340f, 1e-6f);
    // 45 / 57.3 is 0.785340 while pi / 4 is 0.785398. The gap of about 0.000058 must stay, so an
    // exact degree conversion fails here.
    EXPECT_GT(std::fabs(d.maxPitchAngle - static_cast<float>(M_PI / 4)), 5e-5f);
    // The angle is stored as its cosine. 90 / 57.3 = 1.570681 falls just short of pi / 2, which
    // leaves 0.000116 instead of 0.
    EXPECT_NEAR(d.startMoveCos, 0.000116f, 1e-6f);
    // ph_MaxVelocity fills both this field and maxVelocity.
    EXPECT_EQ(d.topSpeed, 300);
    EXPECT_EQ(d.maxVelocity, 300);
    EXPECT_EQ(d.accelerateTime, 3);
    EXPECT_EQ(d.staticRotate90Time, 1.5f);
    EXPECT_EQ(d.rotateForceMultiply, 2);
    EXPECT_EQ(d.rotateFading, 0.5f);
    EXPECT_NEAR(d.maxRotateVelocity, 1.570681f, 1e-6f);
    EXPECT_EQ(d.rollForceMultiply, 10);
    EXPECT_EQ(d.rollFading, 2);
    EXPECT_NEAR(d.maxRollAngle, 30 / 57.3f, 1e-7f);
    // The default, as no ph_PathFinderDist exists in this test.
    EXPECT_EQ(d.pathFinderDist, 10);
    // Fields the configuration never fills.
    EXPECT_EQ(d.aiMode, 0);
    EXPECT_EQ(d.reserved, 0);
    EXPECT_EQ(d.rotateMass, 0);
    // ph_UseInFindWay does exist here but has no text set, which reads as 0.
    EXPECT_EQ(d.useInFindWay, 0);

    Set("ph_StartMoveAngle", 60);
    EXPECT_NEAR(Build(30).startMoveCos, 0.5f, 1e-3f);
}

TEST_F(PhConfig, ClassFromTheTypeWordOrTheRadius) {
    // With an empty type the radius decides: below 10 gives 1, from 10 to below 100 gives 2, 100
    // gives 4, 700 and the larger ones give 8, and zero or less gives 0. A known word wins over
    // the radius in any letter case, so "missile" at 500 is still 1. An unknown word does not fall
    // back to the radius: "ship" at 30 gives 0, not 2.
    const struct {
        const char* type;
        float radius;
        int32_t bits;
    } cases[] = {
        {"", 9.99f, 1},        {"", 10, 2},         {"", 99.9f, 2},    {"", 100, 4},
        {"", 700, 8},          {"", 2000, 8},       {"", 5000, 8},     {"", 0, 0},
        {"", -3, 0},           {"missile", 500, 1}, {"SMALL", 500, 2}, {"Barga", 5, 4},
        {"big", 5, 8},         {"player", 5, 16},   {"field", 5, 32},  {"Container", 5, 64},
        {"FIELD_NSC", 5, 128}, {"ship", 30, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.radius));
        SetText("ph_Type", c.type);
        EXPECT_EQ(Build(c.radius).phClass, c.bits);
    }
}

TEST_F(PhConfig, CollisionFactorDefaultsAndOverrides) {
    EXPECT_NEAR(Build(50).collDist, 2.7f, 1e-6f);
    // No radius: the bare factor, no division by zero.
    EXPECT_EQ(Build(0).collDist, 1.2f);
    // A negative radius is handled like zero; put into 1.2 + 75 / radius it would turn the factor
    // negative.
    EXPECT_EQ(Build(-5).collDist, 1.2f);
    SetText("ph_collDist", "1.75");
    SetText("ph_PathFinderDist", "4");
    // At radius 0 the result is the given factor itself, in place of the bare 1.2.
    EXPECT_EQ(Build(0).collDist, 1.75f);
    EXPECT_EQ(Build(50).pathFinderDist, 4.0f);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(PhConfig, UnreadableFactorsAreFatal) {
    for (const char* name : {"ph_collDist", "ph_PathFinderDist"}) {
        SCOPED_TRACE(name);
        ResetErrorRouter();
        // Made and freed within each pass, so that only one unreadable factor exists at a time and
        // exactly one error is expected.
        auto* p = new TGameObjectStringParam(name, params, "near");
        Build(50);
        ASSERT_EQ(ReportedErrors().size(), 1u);
        EXPECT_EQ(ReportedErrors()[0].flags, "mhl");
        p->Free();
    }
}

TEST_F(PhConfig, UseInFindWayTexts) {
    // The words match in any letter case, and a number counts as true when it is not zero, as 2.5
    // does. Text that is neither, including a number with trailing characters such as "1x", gives
    // 0.
    const struct {
        const char* text;
        uint8_t value;
    } cases[] = {{"true", 1}, {"TRUE", 1}, {"False", 0}, {"1", 1}, {"0", 0},
                 {"2.5", 1},  {"", 0},     {"yes", 0},   {"1x", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SetText("ph_UseInFindWay", c.text);
        EXPECT_EQ(Build(30).useInFindWay, c.value);
    }
}

TEST_F(PhConfig, GetDataChecksTheSize) {
    Set("ph_MaxVelocity", 123);
    Build(30);
    TShipPhysicParams out;
    // The pattern makes any byte that GetData leaves unwritten show up in the memcmp, padding
    // included.
    std::memset(&out, 0xAB, sizeof(out));
    config->GetData(&out, sizeof(out));
    EXPECT_EQ(std::memcmp(&out, &config->Data(), sizeof(out)), 0);
    EXPECT_EQ(config->GetMaxVelocity(), 123);
    EXPECT_EQ(config->GetPhClass(), PH_CLASS_SMALL);

    unsigned char small[80];
    std::memset(small, 0xAB, sizeof(small));
    // 72 is not the size of the block, so the call must report and copy nothing. The buffer is
    // larger than the requested size, and its pattern reveals a write.
    config->GetData(small, 72);
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message,
              "PhConfigObjClass.GetData: _size <> sizeof(TShipPhysicParams)");
    EXPECT_EQ(small[0], 0xAB);
}

TEST_F(PhConfig, WithoutAMeshEntryTheMeshValuesStayZero) {
    // This object has no mesh link at all. The class and the collision factor still come out,
    // because they can be worked out from the radius alone.
    auto* bare = new TBaseGameObjectList("bare", nullptr);
    auto* c = PhConfigObjClass::Create(bare, 30);
    EXPECT_EQ(c->Data().maxVelocity, 0);
    EXPECT_EQ(c->Data().phClass, PH_CLASS_SMALL);
    EXPECT_NEAR(c->Data().collDist, 3.7f, 1e-6f);
    c->Free();
    bare->Free();
}

} // namespace
