// The sound engine behind ISoundEngine: its channels by number, its messages
// and log, the listener commit, reports from the sound thread ended on the
// main thread, the real thread, and the silent engine.
#include <chrono>
#include <thread>

#include "SoundFixture.h"
#include "core/Logs.h"
#include "platform/win/Files.h"
#include "sound/SE_SoundEngine.h"
#include "sound/SE_SpaceChannel.h"
#include "sound/SE_StreamChannel.h"

using platform::dsound8::FailNextCall;
using platform::dsound8::Inspect;
using platform::dsound8::InspectListener;

namespace {

// Tests the sound engine through its numbered channels, where 1 to 5 are streams, 6 holds samples,
// 7 is the space channel and 0 addresses a group. The fixture collects the engine's messages, so
// most tests compare both the return value and the exact texts. Most of them call Open, which
// initializes the engine and then stops its refill thread, leaving Refill and Tick to the test.
// Two tests let the thread run, and others cover an engine without a device, one that was never
// initialized, and the silent replacement.
class EngineTest : public SoundFixture {
protected:
    void SetUp() override {
        SoundFixture::SetUp();
        CreateSoundCore();
        engine.SetMessageCallback([this](const std::string& t) { messages.push_back(t); });
    }
    // Done comes first because it ends the refill thread, which must not run on while the sound
    // core is freed.
    void TearDown() override {
        engine.Done();
        FreeSoundCore();
        SoundFixture::TearDown();
    }
    // Init without the thread, so the test refills by hand; the sound folder is the scratch one.
    void Open() {
        // Done stops only the thread; the engine stays initialized and its channels keep working.
        // A failed assertion here leaves Open but not the test that called it.
        ASSERT_EQ(engine.Init(nullptr), 0);
        engine.Done();
        engine.SetFileFolder(dir.Path());
        // Whatever Init reported is dropped, so each test compares only the messages it caused
        // itself.
        messages.clear();
    }
    std::string Theme(const std::string& name) {
        return Put(name, soundgen::WaveOf(soundgen::Ramp(2, 44100, 44100)));
    }
    TSoundEngine engine;
    std::vector<std::string> messages;
};

TEST_F(EngineTest, InitMakesTheChannelsAndMutesSpace) {
    ASSERT_EQ(engine.Init(nullptr), 0);
    EXPECT_TRUE(engine.ThreadRunning());
    engine.Done();
    EXPECT_FALSE(engine.ThreadRunning());
    EXPECT_TRUE(engine.Initialized());
    EXPECT_EQ(engine.GetFileFolder(), platform::ProgramFolder());
    // The second argument of GetState is the answer for channels that have no stream state.
    // Streams 1 to 5 ignore it and give 0 after Init, while channels 0 and 6 hand back 42 and 7.
    for (int ch = 1; ch <= 5; ++ch) {
        EXPECT_EQ(engine.Stream(ch)->FadeTime(), 1000) << ch;
        EXPECT_EQ(engine.GetState(ch, 9), 0) << ch;
        EXPECT_EQ(engine.GetVolume(ch), 0.0f) << ch;
    }
    EXPECT_EQ(engine.SampleChannel()->FadeTime(), 2000);
    EXPECT_TRUE(engine.SpaceChannel()->Muted());
    EXPECT_EQ(engine.GetState(0, 42), 42);
    EXPECT_EQ(engine.GetState(6, 7), 7);
    EXPECT_EQ(engine.GetFileName(1), "");
    // A stream without a file gives an empty name, while the sample channel, which has no single
    // current file, gives two dashes.
    EXPECT_EQ(engine.GetFileName(6), "--");
    EXPECT_EQ(engine.GetVolume(0), -1.0f);
    EXPECT_EQ(engine.GetReserved(), 0);
    EXPECT_TRUE(engine.IsEnabled());
}

TEST_F(EngineTest, TheListenerIsCommittedWhenTheCommitPeriodIsPassed) {
    Open();
    engine.SetListenerPosition({1, 2, 3});
    engine.Tick(50);
    // Two ticks add up to 100 and still commit nothing; the third makes 150 and does. Until then
    // the new listener position is only pending.
    engine.Tick(50);
    EXPECT_EQ(InspectListener().applied.position, (DSVECTOR{0, 0, 0}));
    engine.Tick(50);
    EXPECT_EQ(InspectListener().applied.position, (DSVECTOR{1, 2, 3}));
    // The rolloff factor does not wait for the period: it is applied without another Tick.
    engine.SetRolloffFactor(2);
    EXPECT_EQ(InspectListener().applied.rolloffFactor, 2.0f);
}

TEST_F(EngineTest, AddAndPlayByChannel) {
    Open();
    const std::string theme = Theme("m.wav");
    // The fifth argument is the fade-out time and the sixth the fade-in time, as the fault text
    // for 300, 200 further down shows: FadeIn=200, FadeOut=300.
    EXPECT_EQ(engine.Add(1, "m.wav", false, "x=1", 250, 400), 0);
    EXPECT_EQ(engine.GetFileName(1), dir.File("m.wav"));
    EXPECT_EQ(engine.Add(6, "m.wav", false, "", 0, 0), 0);
    // A missing file gives two messages, one for the file and one for the failed add. The code in
    // the second is 0x0, because nothing was loaded that could have failed.
    EXPECT_EQ(engine.Add(7, "none.wav", true, "", 0, 0), -1);
    EXPECT_EQ(engine.Add(0, "m.wav", true, "x=1", 300, 200), -1);
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  "ERR SoundEngine.Add fault - file not found: " + dir.File("none.wav"),
                  "ERR SoundEngine.Add fault. Channel=Space, FileName=" + dir.File("none.wav") +
                      ", FadeIn=0, FadeOut=0, CallBack=\"\", Loop=True, dxerr9ab.dll library is "
                      "not found. Description for 0x0 is not available.",
                  "ERR SoundEngine.Add fault. Channel=All, FileName=" + dir.File("m.wav") +
                      ", FadeIn=200, FadeOut=300, CallBack=\"x=1\", Loop=True, dxerr9ab.dll "
                      "library is not found. Description for 0x0 is not available."}));
    messages.clear();
    // The Ogg Vorbis twin alone is enough.
    Put("o.ogg", soundgen::OggOf(soundgen::Tone(1, 22050, 16, 440, 8000, 2205)));
    // The wave name is asked for although only the .ogg file exists. The sample gets index 1,
    // after the one added above.
    EXPECT_EQ(engine.Add(6, "o.wav", false, "", 0, 0), 1);

    // Play by file name is for the stream channels; the sample and space channels refuse it.
    EXPECT_EQ(engine.Play(6, "m.wav", "", 0, 0), -1);
    EXPECT_EQ(engine.Play(7, "m.wav", "", 0, 0), -1);
    // A missing file is reported as a fault, yet the call returns 0, so the return value alone
    // does not tell that nothing was started.
    EXPECT_EQ(engine.Play(2, "gone.wav", "", 0, 0), 0);
    // PlaySound needs a known index on the sample channel: index 5 was never added, and channel 1
    // is a stream. Both give -1 and a message.
    EXPECT_EQ(engine.PlaySound(6, 5), -1);
    EXPECT_EQ(engine.PlaySound(1, 0), -1);
    EXPECT_EQ(engine.PlaySound(6, 0), 0);
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  "ERR SoundEngine.Play fault. Channel=Interface, Filename=" + dir.File("m.wav"),
                  "ERR SoundEngine.Play fault. Channel=Space, Filename=" + dir.File("m.wav"),
                  "ERR SoundEngine.Play fault. File not found. Channel=Ambience, Filename=" +
                      dir.File("gone.wav"),
                  "ERR SoundEngine.PlaySound fault. Channel=Interface, ID=5",
                  "ERR SoundEngine.PlaySound fault. Channel=Music, ID=0"}));
    EXPECT_EQ(engine.Play(2, "m.wav", "", 0, 0), 0);
    EXPECT_EQ(engine.GetState(2, 9), 1);
}

