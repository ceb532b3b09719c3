// Buffers and channels on the headless layer: volumes through the curve,
// the mute fade, loading and duplicates, the link to a followed object, and
// the space channel's ranking.
#include <cmath>

#include "SoundFixture.h"
#include "core/eClasses.h"
#include "sound/SE_SoundCore.h"
#include "sound/SE_SpaceChannel.h"
#include "support/MessageWatcher.h"

using platform::dsound8::FailNextCall;
using platform::dsound8::Inspect;
using platform::dsound8::LiveBuffers;

namespace {

// Drives sound buffers and three kinds of channel over the headless DirectSound layer, where
// Inspect shows what reached the output. The fixture opens a fresh sound core before each test and
// frees it afterwards; the tests make their own channels, feed them generated wave files and
// compare the state a channel stores with the state the output holds. Time is moved by hand:
// clock.Advance moves the play cursors, while Tick runs fades, ranking and position updates.
// SpaceTest adds helpers that place sounds along the x axis for the ranking tests.
class ChannelTest : public SoundFixture {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a core that
    // did not open.
    void SetUp() override {
        SoundFixture::SetUp();
        CreateSoundCore();
        ASSERT_EQ(SoundCore()->Init(nullptr), 0);
    }
    // Process comes first, so that objects released during the test are dealt with while the sound
    // core still exists. The base fixture goes last, in the reverse order of SetUp.
    void TearDown() override {
        DestroyManager().Process();
        FreeSoundCore();
        SoundFixture::TearDown();
    }
    // A mono 16-bit 22050 Hz wave of `ms` milliseconds (44.1 bytes per ms).
    std::string Sound(const std::string& name, uint32_t ms = 1000) {
        // The last Tone argument is a frame count: 100 ms gives 22050 x 100 / 1000 = 2205 frames,
        // or 4410 bytes at two bytes each. The product is unsigned 32-bit arithmetic and wraps for
        // ms above 194783.
        return Put(name,
                   soundgen::WaveOf(soundgen::Tone(1, 22050, 16, 440, 6000, 22050 * ms / 1000)));
    }
    // The output volume is in hundredths of a decibel, 0 being full and -10000 silent. It can
    // differ from StoredVolume, because SetVolume sends the value through the curve and Play does
    // not.
    int32_t OutputVolume(TCustomSoundBuffer* b) { return Inspect(b->Buffer()).volume; }
    std::vector<std::string> messages;
    // The callback captures the fixture, so it must not be called after the fixture is gone. The
    // channels given it are locals of a test body and end before that.
    SoundMessage Collect() {
        return [this](const std::string& t) { messages.push_back(t); };
    }
};

TEST_F(ChannelTest, BufferVolumesFollowTheChannelThroughTheCurve) {
    TSoundChannel ch;
    const int32_t i = ch.Add(Sound("a.wav"), false);
    ASSERT_EQ(i, 0);
    TFastSoundBuffer* b = ch.Buffer(i);
    ch.SetVolume(0.8f);
    EXPECT_EQ(b->StoredVolume(), -1999); // single precision: (1 - 0.8f) x -10000
    // The value pairs in this test fit output = stored / (11 + stored / 1000), cut toward zero:
    // -1999 / 9.001 gives -222, and -5000 / 6 gives -833.
    EXPECT_EQ(OutputVolume(b), -222);
    ch.Play(i);
    EXPECT_EQ(OutputVolume(b), -1999); // Play sets the stored volume as it is
    ch.SetVolume(0.5f);
    EXPECT_EQ(b->StoredVolume(), -5000);
    EXPECT_EQ(OutputVolume(b), -833);

    struct Case {
        int32_t v, stored, output;
    };
    // Values outside -10000..0 are clamped before they are stored, so -12000 acts as -10000 and
    // 500 as 0. Both ends pass the curve unchanged, while -9000 / 2 gives -4500.
    for (Case c : {Case{-12000, -10000, -10000}, Case{-1000, -1000, -100},
                   Case{-9000, -9000, -4500}, Case{0, 0, 0}, Case{500, 0, 0}}) {
        b->SetVolume(c.v);
        EXPECT_EQ(b->StoredVolume(), c.stored) << c.v;
        EXPECT_EQ(OutputVolume(b), c.output) << c.v;
    }
    b->SetVolume(-3000);
    FailNextCall("SetVolume", DSERR_INVALIDPARAM);
    b->SetVolume(-6000); // refused by the output: nothing changes
    EXPECT_EQ(b->StoredVolume(), -3000);
}

TEST_F(ChannelTest, AFailingStatusQueryIsFatal) {
    TSoundChannel ch;
    TFastSoundBuffer* b = ch.Buffer(ch.Add(Sound("a.wav"), false));
    ch.Play(0);
    // The failure is armed after Play, right before the query it is meant for. It hits one call:
    // this GetPlaying answers false and files a report, and the next one gets through to the
    // buffer, which has been playing all along.
    FailNextCall("GetStatus", DSERR_GENERIC);
    EXPECT_FALSE(b->GetPlaying());
    EXPECT_EQ(Reports(),
              std::vector<std::string>{"TCustomSoundBuffer.GetPlaying: fdsb8.GetStatus [mhl]"});
    EXPECT_TRUE(b->GetPlaying());
}

TEST_F(ChannelTest, ChannelVolumeOutsideZeroToOneIsRefused) {
    TSoundChannel ch;
    ch.SetMessageCallback(Collect());
    ch.SetVolume(0.25f);
    ch.SetVolume(1.5f);
    // Every ordered comparison with NaN is false, so a check that looks only for values below 0 or
    // above 1 would let it through. The range check has to refuse it as well.
    ch.SetVolume(std::nanf(""));
    ch.SetVolume(-0.01f);
    EXPECT_EQ(ch.GetVolume(), 0.25f);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "TCustomSoundChannel.SetVolume fault. Invalid value = 1.50");
    // Both ends of the range are valid and add no message, so the count stays at the three
    // refusals above.
    ch.SetVolume(0);
    ch.SetVolume(1);
    EXPECT_EQ(ch.GetVolume(), 1.0f);
    EXPECT_EQ(messages.size(), 3u);
}

