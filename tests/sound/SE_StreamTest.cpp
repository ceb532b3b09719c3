// Streamed channels: the two halves refilled as the cursor leaves them, the
// end of a theme and its end script, fades, playlists and new formats, files
// the reader refuses.
#include "SoundFixture.h"
#include "sound/SE_SoundCore.h"
#include "sound/SE_StreamChannel.h"

using platform::dsound8::Inspect;

namespace {

class StreamTest : public SoundFixture {
protected:
    void SetUp() override {
        SoundFixture::SetUp();
        CreateSoundCore();
        ASSERT_EQ(SoundCore()->Init(nullptr), 0);
        ch.SetRunner([this](const std::string& s) { scripts.push_back(s); });
    }
    void TearDown() override {
        FreeSoundCore();
        SoundFixture::TearDown();
    }
    // A theme of 44100 Hz stereo 16-bit whose samples count the frames.
    std::string Theme(const std::string& name, uint32_t ms) {
        return Put(name, soundgen::WaveOf(soundgen::Ramp(2, 44100, 44100 * ms / 1000)));
    }
    std::string Half(int half) {
        const auto bytes = Inspect(ch.Buffer().Buffer()).bytes;
        return std::string(bytes.begin() + half * 0x20000, bytes.begin() + (half + 1) * 0x20000);
    }
    // Moves the clock to `at` ms after the start, refilling every 50 ms and
    // ticking in between, as the thread and the frames do.
    void RunTo(uint32_t at) {
        while (now + 50 <= at) {
            clock.Advance(50);
            now += 50;
            ch.Update();
            ch.Tick(50);
        }
    }
    TStreamSoundChannel ch{"Music"};
    std::vector<std::string> scripts;
    uint32_t now = 0;
};

TEST_F(StreamTest, HalvesAreRefilledAsTheCursorLeavesThemUntilTheThemeEnds) {
    const std::string file = Theme("m.wav", 1000);
    const std::string pcm = testsupport::ReadFile(file).substr(44);
    ASSERT_EQ(pcm.size(), 176400u);
    ch.AddTheme(file, 0, 0, "done = 1");
    ch.Start();
    EXPECT_EQ(ch.GetState(), TStreamSoundChannel::Playing);
    EXPECT_EQ(Half(0), pcm.substr(0, 131072)); // the load fills half 0
    EXPECT_EQ(ch.Buffer().LastHalf(), 1);

    clock.Advance(50);
    ch.Update(); // the cursor is in half 0: half 1 gets the other 45328 bytes and silence
    EXPECT_EQ(Half(1), pcm.substr(131072) + std::string(131072 - 45328, '\0'));
    EXPECT_FALSE(ch.Buffer().EndOfFile());
    clock.Advance(650);
    ch.Update(); // at 700 ms still in half 0: nothing
    EXPECT_EQ(Half(0), pcm.substr(0, 131072));
    clock.Advance(50);
    ch.Update(); // at 750 ms in half 1: half 0 becomes silence, the end is marked
    EXPECT_EQ(Half(0), std::string(131072, '\0'));
    EXPECT_TRUE(ch.Buffer().EndOfFile());
    EXPECT_FALSE(ch.Buffer().Ended());
    ch.Tick(700);
    EXPECT_TRUE(scripts.empty());
    clock.Advance(750);
    ch.Update(); // at 1500 ms the cursor is back in half 0: ended
    EXPECT_TRUE(ch.Buffer().Ended());
    ch.Tick(750);
    EXPECT_EQ(scripts, std::vector<std::string>{"done = 1"});
    EXPECT_EQ(ch.GetState(), TStreamSoundChannel::Waiting);
    EXPECT_FALSE(Inspect(ch.Buffer().Buffer()).playing);
}

TEST_F(StreamTest, FadesRunOnTheClockAndPlayCutsARunningFade) {
    const std::string a = Theme("a.wav", 1000), b = Theme("b.wav", 1000);
    ch.SetVolume(0.5f);
    ch.Play(a, 400, "", 250);
    clock.Advance(100);
    ch.Tick(100);
    EXPECT_EQ(ch.Level(), 0.25f);
    EXPECT_EQ(ch.Buffer().StoredVolume(), -8750);
    EXPECT_EQ(Inspect(ch.Buffer().Buffer()).volume, -3888);
    clock.Advance(100);
    ch.Tick(100);
    EXPECT_EQ(ch.Level(), 0.5f);
    ch.Play(b, 300, "", 400); // a fade still runs: A stops at once
    EXPECT_FALSE(Inspect(ch.Buffer().Buffer()).playing);
    EXPECT_EQ(ch.GetState(), TStreamSoundChannel::Stopping);
    clock.Advance(100);
    ch.Tick(100);
    EXPECT_EQ(ch.Level(), 0.25f); // down by the new theme's fade-out, 400 ms
    EXPECT_EQ(ch.GetState(), TStreamSoundChannel::Stopping);
    clock.Advance(100);
    ch.Tick(100);
    EXPECT_EQ(ch.GetState(), TStreamSoundChannel::Playing);
    EXPECT_EQ(ch.GetFileName(), b);
    EXPECT_TRUE(Inspect(ch.Buffer().Buffer()).playing);

    ch.SetVolume(0.3f);
    EXPECT_EQ(ch.GetStatusText(), "Music Playing, Vol= 3.0000, File=" + b + ", FIT=300, FOT=400");
    // A fade time of 0 ends the fade at the next tick, without dividing by it.
    ch.Play(a, 0, "", 0); // the fade-in of B still runs: cut at once, faded out at once
    EXPECT_EQ(ch.GetState(), TStreamSoundChannel::Stopping);
    ch.Tick(20);
    EXPECT_EQ(ch.Level(), 0.0f);
    EXPECT_EQ(ch.GetState(), TStreamSoundChannel::Playing);
    EXPECT_EQ(ch.GetFileName(), a);
    ch.Tick(20);
    EXPECT_EQ(ch.Level(), 1.0f);
}

TEST_F(StreamTest, APlaylistPlaysEachThemeOnceOrLoops) {
    const std::string t1 = Theme("1.wav", 100), t2 = Theme("2.wav", 100), t3 = Theme("3.wav", 100);
    ch.AddTheme(t1, 0, 0, "one");
    ch.AddTheme(t2, 0, 0, "two");
    ch.AddTheme(t3, 0, 0, "three");
    ch.Start();
    RunTo(5000);
    EXPECT_EQ(scripts, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(ch.GetState(), TStreamSoundChannel::Waiting);
    EXPECT_EQ(ch.CurrentIndex(), 0);
    scripts.clear();
    ch.SetLoop(true);
    ch.Start();
    RunTo(now + 5000);
    ASSERT_GE(scripts.size(), 4u);
    EXPECT_EQ(scripts[3], "one");
    EXPECT_EQ(ch.GetState(), TStreamSoundChannel::Playing);
}

TEST_F(StreamTest, WhatTheEndScriptDoesToTheChannelStands) {
    const std::string t1 = Theme("1.wav", 100), t2 = Theme("2.wav", 100),
                      other = Theme("o.wav", 100);
    ch.AddTheme(t1, 0, 0, "clear");
    ch.AddTheme(t2, 0, 0, "");
    ch.SetRunner([&](const std::string& s) {
        scripts.push_back(s);
        if (s == "clear") ch.Clear();
        if (s == "play") ch.Play(other, 0, "", 0);
    });
    ch.Start();
    RunTo(2000);
    EXPECT_EQ(scripts, std::vector<std::string>{"clear"});
    EXPECT_EQ(ch.ThemeCount(), 0); // the second theme went with the clear
    EXPECT_EQ(ch.GetFileName(), "");

    ch.AddTheme(t1, 0, 0, "play");
    ch.AddTheme(t2, 0, 0, "");
    ch.Start();
    RunTo(now + 1600);
    EXPECT_EQ(ch.GetFileName(), other); // the script's own play, not the next theme
    EXPECT_EQ(ch.ThemeCount(), 1);
}

TEST_F(StreamTest, AThemeOfAnotherFormatGetsANewBuffer) {
    const std::string a = Theme("a.wav", 200);
    const std::string b =
        Put("b.wav", soundgen::WaveOf(soundgen::Tone(1, 22050, 16, 200, 4000, 4410)));
    ch.Play(a, 0, "", 0);
    IDirectSoundBuffer* first = ch.Buffer().Buffer();
    EXPECT_EQ(Inspect(first).format.nSamplesPerSec, 44100u);
    ch.Stop();
    ch.Tick(1);
    ch.Play(a, 0, "", 0);
    EXPECT_EQ(ch.Buffer().Buffer(), first);
    ch.Stop();
    ch.Tick(1);
    ch.Play(b, 0, "", 0);
    const auto info = Inspect(ch.Buffer().Buffer());
    EXPECT_EQ(info.format.nSamplesPerSec, 22050u);
    EXPECT_EQ(info.format.nChannels, 1);
    EXPECT_EQ(info.size, 0x40000u);
    EXPECT_TRUE(info.playing);
    EXPECT_TRUE(info.looping);
}

TEST_F(StreamTest, ARefusedThemeEndsAtTheNextTickWithItsEndScript) {
    // A theme plays first, so the refused one finds a buffer with sound in it.
    const std::string good = Theme("a.wav", 1000);
    const std::string noData = Put(
        "n.wav", soundgen::WaveFile({{"fmt ", soundgen::FormatChunk(1, 2, 44100, 176400, 4, 16)}}));
    const std::string falseRate =
        Put("r.wav", soundgen::WaveFile({{"fmt ", soundgen::FormatChunk(1, 2, 44100, 1000, 4, 16)},
                                         {"data", std::string(4000, 'x')}}));
    for (const std::string& bad : {noData, falseRate}) {
        ResetErrorRouter();
        scripts.clear();
        ch.Play(good, 0, "", 0);
        RunTo(now + 100);
        ch.Stop();
        ch.Tick(1);
        ch.Play(bad, 0, "ended = 1", 0);
        EXPECT_EQ(ch.GetState(), TStreamSoundChannel::Playing);
        EXPECT_FALSE(Inspect(ch.Buffer().Buffer()).playing) << bad; // nothing is heard
        ch.Update();
        EXPECT_TRUE(scripts.empty());
        ch.Tick(20);
        EXPECT_EQ(scripts, std::vector<std::string>{"ended = 1"}) << bad;
        EXPECT_EQ(ch.GetState(), TStreamSoundChannel::Waiting);
        // One error-log line, nothing for the crash report.
        const std::vector<std::string> reports = Reports();
        ASSERT_EQ(reports.size(), 1u) << bad;
        EXPECT_EQ(reports[0].rfind("TWaveFile3.LoadHeader: " + bad + " refused: ", 0), 0u);
        EXPECT_FALSE(HasErrorTexts());
    }
}

TEST_F(StreamTest, ABrokenOggThemeEndsTheGameOnlyOnceOutsideTheChannelLock) {
    int shutdowns = 0;
    ErrorHooks().shutdown = [&] { ++shutdowns; };
    Put("b.ogg", std::string(931, 'z'));
    ch.Play(dir.File("b.wav"), 0, "ended = 1", 0);
    // Reported at once, but the load ran under the channel's lock: the
    // shutdown, which waits for the sound thread, is left to the main loop.
    EXPECT_EQ(Reports(), std::vector<std::string>{"Bitstream is not Vorbis data. [mhl]"});
    EXPECT_EQ(ErrorReportTexts(), std::vector<std::string>{"Bitstream is not Vorbis data."});
    EXPECT_EQ(shutdowns, 0);
    EXPECT_TRUE(FatalReportPending());
    RunPendingFatalReports();
    EXPECT_EQ(shutdowns, 1);
    RunPendingFatalReports();
    EXPECT_EQ(shutdowns, 1);
    EXPECT_FALSE(FatalReportPending());
    ErrorHooks().shutdown = nullptr;
}

} // namespace