TEST_F(EngineTest, ChannelZeroReachesTheChannelsEachOperationAllows) {
    Open();
    engine.SetVolume(7, 0.9f);
    // Channel 0 stands for channels 1 to 6 here. The space channel keeps its own level and must be
    // set by number.
    engine.SetVolume(0, 0.4f);
    for (int ch = 1; ch <= 6; ++ch)
        EXPECT_EQ(engine.GetVolume(ch), 0.4f) << ch;
    EXPECT_EQ(engine.GetVolume(7), 0.0f); // muted by Init: the base volume took it
    EXPECT_EQ(engine.SpaceChannel()->BaseVolume(), 0.9f);
    // For the fade time the group is smaller: only the streams change, and the sample channel
    // keeps its 2000.
    engine.SetFadeTime(0, 1);
    for (int ch = 1; ch <= 5; ++ch)
        EXPECT_EQ(engine.Stream(ch)->FadeTime(), 1) << ch;
    EXPECT_EQ(engine.SampleChannel()->FadeTime(), 2000);
    EXPECT_EQ(engine.SetMute(9, true), -1);
    EXPECT_EQ(engine.SetMute(0, true), 0);
    // Muting by channel 0 does reach the sample channel, unlike the fade time above.
    EXPECT_TRUE(engine.SampleChannel()->Muted());
    EXPECT_FALSE(engine.SpaceChannel()->BaseVolume() == 0.4f);
    engine.SetLoop(4, true);
    EXPECT_TRUE(engine.GetLoop(4));
    // The calls from here to Enum show which channels lack an operation. Each refused call leaves
    // one message and does nothing else; only SetMaxPlayCount on channel 7 is accepted.
    engine.SetLoop(6, true);
    engine.SetMaxPlayCount(7, 9);
    EXPECT_EQ(engine.SpaceChannel()->MaxPlayCount(), 9);
    engine.SetMaxPlayCount(2, 3);
    engine.Start(8);
    engine.Clear(9);
    std::vector<std::string> list;
    engine.Enum(1, list);
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "ERR SoundEngine.SetLoop fault. Channel=Interface, loop=True",
                            "ERR SoundEngine.SetMaxPlayCount fault. Channel=Ambience, MaxCount=3)",
                            "ERR SoundEngine.Start fault. Channel=Unknow",
                            "MSG SoundEngine.Clear fault. Channel=",
                            "MSG SoundEngine.Enum fault. Channel= Music"}));
}

