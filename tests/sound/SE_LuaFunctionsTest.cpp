// The sound functions of the Lua machine: engine_SoundLength and the master
// volume functions with their argument-count rule.
#include "sound/SE_LuaFunctions.h"
#include "SoundFixture.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "sound/SE_SoundCore.h"

namespace {

class SoundLuaTest : public SoundFixture {
protected:
    void SetUp() override {
        SoundFixture::SetUp();
        saved = ProvidedLuaFunctions();
        RegisterSoundLuaFunctions();
        LUA_Init();
    }
    void TearDown() override {
        LUA_Done();
        SetProvidedLuaFunctions(saved);
        FreeSoundCore();
        SoundFixture::TearDown();
    }
    void Run(const std::string& text) { LuaMachine()->RunCommand(text); }
    std::string Get(const std::string& expr) { return script_GetVar(expr); }
    std::vector<ProvidedLuaFunction> saved;
};

TEST_F(SoundLuaTest, SoundLengthMeasuresTheFileAsNamed) {
    Put("a.wav", soundgen::WaveFile({{"fmt ", soundgen::FormatChunk(1, 1, 8000, 8000, 1, 8, 2)},
                                     {"LIST", "abcde"},
                                     {"data", std::string(4000, 'x')}}));
    Run("r = engine_SoundLength('" + dir.File("a.wav") + "') t = type(r)");
    EXPECT_EQ(Get("r"), "500");
    EXPECT_EQ(Get("t"), "string");
    EXPECT_TRUE(ReportedErrors().empty());
    Run("r = engine_SoundLength('" + dir.File("gone.wav") + "')");
    EXPECT_EQ(Get("r"), "0");
    EXPECT_EQ(Reports(),
              std::vector<std::string>{"function SoundDuration fault. File not found - " +
                                       dir.File("gone.wav") + " [mhl]"});
}

TEST_F(SoundLuaTest, GeneralVolumeGoesThroughTheSoundCore) {
    CreateSoundCore();
    ASSERT_EQ(SoundCore()->Init(nullptr), 0);
    Run("r = engine_SetGeneralVolume(25) v = engine_GetGeneralVolume()");
    EXPECT_EQ(Get("r"), "25");
    EXPECT_EQ(Get("v"), "25");
    int32_t raw = 0;
    SoundCore()->Primary()->GetVolume(&raw);
    EXPECT_EQ(raw, -2929);
    Run("engine_SetGeneralVolume(48.5) v = engine_GetGeneralVolume()"); // ties go to even
    SoundCore()->Primary()->GetVolume(&raw);
    EXPECT_EQ(raw, -1676); // 48 %
    Run("engine_SetGeneralVolume(1e30) v = engine_GetGeneralVolume()");
    EXPECT_EQ(Get("v"), "100");
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(SoundLuaTest, GeneralVolumeChecksItsArgumentCount) {
    Run("a = engine_GetGeneralVolume(1) b = engine_SetGeneralVolume()"
        " c = engine_SetGeneralVolume(1, 2) d = engine_GetGeneralVolume()");
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{"engine_GetGeneralVolume: NumElements<>0 [mhl]",
                                        "engine_SetGeneralVolume: NumElements<>1 [mhl]",
                                        "engine_SetGeneralVolume: NumElements<>1 [mhl]"}));
    EXPECT_EQ(Get("d"), "0"); // no sound core: 0
}

} // namespace
