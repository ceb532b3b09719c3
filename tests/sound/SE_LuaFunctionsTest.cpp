// The sound functions of the Lua machine: engine_SoundLength and the master
// volume functions with their argument-count rule.
#include "sound/SE_LuaFunctions.h"
#include "SoundFixture.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "sound/SE_SoundCore.h"
#include "sound/SE_SoundEngine.h"
#include "sound/SE_SpaceChannel.h"
#include "sound/SE_StreamChannel.h"

namespace {

// Runs Lua commands against the sound functions and reads the results back as text from Lua
// variables. The fixture registers the functions before the Lua machine starts and restores the
// earlier set after it has ended, so other tests are not affected. The first tests need no engine,
// and those for the general volume use at most the sound core. SoundScriptTest adds a real engine
// with its thread stopped, so that a script call can be followed to the state of a channel, or to
// the text of its report.
class SoundLuaTest : public SoundFixture {
protected:
    void SetUp() override {
        SoundFixture::SetUp();
        // The list must be copied before the sound functions are added, or TearDown would restore
        // a set that already contains them.
        saved = ProvidedLuaFunctions();
        RegisterSoundLuaFunctions();
        LUA_Init();
    }
    void TearDown() override {
        LUA_Done();
        SetProvidedLuaFunctions(saved);
        // Some of these tests never create a sound core, so this call also has to cope with there
        // being none.
        FreeSoundCore();
        SoundFixture::TearDown();
    }
    void Run(const std::string& text) { LuaMachine()->RunCommand(text); }
    std::string Get(const std::string& expr) { return script_GetVar(expr); }
    std::vector<ProvidedLuaFunction> saved;
};

TEST_F(SoundLuaTest, SoundLengthMeasuresTheFileAsNamed) {
    // At 8000 bytes a second, 4000 data bytes last 500 ms. The LIST chunk in front has an odd
    // length, so the reader must step over a chunk, with the padding RIFF asks for, to find the
    // data.
    Put("a.wav", soundgen::WaveFile({{"fmt ", soundgen::FormatChunk(1, 1, 8000, 8000, 1, 8, 2)},
                                     {"LIST", "abcde"},
                                     {"data", std::string(4000, 'x')}}));
    Run("r = engine_SoundLength('" + dir.File("a.wav") + "') t = type(r)");
    EXPECT_EQ(Get("r"), "500");
    EXPECT_EQ(Get("t"), "string");
    EXPECT_TRUE(ReportedErrors().empty());
    // A missing file gives 0 and a report, and the script runs on.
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
    // Both raw values in this test fit -10000 x (1 - fourth root of level / 100), rounded: level
    // 25 gives 1 - 0.7071, or -2929, and level 48 gives 1 - 0.8324, or -1676.
    EXPECT_EQ(raw, -2929);
    Run("engine_SetGeneralVolume(48.5) v = engine_GetGeneralVolume()"); // ties go to even
    SoundCore()->Primary()->GetVolume(&raw);
    EXPECT_EQ(raw, -1676); // 48 %
    // A value far outside the range of an integer must be limited to 100 before it is converted.
    Run("engine_SetGeneralVolume(1e30) v = engine_GetGeneralVolume()");
    EXPECT_EQ(Get("v"), "100");
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(SoundLuaTest, GeneralVolumeChecksItsArgumentCount) {
    // A wrong count is reported but does not stop the script: the calls are made in one command,
    // and the last of them still sets d.
    Run("a = engine_GetGeneralVolume(1) b = engine_SetGeneralVolume()"
        " c = engine_SetGeneralVolume(1, 2) d = engine_GetGeneralVolume()");
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{"engine_GetGeneralVolume: NumElements<>0 [mhl]",
                                        "engine_SetGeneralVolume: NumElements<>1 [mhl]",
                                        "engine_SetGeneralVolume: NumElements<>1 [mhl]"}));
    EXPECT_EQ(Get("d"), "0"); // no sound core: 0
}

} // namespace

