// A theme streamed through the sound engine on OpenAL's loopback device: the
// rendered mix holds the file's samples, then silence, and the end script
// runs as on the headless backend.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "SoundGen.h"
#include "core/Errors.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "platform/dsound8/DSoundBase.h"
#include "platform/dsound8/DSoundOpenAL.h"
#include "sound/SE_SoundEngine.h"
#include "sound/SE_StreamChannel.h"
#include "support/TestSupport.h"

using namespace platform::dsound8;

namespace {

TEST(StreamOnOpenAL, TheThemeIsRenderedThenSilenceAndItsEndScriptRuns) {
    ResetErrorRouter();
    testsupport::ScratchDir dir;
    const soundgen::Pcm pcm = soundgen::Tone(2, 44100, 16, 440, 6000, 44100);
    ASSERT_TRUE(soundgen::WriteFileBytes(dir.File("t.wav"), soundgen::WaveOf(pcm)));
    const auto* s = reinterpret_cast<const unsigned char*>(pcm.bytes.data());
    auto sample = [&](size_t frame) { // the left channel as a float
        return static_cast<int16_t>(s[frame * 4] | (s[frame * 4 + 1] << 8)) / 32768.0f;
    };

    SetSoundBackend(Backend::OpenALLoopback);
    LUA_Init();
    CreateSoundCore();
    {
        TSoundEngine engine;
        ASSERT_EQ(engine.Init(nullptr), 0);
        engine.Done(); // the test refills as the thread would, in rendered time
        engine.SetFileFolder(dir.Path());
        engine.SetVolume(1, 1.0f);
        ASSERT_EQ(engine.Play(1, "t.wav", "themeEnded = 1", 0, 0), 0);
        engine.Tick(0); // no fade-in time: full level at once
        std::vector<float> mix, part;
        for (int step = 0; step < 40; ++step) { // 2 s in steps of 50 ms
            ASSERT_TRUE(RenderLoopback(2205, part));
            mix.insert(mix.end(), part.begin(), part.end());
            engine.Refill();
            engine.Tick(50);
        }
        // The file's samples, from where the mix starts them (after OpenAL's
        // first gain ramp).
        size_t lag = 0;
        double best = 1e30;
        for (size_t l = 0; l < 2048; ++l) {
            double d = 0;
            for (size_t i = 1000; i < 2000; ++i)
                d += std::fabs(mix[(l + i) * 2] - sample(i));
            if (d < best) best = d, lag = l;
        }
        float worst = 0;
        for (size_t i = 1000; i < 44100; ++i)
            worst = std::max(worst, std::fabs(mix[(lag + i) * 2] - sample(i)));
        EXPECT_LT(worst, 2e-3f);
        // Then silence.
        double tail = 0;
        for (size_t i = lag + 44100 + 256; i < 66150; ++i)
            tail = std::max(tail, double(std::fabs(mix[i * 2])));
        EXPECT_LT(tail, 1e-4);
        EXPECT_EQ(script_GetVar("themeEnded"), "1");
        EXPECT_EQ(engine.GetState(1, 9), 0);
    }
    FreeSoundCore();
    LUA_Done();
    SetSoundBackend(Backend::Headless);
    EXPECT_TRUE(ReportedErrors().empty());
}

// The log names the sound backend and, for a device that cannot be opened,
// why; the engine then stays silent.
TEST(StreamOnOpenAL, AnOutputDeviceThatDoesNotExistLeavesTheEngineUninitialized) {
    testsupport::ScratchDir dir;
    g_LogFolder = dir.Path() + "logs/";
    g_LogEnable = true;
    setenv("ZORV_SOUND", "openal", 1);
    setenv("ZORV_SOUND_DEVICE", "no such device", 1);
    ChooseSoundBackendFromEnvironment(false);
    unsetenv("ZORV_SOUND");
    unsetenv("ZORV_SOUND_DEVICE");
    CreateSoundCore();
    {
        TSoundEngine engine;
        EXPECT_EQ(engine.Init(nullptr), -1);
        EXPECT_FALSE(engine.Initialized());
        engine.Tick(20);
        EXPECT_EQ(SoundCore()->GetMasterVolume(), 0);
    }
    FreeSoundCore();
    const std::string log = testsupport::ReadFile(g_LogFolder + "log.txt");
    EXPECT_NE(log.find("Sound: OpenAL-soft on the device \"no such device\" (ZORV_SOUND is "
                       "openal)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Sound: the OpenAL device \"no such device\" cannot be opened: "
                       "OpenAL-soft cannot open it"),
              std::string::npos)
        << log;
    g_LogEnable = false;
    g_LogFolder.clear();
    SetSoundDeviceName("");
    SetSoundBackend(Backend::Headless);
}

TEST(SoundBackendText, SaysWhichBackendRunsAndWhy) {
    struct Case {
        const char *sound, *device;
        bool display;
        const char* text;
    } cases[] = {
        {nullptr, nullptr, true,
         "Sound: OpenAL-soft on the default output device (the game has a real display)"},
        {nullptr, nullptr, false,
         "Sound: headless, mixed by no device (the game has no real display)"},
        {"HEADLESS", nullptr, true, "Sound: headless, mixed by no device (ZORV_SOUND is headless)"},
        {"openal", "hw:1", false,
         "Sound: OpenAL-soft on the device \"hw:1\" (ZORV_SOUND is openal)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.sound) setenv("ZORV_SOUND", c.sound, 1);
        if (c.device) setenv("ZORV_SOUND_DEVICE", c.device, 1);
        ChooseSoundBackendFromEnvironment(c.display);
        unsetenv("ZORV_SOUND");
        unsetenv("ZORV_SOUND_DEVICE");
        EXPECT_EQ(SoundBackendText(), c.text);
    }
    SetSoundBackend(Backend::Headless);
    SetSoundDeviceName("");
    EXPECT_EQ(SoundBackendText(), "Sound: headless, mixed by no device (set by the caller)");
}

} // namespace
