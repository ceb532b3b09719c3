// The OpenAL-soft backend of the sound layer: the layer's refusals on both
// backends, and what it mixes, rendered through a loopback device (44100 Hz
// stereo float) so that cursors follow the rendered frames. The plain device
// runs on OpenAL-soft's null output (ALSOFT_DRIVERS=null).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "SoundGen.h"
#include "platform/dsound8/DSound.h"
#include "platform/dsound8/DSoundBase.h"
#include "platform/dsound8/DSoundOpenAL.h"
#include "platform/win/Clock.h"
#include "support/SoundLayerSupport.h"

using namespace platform::dsound8;

namespace {

// OpenAL-soft reads its driver list at its first call: the suite plays on the
// null output unless the environment names another.
[[maybe_unused]] const bool nullOutput = setenv("ALSOFT_DRIVERS", "null", 0) == 0;

using testsupport::MakeSoundBuffer;
// Builds a wave format from channels, rate and bits. It is not soundgen::Pcm, which holds sample
// data and is used further down under its full name.
constexpr auto Pcm = testsupport::PcmFormat;

// Each test runs once per backend, so an expectation written here has to hold for the headless
// layer and for OpenAL alike.
class Layer : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        ResetSoundLayer();
        platform::SetClock(&clock);
        // The backend is chosen before DirectSoundCreate8, so that the device is made by the one
        // the test parameter names.
        SetSoundBackend(GetParam());
        ASSERT_EQ(DirectSoundCreate8(&device), DS_OK);
        ASSERT_EQ(device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    }
    void TearDown() override {
        // Buffers go before the device that made them. The headless backend is then put back for
        // later tests, and the clock is unset because it is a member that dies with the fixture.
        buffers.clear();
        device.reset();
        SetSoundBackend(Backend::Headless);
        platform::SetClock(nullptr);
    }
    // The vector owns the buffer, so the returned pointer is good until TearDown. A refused
    // creation stores and returns null, with the reason in `r` if the caller passed one.
    IDirectSoundBuffer* Make(uint32_t flags, uint32_t size, WAVEFORMATEX fmt,
                             HRESULT* r = nullptr) {
        buffers.push_back(MakeSoundBuffer(device.get(), flags, size, fmt, r));
        return buffers.back().get();
    }
    platform::ManualClock clock;
    std::unique_ptr<IDirectSound8> device;
    std::vector<std::unique_ptr<IDirectSoundBuffer>> buffers;
};