TEST_F(EngineTest, Play3DSoundFollowsTheObjectOrSaysWhyNot) {
    Open();
    Put("hum.wav", soundgen::WaveOf(soundgen::Tone(1, 22050, 16, 100, 5000, 22050)));
    const int32_t id = engine.Add(7, "hum.wav", true, "", 0, 0);
    ASSERT_EQ(id, 0);
    // The last three arguments are range factor, maximum and minimum distance, the reverse of the
    // order Play3D of the channel takes. An empty result does not mean silence, since without an
    // object there is nothing to return a controller for.
    EXPECT_FALSE(engine.Play3DSound(7, id, nullptr, 1, 1000, 100)); // plays, but follows nothing
    EXPECT_EQ(engine.GetPlayingCount(7), 1);
    // An unknown index is reported twice, with two different texts, while a channel of the wrong
    // kind gives one message.
    EXPECT_FALSE(engine.Play3DSound(7, 5, nullptr, 1, 1000, 100));
    EXPECT_FALSE(engine.Play3DSound(6, id, nullptr, 1, 1000, 100));
    EXPECT_EQ(
        messages,
        (std::vector<std::string>{
            "ERR SoundEngine.Play3DSound fault. Channel=Space, SoundID=5, MinDist=100, "
            "MaxDist=1000",
            "ERR SoundEngine.Play3DSound fault. Channel=Space, ID=5, MinDist=100, MaxDist=1000",
            "ERR SoundEngine.Play3DSound fault. Channel=Interface, ID=0, MinDist=100, "
            "MaxDist=1000"}));
    // The ranking is made in Tick, so the ranked count is right only after one has run.
    engine.Tick(10);
    EXPECT_EQ(engine.GetRankedCountText(), "1");
    // Enum appends to the list it is given, here the message list itself, so the new line is the
    // last one. Sound and listener are both at the origin, which gives the distance 0.00.
    engine.Enum(7, messages);
    EXPECT_EQ(messages.back(), "00 - 0000  0.00  0.00  " + dir.File("hum.wav"));
}