namespace {

// engine_Sound and engine_PlaySound over a real engine (its thread stopped),
// with the scratch folder as the sound folder.
class SoundScriptTest : public SoundLuaTest {
protected:
    void SetUp() override {
        SoundLuaTest::SetUp();
        CreateSoundCore();
        auto e = std::make_unique<TSoundEngine>();
        // The plain pointer is taken before ownership moves to SetSoundEngine, so that the tests
        // can still look into the engine.
        engine = e.get();
        ASSERT_EQ(engine->Init(nullptr), 0);
        engine->Done();
        engine->SetFileFolder(dir.Path());
        SetSoundEngine(std::move(e));
        Put("click.wav", soundgen::WaveOf(soundgen::Tone(1, 22050, 16, 900, 6000, 1100)));
        // Reports made while setting up are dropped, so a test sees only its own.
        ResetErrorRouter();
    }
    void TearDown() override {
        // The engine is destroyed before the base fixture frees the sound core under it.
        SetSoundEngine(nullptr);
        SoundLuaTest::TearDown();
    }
    TSoundEngine* engine = nullptr;
};

TEST_F(SoundScriptTest, VolumeUnmutesAndSetsTheLevel) {
    Run("engine_Sound('volume', 'music', 40)");
    EXPECT_EQ(engine->GetVolume(1), 0.4f);
    // Ten ticks of 100 cover the whole stream fade time of 1000, so a fade still under way would
    // show up as a changed level.
    for (int i = 0; i < 10; ++i)
        engine->Tick(100);
    EXPECT_EQ(engine->GetVolume(1), 0.4f);
    Run("engine_Sound('VOLUME', 'SPACE', 50)"); // unmutes the channel Init muted
    // The space channel was muted by Init, so its new level appears only when the fade up is over;
    // 25 ticks of 100 are enough for that.
    for (int i = 0; i < 25; ++i)
        engine->Tick(100);
    EXPECT_EQ(engine->GetVolume(7), 0.5f);
    EXPECT_FALSE(engine->SpaceChannel()->Muted());
    Run("engine_Sound('VOLUME', 'ALL', 70)"); // only checks the level
    EXPECT_EQ(engine->GetVolume(1), 0.4f);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(SoundScriptTest, ArgumentFaultsEndTheGameWithTheirText) {
    struct Case {
        const char* call;
        const char* report;
    };
    // Levels must be whole numbers from 1 to 100: 100.5 is read as -1, and 0 and 101 are refused,
    // the latter even as a string and for ALL. Service and channel appear in upper case, and
    // ParamCount includes both of them. ADD needs seven parameters and PLAY six. In a script the
    // fade-in time stands before the fade-out time.
    const Case cases[] = {
        {"engine_Sound('VOLUME', 'MUSIC', 100.5)",
         "engine_Sound fault - wrong level value. Volume=-1; Service: VOLUME, Channel: MUSIC, "
         "ParamCount= 3"},
        {"engine_Sound('VOLUME', 'MUSIC', 0)",
         "engine_Sound fault - wrong level value. Volume=0; Service: VOLUME, Channel: MUSIC, "
         "ParamCount= 3"},
        {"engine_Sound('volume', 'all', '101')",
         "engine_Sound fault - wrong level value. Volume=101; Service: VOLUME, Channel: ALL, "
         "ParamCount= 3"},
        {"engine_Sound('mute', 'radio', 'maybe')",
         "engine_Sound fault - incorrect param - \"MAYBE\"; Service: MUTE, Channel: RADIO, "
         "ParamCount= 3"},
        {"engine_Sound('MUTE', 'SPACE')", "engine_Sound fault - incorrect param - \"\"; Service: "
                                          "MUTE, Channel: SPACE, ParamCount= 2"},
        {"engine_Sound('STOP', 'sfx')",
         "engine_Sound fault - incorrect channel; Service: STOP, Channel: SFX, ParamCount= 2"},
        {"engine_Sound('foo')",
         "engine_Sound fault - incorrect service; Service: FOO, Channel: , ParamCount= 1"},
        {"engine_Sound('ADD', 'MUSIC', 'click.wav', 100, 100, '')",
         "engine_Sound fault - be shy of params; Service: ADD, Channel: MUSIC, ParamCount= 6"},
        {"engine_Sound('ADD', 'MUSIC', 'click.wav', 'soon', 100, '', 0)",
         "engine_Sound fault - incorrect fadein time; Service: ADD, Channel: MUSIC, ParamCount= 7"},
        {"engine_Sound('PLAY', 'MUSIC', 'click.wav', 100, 1.5, '')",
         "engine_Sound fault - incorrect fadeout time; Service: PLAY, Channel: MUSIC, ParamCount= "
         "6"},
        {"engine_Sound('PLAY', 'MUSIC', 'click.wav', 100, 100)",
         "engine_Sound fault - be shy of params; Service: PLAY, Channel: MUSIC, ParamCount= 5"},
    };
    for (const Case& c : cases) {
        // The reports are cleared for each case, so that exactly one text is expected every time.
        ResetErrorRouter();
        Run(c.call);
        EXPECT_EQ(Reports(), std::vector<std::string>{std::string(c.report) + " [mhl]"}) << c.call;
    }
    EXPECT_EQ(engine->GetState(1, 9), 0); // none of them played anything
}

TEST_F(SoundScriptTest, ServicesReachTheirChannels) {
    Run("engine_Sound('MUTETIME', 'ALL', 'x') engine_Sound('LOOP', 'battle', 1)"
        " engine_Sound('MUTETIME', 'interface', '250') engine_Sound('MAXPLAYCOUNT', 'space', 2.9)"
        " engine_Sound('SMARTSTOPSTEP', 'all', 500) engine_Sound('TIMEFACTOR', 'all', 7)"
        " engine_Sound('ROLLOFF', 'all', 2)");
    // The word 'x' is no number and gives a fade time of 1. ALL reaches the streams only; the
    // sample channel has its 250 from its own call, where a numeric string is accepted.
    for (int ch = 1; ch <= 5; ++ch)
        EXPECT_EQ(engine->Stream(ch)->FadeTime(), 1) << ch;
    EXPECT_TRUE(engine->GetLoop(4));
    EXPECT_FALSE(engine->GetLoop(1));
    EXPECT_EQ(engine->SampleChannel()->FadeTime(), 250);
    // 2.9 is cut to 2, not rounded.
    EXPECT_EQ(engine->SpaceChannel()->MaxPlayCount(), 2);
    EXPECT_EQ(engine->SpaceChannel()->SmartStopStep(), 500);
    EXPECT_EQ(engine->SpaceChannel()->TimeFactor(), 7);
    EXPECT_EQ(platform::dsound8::InspectListener().applied.rolloffFactor, 2.0f);

    Put("m.wav", soundgen::WaveOf(soundgen::Ramp(2, 44100, 4410)));
    // ADD only prepares the stream, and START makes it play. PLAY further down does both in one
    // call.
    Run("engine_Sound('ADD', 'MUSIC', 'm.wav', 0, 0, 'x = 1', 0) engine_Sound('START', 'MUSIC')");
    EXPECT_EQ(engine->GetState(1, 9), 1);
    EXPECT_EQ(engine->GetFileName(1), dir.File("m.wav"));
    Run("engine_Sound('PLAY', 'radio', 'm.wav', 0, 0, '')");
    EXPECT_EQ(engine->GetState(3, 9), 1);
    Run("engine_Sound('CLEAR', 'radio') engine_Sound('STOP', 'music')");
    EXPECT_EQ(engine->GetFileName(3), "");
    // A stream that was stopped has state 2, which differs from the 0 of one that never played.
    EXPECT_EQ(engine->GetState(1, 9), 2);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(SoundScriptTest, InterfaceSamplesByIndex) {
    // In Lua, select('#', ...) counts the values it is given, so it tells a function that returns
    // nothing from one that returns nil.
    Run("n = select('#', engine_Sound('ADD', 'INTERFACE', 'click.wav', 0, 0, '', 0))");
    EXPECT_EQ(Get("n"), "0"); // engine_Sound returns nothing
    ASSERT_EQ(engine->SampleChannel()->Count(), 1);
    Run("engine_Sound('PLAYSOUND', 'INTERFACE', 0)");
    EXPECT_TRUE(engine->SampleChannel()->Buffer(0)->GetPlaying());
    Run("engine_Sound('PLAYSOUND', 'MUSIC', 0)");
    // A fault inside the engine goes to its log, where the newest line comes first; it is not
    // raised as a script error.
    EXPECT_NE(engine->GetLogText(1).find("ERR SoundEngine.PlaySound fault. Channel=Music, ID=0#R"),
              std::string::npos);
    // The sample is still playing from the call above and has to be stopped first, or the next
    // check would say nothing about engine_PlaySound.
    engine->SampleChannel()->StopAll();
    // Unlike engine_Sound, this function takes the channel name exactly as written: 'Interface'
    // and 'menu' play nothing, 'interface' does. Further arguments are ignored.
    Run("engine_PlaySound('click.wav', 'Interface') engine_PlaySound('click.wav', 'menu')");
    EXPECT_FALSE(engine->SampleChannel()->Buffer(0)->GetPlaying());
    Run("engine_PlaySound('click.wav', 'interface', 1, 'x', 2, 3)");
    EXPECT_TRUE(engine->SampleChannel()->Buffer(0)->GetPlaying());
    EXPECT_EQ(engine->SampleChannel()->Count(), 1);
    // The old names are real and do nothing.
    Run("engine_LoadSound('a', 'b') engine_UnloadSound('a') engine_UnloadAllSounds()"
        " engine_SetSoundPan(1, 2) engine_StopSound(1)");
    EXPECT_TRUE(ReportedErrors().empty());
    // No function with Sound in its name may be left among the pending ones.
    for (const std::string& name : PendingLuaFunctions())
        EXPECT_EQ(name.find("Sound"), std::string::npos) << name;
}

TEST_F(SoundScriptTest, WithSoundOffOnlyTheArgumentFaultsAreRaised) {
    // Replacing the engine destroys the real one, so the fixture's pointer is cleared and must not
    // be used in this test.
    SetSoundEngine(std::make_unique<TSoundGag>());
    engine = nullptr;
    Run("engine_Sound('volume', 'music', 40) engine_Sound('ADD', 'INTERFACE', 'click.wav', 0, 0,"
        " '', 0) engine_Sound('PLAYSOUND', 'INTERFACE', 0) engine_Sound('MUTE', 'space', 'off')"
        " engine_PlaySound('click.wav', 'interface') r = engine_SoundLength('" +
        dir.File("click.wav") + "')");
    EXPECT_TRUE(ReportedErrors().empty());
    // The length is measured from the file and needs no engine: 1100 frames at 22050 Hz are 49.9
    // ms, given as 50.
    EXPECT_EQ(Get("r"), "50");
    // Arguments are checked even with sound off, so a mistake in a script shows up on a machine
    // without sound too.
    Run("engine_Sound('MUTE', 'space', 'loud')");
    EXPECT_EQ(Reports(), std::vector<std::string>{
                             "engine_Sound fault - incorrect param - \"LOUD\"; Service: MUTE, "
                             "Channel: SPACE, ParamCount= 3 [mhl]"});
}

} // namespace