TEST_F(ChannelTest, MuteFadesOverTheFadeTime) {
    struct Case {
        int32_t fadeTime, tick;
        std::vector<float> down, up;
    };
    // Each Tick moves the volume by tick / fadeTime of the base volume and stops at the end of the
    // range. With 400 of 1000 the parts are 0.6, 0.2 and then 0 rather than -0.2; 500 of 2000
    // lands exactly on 0 after four ticks.
    const Case cases[] = {
        {1000, 400, {0.6f, 0.2f, 0.0f}, {0.4f, 0.8f, 1.0f}},
        {2000, 500, {0.75f, 0.5f, 0.25f, 0.0f}, {0.25f, 0.5f, 0.75f, 1.0f}},
    };
    for (const Case& c : cases) {
        TSoundChannel ch;
        ch.SetFadeTime(c.fadeTime);
        ch.SetVolume(0.8f);
        ch.SetMute(false); // never muted: nothing changes
        ch.Tick(c.tick);
        EXPECT_EQ(ch.GetVolume(), 0.8f);
        ch.SetMute(true);
        EXPECT_TRUE(ch.Muted());
        for (float part : c.down) {
            ch.Tick(c.tick);
            EXPECT_FLOAT_EQ(ch.GetVolume(), 0.8f * part) << c.fadeTime;
        }
        ch.SetMute(false);
        // Muted stays true during the whole fade back up and turns false with the tick that
        // reaches the base volume, so it is checked before each tick and once more after the loop.
        for (size_t k = 0; k < c.up.size(); ++k) {
            EXPECT_TRUE(ch.Muted());
            ch.Tick(c.tick);
            EXPECT_FLOAT_EQ(ch.GetVolume(), 0.8f * c.up[k]) << c.fadeTime;
        }
        EXPECT_FALSE(ch.Muted());
    }
    // With a fade time of 0 the mute and the unmute take effect inside SetMute, without a Tick.
    TSoundChannel now;
    now.SetFadeTime(0);
    now.SetVolume(0.5f);
    now.SetMute(true);
    EXPECT_EQ(now.GetVolume(), 0.0f);
    now.SetVolume(0.7f); // while muted: the base volume
    now.SetMute(false);
    EXPECT_FALSE(now.Muted());
    EXPECT_EQ(now.GetVolume(), 0.7f);
}