TEST_P(Layer, RefusesWhatTheOutputCannotPlay) {
    struct Case {
        const char* what;
        uint32_t flags;
        WAVEFORMATEX fmt;
        HRESULT expected;
    };
    // Takes an ordinary 16-bit mono format and changes only its tag, so that the tag is what gets
    // the format refused.
    WAVEFORMATEX ext = Pcm(1, 22050, 16);
    ext.wFormatTag = 0xFFFE;
    const Case cases[] = {
        {"mono", DSBCAPS_CTRLVOLUME, Pcm(1, 22050, 16), DS_OK},
        {"stereo 8-bit", DSBCAPS_CTRLVOLUME, Pcm(2, 11025, 8), DS_OK},
        {"mono 3-D", DSBCAPS_CTRL3D | DSBCAPS_STATIC, Pcm(1, 44100, 16), DS_OK},
        {"stereo 3-D", DSBCAPS_CTRL3D, Pcm(2, 44100, 16), DSERR_INVALIDPARAM},
        {"not PCM", 0, ext, DSERR_BADFORMAT},
        {"24-bit", 0, Pcm(2, 44100, 24), DSERR_INVALIDPARAM},
    };
    for (const Case& c : cases) {
        // Starts at a value that is neither DS_OK nor one of the expected errors, so a result that
        // was never written fails the comparison.
        HRESULT r = 1;
        IDirectSoundBuffer* b = Make(c.flags, 4000, c.fmt, &r);
        EXPECT_EQ(r, c.expected) << c.what;
        EXPECT_EQ(b != nullptr, c.expected == DS_OK) << c.what;
    }
    IDirectSoundBuffer* b = Make(DSBCAPS_CTRLVOLUME, 400, Pcm(1, 22050, 16));
    // One step below the lowest volume, -10000. The refused call must not count: the value read
    // back below is the -600 set after it.
    EXPECT_EQ(b->SetVolume(-10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetVolume(-600), DS_OK);
    int32_t v = 0;
    b->GetVolume(&v);
    EXPECT_EQ(v, -600);
    void *p1, *p2;
    uint32_t n1, n2;
    // The buffer has 400 bytes, so the last valid offset is 399. As this lock is refused, the
    // Unlock that follows has nothing to release.
    EXPECT_EQ(b->Lock(400, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Unlock(nullptr, 0, nullptr, 0), DSERR_INVALIDCALL);
    IDirectSound3DBuffer* b3 = nullptr;
    // The buffer was made without DSBCAPS_CTRL3D, so it has no 3-D interface to hand out.
    EXPECT_EQ(b->Query3DBuffer(&b3), DSERR_NOINTERFACE);
    // With no DSBCAPS_CTRLVOLUME flag, even a volume within range is refused.
    IDirectSoundBuffer* fixed = Make(0, 400, Pcm(1, 22050, 16));
    EXPECT_EQ(fixed->SetVolume(-100), DSERR_CONTROLUNAVAIL);
}

TEST_P(Layer, KeepsDeferredThreeDValuesApartUntilTheCommit) {
    HRESULT r = 1;
    // Held in a local, so it is destroyed at the end of the test body, before TearDown resets the
    // device. The listener is obtained from this primary buffer, which is made with
    // DSBCAPS_CTRL3D.
    auto primary = MakeSoundBuffer(
        device.get(), DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME, 0, {}, &r);
    ASSERT_EQ(r, DS_OK);
    IDirectSound3DListener* l = nullptr;
    ASSERT_EQ(primary->QueryListener(&l), DS_OK);
    IDirectSoundBuffer* b = Make(DSBCAPS_CTRL3D | DSBCAPS_STATIC, 400, Pcm(1, 22050, 16));
    IDirectSound3DBuffer* b3 = nullptr;
    ASSERT_EQ(b->Query3DBuffer(&b3), DS_OK);
    b3->SetPosition(3, 4, 5, DS3D_DEFERRED);
    l->SetPosition(1, 1, 1, DS3D_DEFERRED);
    EXPECT_EQ(Inspect(b).applied.position, (DSVECTOR{0, 0, 0}));
    // One commit on the listener applies the waiting values of the buffer as well as its own;
    // until then the applied position stays at the origin.
    EXPECT_EQ(l->CommitDeferredSettings(), DS_OK);
    EXPECT_EQ(Inspect(b).applied.position, (DSVECTOR{3, 4, 5}));
    EXPECT_EQ(InspectListener().applied.position, (DSVECTOR{1, 1, 1}));
    std::unique_ptr<IDirectSoundBuffer> dup;
    ASSERT_EQ(device->DuplicateSoundBuffer(b, &dup), DS_OK);
    EXPECT_TRUE(Inspect(dup.get()).duplicate);
}

INSTANTIATE_TEST_SUITE_P(BothBackends, Layer,
                         ::testing::Values(Backend::Headless, Backend::OpenALLoopback),
                         [](const auto& info) {
                             // The name becomes part of the test's name, where gtest accepts only
                             // letters, digits and underscores, and it must differ for each
                             // parameter.
                             return info.param == Backend::Headless ? "Headless" : "OpenAL";
                         });

// --- What OpenAL mixes -------------------------------------------------------------------

class Mix : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSoundLayer();
        // Makes the loopback device directly, whatever backend is selected, so sound advances only
        // when a test renders frames.
        ASSERT_EQ(CreateOpenALLoopbackDevice(&device), DS_OK);
        ASSERT_EQ(device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
        primary = MakeSoundBuffer(
            device.get(), DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME, 0, {});
        ASSERT_TRUE(primary);
        ASSERT_EQ(primary->QueryListener(&listener), DS_OK);
        // Facing +z with +y up puts +x on the right in DirectSound's left-handed axes, which the
        // left and right test depends on.
        listener->SetOrientation(0, 0, 1, 0, 1, 0, DS3D_IMMEDIATE);
    }
    void TearDown() override {
        buffers.clear();
        primary.reset();
        device.reset();
    }
    // Makes a buffer exactly as long as the samples and fills it. The checks are EXPECT rather
    // than ASSERT because gtest's fatal checks work only in functions that return void.
    IDirectSoundBuffer* Sound(uint32_t flags, const soundgen::Pcm& pcm) {
        const WAVEFORMATEX f{WAVE_FORMAT_PCM,  pcm.channels, pcm.rate, pcm.ByteRate(),
                             pcm.BlockAlign(), pcm.bits,     0};
        DSBUFFERDESC d;
        d.dwSize = kDSBufferDescSize;
        d.dwFlags = flags;
        d.dwBufferBytes = static_cast<uint32_t>(pcm.bytes.size());
        d.lpwfxFormat = &f;
        std::unique_ptr<IDirectSoundBuffer> b;
        EXPECT_EQ(device->CreateSoundBuffer(&d, &b), DS_OK);
        void* p = nullptr;
        uint32_t n = 0;
        // A lock of the whole buffer from offset 0 cannot wrap round, so there is no second region
        // to ask for or copy.
        EXPECT_EQ(b->Lock(0, d.dwBufferBytes, &p, &n, nullptr, nullptr, 0), DS_OK);
        std::memcpy(p, pcm.bytes.data(), n);
        EXPECT_EQ(b->Unlock(p, n, nullptr, 0), DS_OK);
        buffers.push_back(std::move(b));
        return buffers.back().get();
    }
    // Half a second of mono: 22050 frames of 2 bytes, 44100 bytes in all. The measurements loop it
    // so that it does not run out.
    static soundgen::Pcm Tone() { return soundgen::Tone(1, 44100, 16, 1000, 8192, 22050); }
    // RMS of the left and right channels over `frames`, after 2048 frames of settling.
    std::pair<double, double> Rms(uint32_t frames = 8192) {
        std::vector<float> out;
        // Samples are interleaved, so frame i sits at 2i (left) and 2i + 1 (right). Each call
        // renders further on from the last one, which lets a test change a setting between two
        // measurements.
        EXPECT_TRUE(RenderLoopback(2048 + frames, out, device.get()));
        double l = 0, r = 0;
        for (uint32_t i = 2048; i < 2048 + frames; ++i) {
            l += double(out[i * 2]) * out[i * 2];
            r += double(out[i * 2 + 1]) * out[i * 2 + 1];
        }
        return {std::sqrt(l / frames), std::sqrt(r / frames)};
    }
    // Adds the channels by power, so a level can be compared whatever its panning: 0.3 and 0.4
    // give 0.5.
    double Total(std::pair<double, double> p) { return std::hypot(p.first, p.second); }
    // Plays the tone as a 3-D sound at the place and measures it.
    double At3D(float x, float y, float z, float minimum, float maximum, float rolloff) {
        listener->SetRolloffFactor(rolloff, DS3D_IMMEDIATE);
        IDirectSoundBuffer* b = Sound(DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME |
                                          DSBCAPS_MUTE3DATMAXDISTANCE | DSBCAPS_STATIC,
                                      Tone());
        IDirectSound3DBuffer* b3 = nullptr;
        EXPECT_EQ(b->Query3DBuffer(&b3), DS_OK);
        // The three values are deferred and committed together, so the sound is never set up with
        // a new position and old distances.
        b3->SetMinDistance(minimum, DS3D_DEFERRED);
        b3->SetMaxDistance(maximum, DS3D_DEFERRED);
        b3->SetPosition(x, y, z, DS3D_DEFERRED);
        listener->CommitDeferredSettings();
        b->Play(0, 0, DSBPLAY_LOOPING);
        const double rms = Total(Rms());
        // The buffer stays in `buffers` until TearDown, so without the stop it would be mixed into
        // the next measurement.
        b->Stop();
        return rms;
    }

    std::unique_ptr<IDirectSound8> device;
    std::unique_ptr<IDirectSoundBuffer> primary;
    // Obtained from `primary` and not owned here; it is not to be used once that buffer is reset.
    IDirectSound3DListener* listener = nullptr;
    std::vector<std::unique_ptr<IDirectSoundBuffer>> buffers;
};

TEST_F(Mix, VolumeIsTenToTheVolumeOverTwoThousand) {
    IDirectSoundBuffer* b = Sound(DSBCAPS_CTRLVOLUME, Tone());
    b->SetVolume(0);
    b->Play(0, 0, DSBPLAY_LOOPING);
    const double full = Total(Rms());
    // Guards the ratios below: with a silent mix they would divide by zero or compare noise.
    ASSERT_GT(full, 0.05);
    b->SetVolume(-600);
    const double lower = Total(Rms());
    // Volume counts hundredths of a decibel: -600 is -6 dB, or 10^(-600/2000) = 0.501 of the
    // amplitude, checked to 1%. The lowest volume, -10000, gives 10^-5, hence the bound of
    // 1.01e-5.
    EXPECT_NEAR(lower / full, std::pow(10.0, -0.3), 0.01 * std::pow(10.0, -0.3));
    b->SetVolume(-10000);
    EXPECT_LE(Total(Rms()) / full, 1.01e-5);
    // The primary volume is the listener's gain.
    b->SetVolume(0);
    primary->SetVolume(-600);
    EXPECT_NEAR(Total(Rms()) / full, std::pow(10.0, -0.3), 0.01 * std::pow(10.0, -0.3));
}

TEST_F(Mix, PlacesAreHeardOnTheirSide) {
    // Measured in a lambda that stops the sound before returning, so the right-hand tone is not
    // heard in the left-hand measurement.
    const auto right = [&] {
        IDirectSoundBuffer* b = Sound(DSBCAPS_CTRL3D | DSBCAPS_STATIC, Tone());
        IDirectSound3DBuffer* b3 = nullptr;
        b->Query3DBuffer(&b3);
        b3->SetPosition(10, 0, 0, DS3D_IMMEDIATE);
        b->Play(0, 0, DSBPLAY_LOOPING);
        auto rms = Rms();
        b->Stop();
        return rms;
    }();
    EXPECT_GT(right.second, right.first * 1.5);
    IDirectSoundBuffer* b = Sound(DSBCAPS_CTRL3D | DSBCAPS_STATIC, Tone());
    IDirectSound3DBuffer* b3 = nullptr;
    b->Query3DBuffer(&b3);
    b3->SetPosition(-10, 0, 0, DS3D_IMMEDIATE);
    b->Play(0, 0, DSBPLAY_LOOPING);
    const auto left = Rms();
    EXPECT_GT(left.first, left.second * 1.5);
}

TEST_F(Mix, DistanceFollowsTheRolloffAndEndsAtTheMaximum) {
    for (float rolloff : {1.0f, 3.0f}) {
        // Both places lie beyond the minimum distance of 10, where the level follows (10 /
        // distance)^rolloff. Doubling the distance gives 0.5 for rolloff 1 and 0.125 for 3. A law
        // of 10 / (10 + rolloff * (distance - 10)) would also give 0.5 for 1 but 0.4 for 3, so the
        // second rolloff tells them apart.
        const double near = At3D(0, 0, 20, 10, 1000, rolloff);
        const double far = At3D(0, 0, 40, 10, 1000, rolloff);
        ASSERT_GT(near, 0.001);
        EXPECT_NEAR(far / near, std::pow(0.5, rolloff), 0.01 * std::pow(0.5, rolloff)) << rolloff;
    }
    EXPECT_GT(At3D(0, 0, 90, 10, 100, 1), 0.001);
    // Past the maximum of 100 the sound must be exactly zero, not just faint, because At3D asks
    // for DSBCAPS_MUTE3DATMAXDISTANCE; at 90 it is still heard.
    EXPECT_EQ(At3D(0, 0, 150, 10, 100, 1), 0.0);
}

TEST_F(Mix, CursorsFollowTheRenderedFrames) {
    IDirectSoundBuffer* loop =
        Sound(DSBCAPS_CTRLVOLUME, soundgen::Tone(2, 44100, 16, 300, 4000, 44100));
    loop->Play(0, 0, DSBPLAY_LOOPING);
    std::vector<float> out;
    // The loop is 44100 frames of 4 bytes, 176400 bytes. Rendering 66150 frames goes round one and
    // a half times: 264600 - 176400 leaves the cursor at 88200.
    ASSERT_TRUE(RenderLoopback(66150, out, device.get()));
    uint32_t play = 0;
    ASSERT_EQ(loop->GetCurrentPosition(&play, nullptr), DS_OK);
    EXPECT_NEAR(double(play), 88200.0, 256 * 4); // within one mixing block
    uint32_t status = 0;
    loop->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);

    IDirectSoundBuffer* once = Sound(DSBCAPS_STATIC | DSBCAPS_CTRLVOLUME, Tone());
    // The same tone without DSBCAPS_STATIC, so that the end of a one-shot sound is checked for
    // both kinds of buffer.
    IDirectSoundBuffer* onceRing = Sound(DSBCAPS_CTRLVOLUME, Tone());
    once->Play(0, 0, 0);
    onceRing->Play(0, 0, 0);
    ASSERT_TRUE(RenderLoopback(11025, out, device.get()));
    once->GetCurrentPosition(&play, nullptr);
    // 11025 frames of 2 bytes each are 22050 bytes, half of the tone.
    EXPECT_NEAR(double(play), 22050.0, 256 * 2);
    // Makes 33075 frames since Play, more than the tone's 22050, so both sounds have ended: no
    // status bits remain and the cursor is back at 0.
    ASSERT_TRUE(RenderLoopback(22050, out, device.get()));
    for (IDirectSoundBuffer* b : {once, onceRing}) {
        b->GetStatus(&status);
        EXPECT_EQ(status, 0u);
        b->GetCurrentPosition(&play, nullptr);
        EXPECT_EQ(play, 0u);
    }
}

