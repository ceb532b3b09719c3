/*
 * Checks a class registry that maps names to class descriptions and builds objects from them. The
 * fixture gives each test its own registry holding three classes, two of them under one name,
 * while reported errors go to a router shared between tests. Lookups are judged by the address of
 * the returned description, and failed ones by what the router collected.
 */
#include "core/ClassManager.h"

#include <gtest/gtest.h>

#include "core/Errors.h"
#include "platform/win/Text.h"

namespace {

// Two classes that both call themselves TGameObjectParam, to see which registration stays.
class TFirstParam : public TEngineObject {
    ZORV_ENGINE_CLASS(TFirstParam)
};
class TSecondParam : public TEngineObject {
    ZORV_ENGINE_CLASS(TSecondParam)
};
// Written out by hand because the registered name differs from the C++ class name.
const TClassInfo& TFirstParam::StaticClass() {
    static const TClassInfo info{"TGameObjectParam", &TEngineObject::StaticClass(),
                                 []() -> TEngineObject* { return new TFirstParam(); }};
    return info;
}
const TClassInfo& TSecondParam::StaticClass() {
    static const TClassInfo info{"TGameObjectParam", &TEngineObject::StaticClass(),
                                 []() -> TEngineObject* { return new TSecondParam(); }};
    return info;
}
class TPlainList : public TEngineObject {
    ZORV_ENGINE_CLASS(TPlainList)
};
ZORV_DEFINE_CLASS(TPlainList, TEngineObject)

class ClassManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reports outlive a test, so the error counts below hold only from an emptied router.
        ResetErrorRouter();
        reg.RegisterClass(TFirstParam::StaticClass());
        // Must come second: the tests expect the earlier holder of the name to stay.
        reg.RegisterClass(TSecondParam::StaticClass());
        reg.RegisterClass(TPlainList::StaticClass());
    }
    TClassManager reg;
};

TEST_F(ClassManagerTest, LookupIgnoresLetterCaseAndTheFirstRegistrationStays) {
    // Three registrations under two distinct names leave two entries.
    EXPECT_EQ(reg.Count(), 2u);
    EXPECT_EQ(reg.GetClass("tgameobjectparam"), &TFirstParam::StaticClass());
    EXPECT_EQ(reg.GetClass("TGAMEOBJECTPARAM"), &TFirstParam::StaticClass());
    EXPECT_EQ(reg.GetClass("TPlainList"), &TPlainList::StaticClass());
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(ClassManagerTest, ObjectsAreBuiltByNameThroughTheVirtualConstructor) {
    TEngineObject* obj = reg.CreateObject("tplainlist");
    ASSERT_NE(obj, nullptr);
    EXPECT_STREQ(obj->ClassName(), "TPlainList");
    obj->Free();
    obj = reg.CreateObject("TGameObjectParam");
    ASSERT_NE(obj, nullptr);
    // Both classes register the same name, so only the dynamic type tells which factory ran.
    EXPECT_NE(dynamic_cast<TFirstParam*>(obj), nullptr);
    obj->Free();
}

TEST_F(ClassManagerTest, AnUnknownNameIsFatalAndNamesTheClass) {
    EXPECT_EQ(reg.GetClass("TNoSuchClass"), nullptr);
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message,
              platform::Utf8ToCp1251("Класс TNoSuchClass не зарегистрирован"));
    EXPECT_EQ(ReportedErrors()[0].flags, "mhl");

    // Drops the report from GetClass, so the single one counted below comes from CreateObject.
    ResetErrorRouter();
    EXPECT_EQ(reg.CreateObject("TNoSuchClass"), nullptr);
    EXPECT_EQ(ReportedErrors().size(), 1u);
}

TEST(ClassManagerGlobal, OneInstance) {
    EXPECT_EQ(&ClassManager(), &ClassManager());
}

} // namespace