TEST_F(ChannelTest, SamplesLoadOnceAndMissingOrFailingLoadsAreHandled) {
    TSoundChannel ch;
    const std::string a = Sound("a.wav", 100);
    EXPECT_EQ(ch.Add(a, false), 0);
    // Adding a name again returns the index of the loaded buffer, so neither the count nor the
    // byte total grows.
    EXPECT_EQ(ch.Add(a, false), 0);
    EXPECT_EQ(ch.Count(), 1);
    EXPECT_EQ(ch.ByteTotal(), 4410);
    EXPECT_EQ(Inspect(ch.Buffer(0)->Buffer()).bytes.size(), 4410u);
    // A missing file makes a buffer without output data; playing it gives -1.
    EXPECT_EQ(ch.Add(dir.File("none.wav"), false), 1);
    EXPECT_EQ(ch.Play(1), 0);
    EXPECT_EQ(ch.Buffer(1)->Start(), -1);
    EXPECT_EQ(ch.Play(2), -1);
    // A failed lock is never read into.
    FailNextCall("Lock", DSERR_INVALIDCALL);
    EXPECT_EQ(ch.Add(Sound("b.wav", 100), false), -1);
    EXPECT_EQ(ch.LastLoadResult(), DSERR_INVALIDCALL);
    // The list shows that the failed load left no entry behind, while the missing file kept its
    // place at index 1.
    std::vector<std::string> names;
    ch.Enum(names);
    EXPECT_EQ(names, (std::vector<std::string>{a, dir.File("none.wav")}));
    ch.Clear();
    EXPECT_EQ(ch.Count(), 0);
}

// Play of this channel returns the index of the buffer that sounds, which is a new one whenever
// the earlier ones are still marked as played. Callers must use that index, not the sample's own.
TEST_F(ChannelTest, ASoundPlayingTwiceUsesADuplicateUntilAPurge) {
    TMultisoundChannel ch;
    ch.SetVolume(1);
    const int32_t i = ch.Add(Sound("a.wav", 200), false);
    EXPECT_EQ(ch.Play(i), 0);
    EXPECT_EQ(ch.Play(i), 1); // the loaded buffer is busy: a duplicate
    EXPECT_TRUE(ch.Buffer(1)->duplicate);
    EXPECT_TRUE(Inspect(ch.Buffer(1)->Buffer()).duplicate);
    EXPECT_EQ(ch.PlayingCount(), 2);
    EXPECT_EQ(OutputVolume(ch.Buffer(1)), 0);
    clock.Advance(300);
    EXPECT_EQ(ch.PlayingCount(), 0);
    EXPECT_EQ(ch.Play(i), 2); // both still marked played until a purge
    // The third play also ends before the purge. After it the search starts again from buffer 0,
    // and the two plays that follow reuse old buffers, so the total of live buffers does not grow.
    clock.Advance(300);
    ch.Purge();
    EXPECT_EQ(ch.Play(i), 0);
    EXPECT_EQ(ch.Play(i), 1);
    EXPECT_EQ(LiveBuffers().size(), 4u); // the primary buffer and three
}

