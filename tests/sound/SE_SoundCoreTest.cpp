// The sound core: opening the device, the master volume curve, the listener
// before and after the device exists; the sound groups; the sound thread.
#include <atomic>
#include <chrono>
#include <thread>

#include "SoundFixture.h"
#include "sound/SE_SoundCore.h"

using platform::dsound8::Inspect;
using platform::dsound8::InspectListener;

namespace {

// Each test gets a new fixture object and so a fresh core that has not been opened. The core
// outlives TearDown: its destructor runs after the sound layer has been reset.
class SoundCoreTest : public SoundFixture {
protected:
    TSoundCore core;
};

TEST_F(SoundCoreTest, InitOpensThePrimaryBufferAndTheListener) {
    ASSERT_EQ(core.Init(nullptr), 0);
    const auto info = Inspect(core.Primary());
    EXPECT_TRUE(info.primary);
    EXPECT_EQ(info.flags, 0x20091u);
    const WAVEFORMATEX expected{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    EXPECT_EQ(info.format, expected);
    const auto l = InspectListener();
    EXPECT_EQ(l.cooperativeLevel, DSSCL_PRIORITY);
    EXPECT_EQ(l.applied.rolloffFactor, 3.0f);
    EXPECT_EQ(l.applied.distanceFactor, 1.0f);
    EXPECT_EQ(l.applied.dopplerFactor, 1.0f);

    core.SetListenerPosition({1, 2, 3});
    core.SetListenerOrientation({0, 1, 0}, {0, 0, -1});
    // Position and orientation are deferred: the setters reach only the pending values, and
    // CommitListener moves them all to the applied ones together.
    EXPECT_EQ(InspectListener().applied.position, (DSVECTOR{0, 0, 0}));
    EXPECT_EQ(InspectListener().pending.top, (DSVECTOR{0, 0, -1}));
    core.CommitListener();
    EXPECT_EQ(InspectListener().applied.position, (DSVECTOR{1, 2, 3}));
    EXPECT_EQ(InspectListener().applied.front, (DSVECTOR{0, 1, 0}));

    // Unlike the position, these two factors show up in the applied values without a commit.
    core.SetRolloffFactor(2);
    core.SetDistanceFactor(0.5f);
    EXPECT_EQ(InspectListener().applied.rolloffFactor, 2.0f);
    EXPECT_EQ(InspectListener().applied.distanceFactor, 0.5f);
}

// Percent p becomes ((p / 100)^(1/4) - 1) x 10000: for 25 the root is 0.7071, which gives -2929.
// The way back raises to the fourth power: -1000 is 0.9, 0.9^4 = 0.6561, rounded to 66.
TEST_F(SoundCoreTest, MasterVolumeRunsThroughTheFourthPowerCurve) {
    ASSERT_EQ(core.Init(nullptr), 0);
    struct Case {
        int percent;
        int32_t volume;
    };
    // 100 gives 0, 0 gives -10000; out of range is clamped.
    for (Case c : {Case{25, -2929}, Case{50, -1591}, Case{100, 0}, Case{0, -10000}, Case{150, 0},
                   Case{-20, -10000}}) {
        core.SetMasterVolume(c.percent);
        // Starts outside the volume range, so a call that writes nothing cannot pass for the full
        // volume of 0.
        int32_t v = 1;
        core.Primary()->GetVolume(&v);
        EXPECT_EQ(v, c.volume) << c.percent;
    }
    for (Case c :
         {Case{25, -2929}, Case{66, -1000}, Case{6, -5000}, Case{0, -10000}, Case{100, 0}}) {
        // Set on the buffer behind the core's back: GetMasterVolume has to work from the buffer's
        // own volume, not from the last percent it was given.
        core.Primary()->SetVolume(c.volume);
        EXPECT_EQ(core.GetMasterVolume(), c.percent) << c.volume;
    }
}

TEST_F(SoundCoreTest, WithoutADeviceTheListenerOnlyStores) {
    // A failed device creation comes back as -1, not as the DSERR code, unlike the later steps in
    // AFailingStepGivesItsResult.
    platform::dsound8::FailNextCall("DirectSoundCreate8", DSERR_NODRIVER);
    EXPECT_EQ(core.Init(nullptr), -1);
    EXPECT_FALSE(core.Listener());
    EXPECT_EQ(core.GetMasterVolume(), 0);
    // The volume is lost without a primary buffer, while the listener values below are kept and
    // can be read back.
    core.SetMasterVolume(40);
    EXPECT_EQ(core.GetMasterVolume(), 0);
    core.SetListenerPosition({4, 5, 6});
    core.SetDistanceFactor(2);
    core.SetRolloffFactor(5);
    core.CommitListener();
    EXPECT_EQ(core.GetListenerPosition().x, 4.0f);
    EXPECT_EQ(core.GetDistanceFactor(), 2.0f);
}

TEST_F(SoundCoreTest, AFailingStepGivesItsResult) {
    platform::dsound8::FailNextCall("CreateSoundBuffer", DSERR_OUTOFMEMORY);
    EXPECT_EQ(core.Init(nullptr), DSERR_OUTOFMEMORY);
    EXPECT_FALSE(core.Listener());
    TSoundCore other;
    platform::dsound8::FailNextCall("SetFormat", DSERR_BADFORMAT);
    EXPECT_EQ(other.Init(nullptr), DSERR_BADFORMAT);
    EXPECT_EQ(other.GetMasterVolume(), 0);
}

// Names match whole and in any letter case: "musicx" is not music and falls to 8, the index for
// unknown names.
TEST(SoundGroups, NamesAndNumbers) {
    struct In {
        const char* name;
        int index;
    };
    for (In c : {In{"ALL", 0}, In{"music", 1}, In{"Ambience", 2}, In{"radio", 3}, In{"battle", 4},
                 In{"DIALOG", 5}, In{"interface", 6}, In{"space", 7}, In{"sfx", 8}, In{"musicx", 8},
                 In{"", 8}})
        EXPECT_EQ(SoundGroupIndex(c.name), c.index) << c.name;
    struct Out {
        int number;
        const char* name;
    };
    // 133 is 128 + 5 and gives the name of group 5, so a number with 128 added still finds its
    // group.
    for (Out c : {Out{0, "All"}, Out{1, "Music"}, Out{7, "Space"}, Out{8, "Unknow"},
                  Out{133, "Dialog"}, Out{9, ""}, Out{127, ""}})
        EXPECT_EQ(SoundGroupName(c.number), c.name) << c.number;
}

TEST_F(SoundFixture, SoundThreadRunsItsRoutineWithoutTouchingTheEngineClock) {
    static std::atomic<int> calls;
    calls = 0;
    const int64_t before = clock.PerformanceCounter();
    {
        // The lambda captures nothing, so that it can serve as a plain function pointer; the
        // counter travels through the void pointer.
        TSoundThread t([](void* d) { ++*static_cast<std::atomic<int>*>(d); }, &calls, 1);
        EXPECT_EQ(calls.load(), 0); // created suspended
        t.Start();
        // Polls in real time, because the manual clock stands still. There is no time limit: a
        // thread that never runs hangs the test.
        while (calls.load() < 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        t.WaitFor();
        EXPECT_FALSE(t.Running());
    }
    EXPECT_EQ(clock.PerformanceCounter(), before);
}

TEST(SoundThread, EndingWakesTheWaitAtOnce) {
    // A period of an hour: the test only ends because ending cuts the wait short.
    std::atomic<int> calls{0};
    TSoundThread t([](void* d) { ++*static_cast<std::atomic<int>*>(d); }, &calls, 3600 * 1000);
    t.Start();
    while (calls.load() < 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // WaitFor both asks the thread to end and waits for it. The count below must stay 1: the
    // wake-up may not run the routine once more.
    t.WaitFor();
    EXPECT_EQ(calls.load(), 1);
}

} // namespace