TEST_F(EngineTest, StatusAndLogTexts) {
    Open();
    Theme("m.wav");
    engine.SetVolume(1, 0.3f);
    engine.Play(1, "m.wav", "", 250, 400);
    const std::string s = engine.GetStatusText();
    // The streams are listed by name and not by number: Ambience (2), Battle (4), Music (1), Radio
    // (3).
    EXPECT_EQ(s.rfind("Sound Engine Status: #RAmbience Waiting, Vol= 0.0000, File=, FIT=0, FOT=0#R"
                      "Battle Waiting",
                      0),
              0u);
    EXPECT_NE(s.find("#RMusic Playing, Vol= 3.0000, File=" + dir.File("m.wav") +
                     ", FIT=400, FOT=250#RRadio Waiting"),
              std::string::npos);
    // The space channel closes the text; its expected line is 31 characters long with both #R
    // marks.
    EXPECT_EQ(s.substr(s.size() - 31), "#RSpace: Playing, Vol= 0.0000#R");
    for (int i = 1; i <= 101; ++i)
        engine.Message("line " + std::to_string(i));
    const std::string log = engine.GetLogText(5);
    const std::string t = LongTimeText();
    EXPECT_EQ(log.substr(0, 11 + t.size()), t + " line 101#R");
    size_t lines = 0;
    for (size_t p = 0; (p = log.find("#R", p)) != std::string::npos; p += 2)
        ++lines;
    EXPECT_EQ(lines, 5u);
    const std::string all = engine.GetLogText(1000);
    EXPECT_EQ(all.find(" line 1#R"), std::string::npos); // pushed out by the 101st
    EXPECT_NE(all.find(" line 2#R"), std::string::npos);
}

TEST_F(EngineTest, ARefusedSoundIsNotAddedAndTheAddFaultSaysWhy) {
    Open();
    // The file has a format chunk but no data chunk, so it is found and opened and then fails in
    // loading. The fault text therefore carries a result code and the reason, unlike the text for
    // a missing file.
    Put("n.wav", soundgen::WaveFile({{"fmt ", soundgen::FormatChunk(1, 1, 22050, 44100, 2, 16)}}));
    const std::string tail = ", FadeIn=0, FadeOut=0, CallBack=\"\", Loop=False, dxerr9ab.dll "
                             "library is not found. Description for 0x88780064 is not "
                             "available., no \"data\" chunk";
    for (int32_t channel : {6, 7}) {
        messages.clear();
        EXPECT_EQ(engine.Add(channel, "n.wav", false, "", 0, 0), -1) << channel;
        std::vector<std::string> names;
        // An empty list proves that the refused sound took no index in the channel.
        engine.Enum(channel, names);
        EXPECT_TRUE(names.empty()) << channel;
        EXPECT_EQ(messages, std::vector<std::string>{
                                "ERR SoundEngine.Add fault. Channel=" + SoundGroupName(channel) +
                                ", FileName=" + dir.File("n.wav") + tail});
    }
}

TEST_F(EngineTest, AFatalReportOfTheSoundThreadEndsTheGameOnTheMainThread) {
    int shutdowns = 0, releases = 0;
    // The hooks only count, so that the fatal report cannot end the test program.
    ErrorHooks().shutdown = [&] { ++shutdowns; };
    ErrorHooks().releaseDisplay = [&] { ++releases; };
    Open();
    Theme("m.wav");
    engine.SetVolume(1, 1);
    engine.Play(1, "m.wav", "", 0, 0);
    clock.Advance(50);
    // Armed after Play, so that filling the buffer at the start does not use it up. The clock has
    // moved 50 ms, which leaves the refill something to lock.
    FailNextCall("Lock", DSERR_INVALIDCALL);
    const auto before = Inspect(engine.Stream(1)->Buffer().Buffer()).bytes;
    const int32_t passes = engine.GetRefillCount(); // the thread may have run once before Done
    std::thread t([this] { engine.Refill(); });
    // Joining before the checks means that everything the other thread wrote can be read here
    // without a lock.
    t.join();
    // The texts are recorded at once; the ending waits for the main thread.
    EXPECT_EQ(Reports(),
              std::vector<std::string>{"TStreamSoundChannel.Update fault. Name=Music, "
                                       "File=" +
                                       dir.File("m.wav") + ", ErrCode=-2005401550 [mhl]"});
    const std::vector<std::string> texts = ErrorReportTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].rfind("Streamsound error: fdsb8.Lock(): " + dir.File("m.wav") +
                                 ", offset: 131072\r",
                             0),
              0u);
    EXPECT_EQ(Inspect(engine.Stream(1)->Buffer().Buffer()).bytes, before); // nothing written
    EXPECT_EQ(engine.GetRefillCount(), passes + 1);
    EXPECT_EQ(shutdowns + releases, 0);
    // Fatal reports from another thread are queued, and this call on the main thread runs the
    // hooks, each of them once.
    RunPendingFatalReports();
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(shutdowns, 1);
    // The lambdas refer to the local counters, so the hooks must be replaced before the test
    // returns.
    ErrorHooks() = ErrorRouterHooks{};
}