TEST_F(ChannelTest, DistancesAreMadeConsistent) {
    TSpaceChannel ch;
    const int32_t i = ch.Add(Sound("a.wav"), true);
    struct Case {
        int32_t min, max, rf, outMin, outMax, outRf;
    };
    // A maximum that is not above the minimum becomes minimum + 1000, also when both are equal: 50
    // and 20 give 1050, 200 and 200 give 1200. A negative minimum is raised to 0 first, so -5 and
    // -10 give 0 and 1000. A range factor of 0 becomes 1, which keeps it usable as a divisor in
    // the score.
    for (Case c : {Case{50, 20, 3, 50, 1050, 3}, Case{200, 200, 0, 200, 1200, 1},
                   Case{-5, -10, 0, 0, 1000, 1}, Case{10, 500, 2, 10, 500, 2}}) {
        TCustom3DSoundBuffer* b = ch.Buffer3D(i);
        b->SetDistances(c.min, c.max, c.rf);
        EXPECT_EQ(b->MinDistance(), c.outMin);
        EXPECT_EQ(b->MaxDistance(), c.outMax);
        EXPECT_EQ(b->RangeFactor(), c.outRf);
        const auto info = Inspect(b->Buffer());
        EXPECT_EQ(info.pending.minDistance, float(c.outMin)); // deferred until a commit
        EXPECT_EQ(info.pending.maxDistance, float(c.outMax));
    }
    EXPECT_EQ(Inspect(ch.Buffer(i)->Buffer()).flags, 0x2009Au);
    EXPECT_EQ(Inspect(ch.Buffer(i)->Buffer()).algorithm, DS3DAlgorithm::NoVirtualization);
}