TEST(OpenALDevice, TheNullOutputPlaysInRealTimeAndAMissingDeviceIsRefused) {
    std::unique_ptr<IDirectSound8> d;
    EXPECT_EQ(CreateOpenALDevice("no such device", &d), DSERR_NODRIVER);
    EXPECT_FALSE(d);
    ASSERT_EQ(CreateOpenALDevice("", &d), DS_OK); // ALSOFT_DRIVERS=null: the null output
    d->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
    const soundgen::Pcm pcm = soundgen::Tone(2, 44100, 16, 300, 4000, 44100);
    // 176400 bytes is exactly the size of the tone: 44100 frames of 4 bytes.
    auto b = MakeSoundBuffer(d.get(), DSBCAPS_CTRLVOLUME, 176400, Pcm(2, 44100, 16));
    ASSERT_TRUE(b && testsupport::FillSoundBuffer(b.get(), pcm.bytes));
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    uint32_t play = 0;
    // Waits in real time, since no test clock or rendering call moves this device. It polls every
    // 10 ms for about 2 seconds at most and leaves as soon as the cursor has moved, so a slow
    // start does not fail the test.
    for (int i = 0; i < 200 && play == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        b->GetCurrentPosition(&play, nullptr);
    }
    EXPECT_GT(play, 0u); // the pump thread feeds it as the null output mixes
    // Released while the device `d` still exists.
    b.reset();
}

} // namespace