TEST_F(EngineTest, TheRealThreadRefillsUntilDone) {
    ASSERT_EQ(engine.Init(nullptr), 0);
    // Three passes show that the thread loops by itself and does not just refill once.
    while (engine.GetRefillCount() < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    engine.Done();
    const int32_t n = engine.GetRefillCount();
    // The pause gives a thread that was still alive the time to make another pass; after Done the
    // count must stand still.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(engine.GetRefillCount(), n);
}

TEST_F(EngineTest, WithoutADeviceNothingIsDoneAndNothingBreaks) {
    // Without a device Init fails, and Done has no thread to end. Add and Play still return 0 and
    // give no message, so a game without sound hardware needs no special case.
    FailNextCall("DirectSoundCreate8", DSERR_NODRIVER);
    EXPECT_EQ(engine.Init(nullptr), -1);
    engine.Done();
    EXPECT_FALSE(engine.Initialized());
    engine.SetFileFolder(dir.Path());
    Theme("m.wav");
    EXPECT_EQ(engine.Add(1, "m.wav", false, "", 0, 0), 0);
    EXPECT_EQ(engine.Play(1, "m.wav", "", 0, 0), 0);
    EXPECT_EQ(engine.GetState(1, 9), 0);
    engine.Tick(100);
    EXPECT_TRUE(messages.empty());
}

TEST_F(EngineTest, OperationsBeforeInitTouchNoMissingChannel) {
    std::vector<std::string> list;
    // The range goes past both ends of the real channels 1 to 7. Passing here mainly means that no
    // call reaches for a channel that Init has not yet made.
    for (int ch = 0; ch <= 9; ++ch) {
        engine.Start(ch);
        engine.Stop(ch);
        engine.Clear(ch);
        engine.SetVolume(ch, 0.5f);
        engine.GetVolume(ch);
        engine.GetState(ch, 0);
        engine.GetFileName(ch);
        engine.SetLoop(ch, true);
        engine.GetLoop(ch);
        engine.SetMute(ch, true);
        engine.Enum(ch, list);
        engine.SetMaxPlayCount(ch, 1);
        engine.GetPlayingCount(ch);
        engine.Play3DSound(ch, 0, nullptr, 1, 2, 1);
        engine.PlaySound(ch, 0);
    }
    engine.Tick(10);
    EXPECT_EQ(engine.GetStatusText(), "Sound Engine Status: #R");
    EXPECT_EQ(engine.GetRankedCountText(), "0");
}

TEST(SoundGag, AnswersNeutralValues) {
    // The silent engine tells that sound is off as soon as it gets a callback. PlaySound answers
    // 0, so callers do not take it for a failure, and Enum leaves the caller's list as it was.
    TSoundGag gag;
    std::vector<std::string> said;
    gag.SetMessageCallback([&](const std::string& t) { said.push_back(t); });
    EXPECT_EQ(said, std::vector<std::string>{"Sound is disable"});
    EXPECT_FALSE(gag.IsEnabled());
    EXPECT_EQ(gag.GetState(1, 0), 3);
    EXPECT_EQ(gag.GetRefillCount(), -1);
    EXPECT_EQ(gag.PlaySound(6, 0), 0);
    EXPECT_EQ(gag.GetRankedCountText(), "");
    EXPECT_EQ(gag.GetStatusText(), "Sound is disable");
    EXPECT_EQ(gag.GetLogText(5), "Sound is disable");
    EXPECT_FALSE(gag.Play3DSound(7, 0, nullptr, 1, 2, 1));
    std::vector<std::string> list{"kept"};
    gag.Enum(7, list);
    EXPECT_EQ(list, std::vector<std::string>{"kept"});
}

} // namespace