TEST_F(ChannelTest, FreeingTheFollowedObjectStopsALoopingSoundAndTellsTheHolders) {
    TSpaceChannel ch;
    ch.SetMessageCallback(Collect());
    ch.SetVolume(1);
    const int32_t i = ch.Add(Sound("hum.wav"), true);
    auto* ship = new testsupport::MessageWatcher();
    auto* effect = new testsupport::MessageWatcher();
    // The pair holds the controller, which ties the buffer to the followed object, and the index
    // of the buffer that plays.
    auto [controller, played] = ch.Play3D(i, 100, 1000, 1, ship);
    ASSERT_TRUE(controller);
    EXPECT_EQ(played, 0);
    controller->EngineObject()->AddSubscriber(effect);
    controller->SetPositionAndVelocity({5, 6, 7}, {1, 0, 0});
    EXPECT_EQ(ch.Buffer3D(0)->Position().y, 6.0f);
    // The commit after Play3D applied the distances.
    EXPECT_EQ(Inspect(ch.Buffer(0)->Buffer()).applied.maxDistance, 1000.0f);
    // SetPositionAndVelocity reaches the buffer object at once, but the output gets the position
    // with the channel's Tick, and there only as a pending value.
    ch.Tick(10);
    EXPECT_EQ(Inspect(ch.Buffer(0)->Buffer()).pending.position, (DSVECTOR{5, 6, 7}));
    // A second controller on the same buffer is refused.
    EXPECT_FALSE(ch.Buffer3D(0)->GetController(ship));
    ASSERT_EQ(messages.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The text between the index and the file name is left unchecked.
    EXPECT_EQ(messages[0].rfind(
                  "TCustom3DSoundBuffer.GetController fault: link already exist. Index=", 0),
              0u);
    EXPECT_NE(messages[0].find(", filename=" + dir.File("hum.wav")), std::string::npos);

    // Once the followed object is destroyed, the looping sound is stopped, the buffer loses its
    // link, and the subscribers of the controller are told that the sender is gone.
    ship->Release();
    DestroyManager().Process();
    EXPECT_FALSE(ch.Buffer(0)->GetPlaying());
    EXPECT_FALSE(ch.Buffer3D(0)->Link());
    ASSERT_FALSE(effect->messages.empty());
    EXPECT_EQ(effect->messages.front(), EM_SENDER_IS_NO_LONGER_EXISTS);
    effect->Release();
    DestroyManager().Process();
}

TEST_F(ChannelTest, ReleasingTheControllerPartsItFromItsBuffer) {
    TSpaceChannel ch;
    const int32_t i = ch.Add(Sound("hum.wav"), true);
    auto* ship = new testsupport::MessageWatcher();
    auto [controller, played] = ch.Play3D(i, 100, 1000, 1, ship);
    ASSERT_TRUE(controller);
    // The opposite direction: here the controller goes first while the ship lives on. Only the
    // link is cut, so the loop keeps playing, even after the ship itself is freed.
    controller->EngineObject()->Release();
    DestroyManager().Process();
    EXPECT_FALSE(ch.Buffer3D(played)->Link());
    ship->Release(); // the freed link is no longer among its subscribers
    DestroyManager().Process();
    EXPECT_TRUE(ch.Buffer(played)->GetPlaying());
}

class SpaceTest : public ChannelTest {
protected:
    // Plays the sample at (x, 0, 0); the index of the buffer that plays.
    int32_t At(TSpaceChannel& ch, int32_t sample, float x, int32_t rangeFactor = 1) {
        // The buffer index may differ from the sample index, because a busy sample plays through a
        // duplicate. The position can be set only after Play3D has told which buffer it is.
        const int32_t i = ch.Play3D(sample, 10, 5000, rangeFactor, nullptr).second;
        ch.Buffer3D(i)->SetPosition({x, 0, 0});
        return i;
    }
    std::vector<bool> Playing(TSpaceChannel& ch) {
        std::vector<bool> out;
        for (int32_t i = 0; i < ch.Count(); ++i)
            out.push_back(ch.Buffer(i)->GetPlaying());
        return out;
    }
};

TEST_F(SpaceTest, TheNearestSoundsPlayAndTheOthersPauseAsTheListenerMoves) {
    TSpaceChannel ch;
    ch.SetVolume(1);
    ch.SetMaxPlayCount(3);
    const int32_t s = ch.Add(Sound("hum.wav"), true);
    for (int k = 0; k < 6; ++k)
        At(ch, s, 100.0f * (k + 1));
    ch.Tick(10);
    EXPECT_EQ(ch.RankedCount(), 6);
    // The limit is compared with a rank that counts from 0, so a limit of 3 lets ranks 0 to 3
    // play: four sounds, not three.
    EXPECT_EQ(Playing(ch), (std::vector<bool>{true, true, true, true, false, false}));
    EXPECT_TRUE(ch.Buffer(4)->IsPaused());
    const uint32_t pausedAt = Inspect(ch.Buffer(4)->Buffer()).cursor;
    clock.Advance(100);
    // From x = 600 the distances of buffers 0 to 5 are 500, 400, 300, 200, 100 and 0, so buffers 2
    // to 5 are now the nearest four.
    SoundCore()->SetListenerPosition({600, 0, 0});
    ch.Tick(10);
    EXPECT_EQ(Playing(ch), (std::vector<bool>{false, false, true, true, true, true}));
    EXPECT_EQ(Inspect(ch.Buffer(4)->Buffer()).cursor, pausedAt); // resumes where it stopped
    EXPECT_EQ(Inspect(ch.Buffer(4)->Buffer()).pending.position, (DSVECTOR{500, 0, 0}));
}

TEST_F(SpaceTest, ScoresWeighProgressAndRangeFactor) {
    TSpaceChannel ch;
    ch.SetVolume(1);
    const int32_t shot = ch.Add(Sound("shot.wav"), false);
    const int32_t hum = ch.Add(Sound("hum.wav"), true);
    At(ch, shot, 100);
    clock.Advance(500);
    At(ch, hum, 105);
    // Both hums start after the clock has moved, so they have no progress yet and score distance /
    // range factor alone.
    At(ch, hum, 600, 4);
    ch.Tick(1);
    const auto& r = ch.Ranked();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].score, 105.0f);
    // The lowest score ranks first. By distance alone the shot at 100 would come before the hum at
    // 105; its progress adds 10 and puts it behind.
    EXPECT_EQ(r[1].score, 110.0f); // 100 + half played x 20
    EXPECT_EQ(r[1].index, 0);
    EXPECT_EQ(r[2].score, 150.0f); // 600 / 4
}

TEST_F(SpaceTest, EqualScoresKeepChannelOrderAndMaxPlayCountZeroKeepsOne) {
    TSpaceChannel ch;
    ch.SetVolume(1);
    ch.SetMaxPlayCount(0);
    const int32_t hum = ch.Add(Sound("hum.wav"), true);
    for (int k = 0; k < 3; ++k)
        At(ch, hum, 50);
    ch.Tick(1);
    ASSERT_EQ(ch.Ranked().size(), 3u);
    // Equal scores must keep their order. If ties could swap from one tick to the next, the single
    // allowed place would jump between the sounds.
    EXPECT_EQ(ch.Ranked()[0].index, 0);
    EXPECT_EQ(ch.Ranked()[1].index, 1);
    EXPECT_EQ(ch.Ranked()[2].index, 2);
    EXPECT_EQ(Playing(ch), (std::vector<bool>{true, false, false}));
}

TEST_F(SpaceTest, AOneShotOutOfRankFadesByTheStoredVolumeAndHalts) {
    TSpaceChannel ch;
    ch.SetVolume(1);
    ch.SetMaxPlayCount(0);
    const int32_t hum = ch.Add(Sound("hum.wav"), true);
    const int32_t shot = ch.Add(Sound("shot.wav", 5000), false);
    At(ch, hum, 10);
    const int32_t b = At(ch, shot, 100);
    EXPECT_EQ(ch.Buffer(b)->StoredVolume(), 0);
    // Each tick out of rank takes 2000 off the stored volume, and the output gets it through the
    // curve: -8000 / 3 gives -2666. The tick that reaches -8000 also halts the sound.
    const int32_t stored[] = {-2000, -4000, -6000, -8000};
    const int32_t set[] = {-222, -571, -1200, -2666};
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(ch.Buffer(b)->GetPlaying()) << k;
        ch.Tick(10);
        EXPECT_EQ(ch.Buffer(b)->StoredVolume(), stored[k]) << k;
        EXPECT_EQ(OutputVolume(ch.Buffer(b)), set[k]) << k;
    }
    // The test never advances the clock, so the five-second sound has ended by the halt and not by
    // reaching its end.
    EXPECT_FALSE(ch.Buffer(b)->GetPlaying());
    EXPECT_EQ(Inspect(ch.Buffer(b)->Buffer()).cursor, 0u);
}

TEST_F(SpaceTest, EnumListsTheRankedSounds) {
    TSpaceChannel ch;
    ch.SetVolume(1);
    ch.Add(Sound("a.wav"), true);
    ch.Add(Sound("b.wav"), true);
    const std::string c = Sound("c.wav");
    ch.Add(c, true);
    ch.Play3D(2, 10, 5000, 1, nullptr);
    ch.Buffer3D(2)->SetPosition({120, 0, 90});
    ch.Tick(1);
    std::vector<std::string> lines;
    ch.EnumRanked(lines);
    // Only the sound that was played is ranked: rank 00, buffer 0002, and a distance of 150 from
    // the square root of 120 x 120 + 90 x 90.
    EXPECT_EQ(lines, std::vector<std::string>{"00 - 0002  150.00  120.00  " + c});
    EXPECT_EQ(ch.GetStatusText(), "Space: Playing, Vol= 1.0000");
}

TEST_F(SpaceTest, MoreThanTwoHundredAndOneSoundsAreAllRanked) {
    TSpaceChannel ch;
    ch.SetVolume(1);
    ch.SetMaxPlayCount(1000);
    const int32_t hum = ch.Add(Sound("hum.wav", 50), true);
    for (int k = 0; k < 250; ++k)
        At(ch, hum, static_cast<float>(250 - k));
    // Distances run from 250 down to 1 as the buffer index rises, so the last buffer must rank
    // first and buffer 0 last. The limit of 1000 is above the number of sounds, so none is put out
    // of rank.
    ch.Tick(1);
    EXPECT_EQ(ch.RankedCount(), 250);
    EXPECT_EQ(ch.Ranked().front().index, 249);
    EXPECT_EQ(ch.Ranked().back().index, 0);
}

} // namespace
