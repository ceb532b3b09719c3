// The sound layer: what it refuses, how buffers hold their bytes, how play
// cursors follow the clock, and deferred against applied 3-D values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dsound8/DSound.h"
#include "platform/dsound8/DSoundBase.h"
#include "platform/win/Clock.h"
#include "support/SoundLayerSupport.h"

using namespace platform::dsound8;

namespace {

using testsupport::MakeSoundBuffer;
// Takes channels, samples per second and bits per sample: Pcm(1, 22050, 16) has blocks of 2 bytes
// and runs at 44100 bytes per second, the figure behind the cursor arithmetic below.
constexpr auto Pcm = testsupport::PcmFormat;

// Gives each test a fresh device at priority level and a clock that moves when the test advances
// it, so cursor positions come out exact instead of depending on real time. The helpers fold
// result checks into the calls, which lets a test body read as a sequence of steps and positions.
class SoundLayer : public ::testing::Test {
protected:
    // The clock goes in before the device exists, so whatever the device reads is manual time.
    // ASSERT stops the test here if creation fails, since the bodies use device without checking
    // it.
    void SetUp() override {
        ResetSoundLayer();
        platform::SetClock(&clock);
        ASSERT_EQ(DirectSoundCreate8(&device), DS_OK);
        ASSERT_EQ(device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    }
    // The device is released while its clock is still installed. The layer holds a pointer to a
    // member of this fixture, so it has to be cleared before the fixture is destroyed.
    void TearDown() override {
        device.reset();
        platform::SetClock(nullptr);
        ResetSoundLayer();
    }
    std::unique_ptr<IDirectSoundBuffer> Make(uint32_t flags, uint32_t size, WAVEFORMATEX fmt,
                                             HRESULT* result = nullptr) {
        return MakeSoundBuffer(device.get(), flags, size, fmt, result);
    }
    std::unique_ptr<IDirectSoundBuffer> Primary() {
        // Starts as something other than DS_OK, so a helper that left the result unwritten would
        // fail the check below.
        HRESULT r = 1;
        // A primary buffer is described with size 0 and an empty format; its format is set
        // afterwards through SetFormat.
        auto b = MakeSoundBuffer(
            device.get(), DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME, 0, {}, &r);
        EXPECT_EQ(r, DS_OK);
        return b;
    }
    uint32_t Cursor(IDirectSoundBuffer* b) {
        // The impossible start value keeps a call that reports DS_OK without writing the position
        // from passing as cursor 0.
        uint32_t play = 0xFFFFFFFF, write = 0;
        EXPECT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
        return play;
    }
    bool Playing(IDirectSoundBuffer* b) {
        uint32_t s = 0;
        EXPECT_EQ(b->GetStatus(&s), DS_OK);
        // Masks out one bit, so a looping buffer, which sets DSBSTATUS_LOOPING as well, also
        // counts as playing.
        return s & DSBSTATUS_PLAYING;
    }

    // Declared before device and so destroyed after it, even when TearDown has not released the
    // device.
    platform::ManualClock clock;
    std::unique_ptr<IDirectSound8> device;
};

TEST_F(SoundLayer, DeviceCreationCanBeMadeToFail) {
    // Arms one failure for the named call: the first creation below uses it up and leaves its
    // pointer empty, and the second goes through.
    FailNextCall("DirectSoundCreate8", DSERR_NODRIVER);
    std::unique_ptr<IDirectSound8> d;
    EXPECT_EQ(DirectSoundCreate8(&d), DSERR_NODRIVER);
    EXPECT_FALSE(d);
    EXPECT_EQ(DirectSoundCreate8(&d), DS_OK); // once only
}

TEST_F(SoundLayer, SecondaryBuffersAreRefusedAsTheOutputWouldRefuseThem) {
    struct Case {
        const char* what;
        uint32_t flags, size;
        WAVEFORMATEX fmt;
        HRESULT expected;
    };
    // Each broken format starts from a valid one and spoils a single field, so the refusal can be
    // traced to that field. For wrongRate the consistent value would be 22050 x 4 = 88200.
    WAVEFORMATEX zeroBlock = Pcm(1, 22050, 16);
    zeroBlock.nBlockAlign = 0;
    WAVEFORMATEX wrongRate = Pcm(2, 22050, 16);
    wrongRate.nAvgBytesPerSec = 1000;
    WAVEFORMATEX adpcm = Pcm(1, 22050, 16);
    // A format tag other than PCM has its own error, DSERR_BADFORMAT; the other malformed formats
    // in the table give DSERR_INVALIDPARAM.
    adpcm.wFormatTag = 2;
    const Case cases[] = {
        {"mono 16-bit", DSBCAPS_CTRLVOLUME, 4000, Pcm(1, 22050, 16), DS_OK},
        {"stereo 8-bit", DSBCAPS_CTRLVOLUME, 4000, Pcm(2, 8000, 8), DS_OK},
        {"mono 3-D", DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME, 4000, Pcm(1, 44100, 16), DS_OK},
        {"stereo 3-D", DSBCAPS_CTRL3D, 4000, Pcm(2, 44100, 16), DSERR_INVALIDPARAM},
        {"3-D with pan", DSBCAPS_CTRL3D | DSBCAPS_CTRLPAN, 4000, Pcm(1, 44100, 16),
         DSERR_INVALIDPARAM},
        {"not PCM", 0, 4000, adpcm, DSERR_BADFORMAT},
        {"24-bit", 0, 4000, Pcm(1, 22050, 24), DSERR_INVALIDPARAM},
        {"three channels", 0, 4000, Pcm(3, 22050, 16), DSERR_INVALIDPARAM},
        {"zero block align", 0, 4000, zeroBlock, DSERR_INVALIDPARAM},
        {"byte rate not rate x block", 0, 4000, wrongRate, DSERR_INVALIDPARAM},
        {"too small", 0, 3, Pcm(1, 22050, 8), DSERR_INVALIDPARAM},
        {"hardware and software", DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE, 4000,
         Pcm(1, 22050, 16), DSERR_INVALIDPARAM},
    };
    for (const Case& c : cases) {
        HRESULT r = 1;
        auto b = Make(c.flags, c.size, c.fmt, &r);
        EXPECT_EQ(r, c.expected) << c.what;
        // A refusal must also leave the caller without a buffer, not just return an error.
        EXPECT_EQ(b != nullptr, c.expected == DS_OK) << c.what;
    }
    DSBUFFERDESC d;
    d.dwSize = 20; // not the record's size
    WAVEFORMATEX f = Pcm(1, 22050, 16);
    // The remaining fields are filled in properly, so the wrong dwSize is what gets the
    // description refused.
    d.dwBufferBytes = 100;
    d.lpwfxFormat = &f;
    std::unique_ptr<IDirectSoundBuffer> b;
    EXPECT_EQ(device->CreateSoundBuffer(&d, &b), DSERR_INVALIDPARAM);
}

TEST_F(SoundLayer, ThePrimaryBufferTakesItsFormatAtPriorityLevelAndHoldsTheListener) {
    auto p = Primary();
    ASSERT_TRUE(p);
    WAVEFORMATEX f = Pcm(2, 44100, 16);
    // The same format is offered at both levels, which leaves the cooperative level as the sole
    // difference between the refusal and the success.
    ASSERT_EQ(device->SetCooperativeLevel(nullptr, DSSCL_NORMAL), DS_OK);
    EXPECT_EQ(p->SetFormat(&f), DSERR_PRIOLEVELNEEDED);
    ASSERT_EQ(device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    EXPECT_EQ(p->SetFormat(&f), DS_OK);
    WAVEFORMATEX got;
    p->GetFormat(&got);
    EXPECT_EQ(got, f);
    void* p1;
    uint32_t n1;
    // The primary buffer does not hand out its bytes. The check accepts any error code, so it pins
    // the refusal and not the reason.
    EXPECT_NE(p->Lock(0, 4, &p1, &n1, nullptr, nullptr, 0), DS_OK);
    IDirectSound3DListener* l = nullptr;
    EXPECT_EQ(p->QueryListener(&l), DS_OK);
    EXPECT_TRUE(l);
    IDirectSound3DBuffer* b3 = nullptr;
    // CTRL3D on the primary buffer yields the listener but no 3-D buffer interface; that one
    // belongs to secondary buffers created with CTRL3D.
    EXPECT_EQ(p->Query3DBuffer(&b3), DSERR_NOINTERFACE);
    auto plain = Make(DSBCAPS_CTRLVOLUME, 100, Pcm(1, 22050, 16));
    EXPECT_EQ(plain->QueryListener(&l), DSERR_NOINTERFACE);
    EXPECT_EQ(plain->Query3DBuffer(&b3), DSERR_NOINTERFACE);
    // A secondary buffer keeps the format it was created with. Priority level is in force here, so
    // the refusal is not about the level.
    EXPECT_EQ(plain->SetFormat(&f), DSERR_INVALIDCALL);
}

TEST_F(SoundLayer, PlayCursorFollowsTheClockInWholeBlocks) {
    // 44100 bytes per second in blocks of 2: 250 ms is 11025 bytes, 11024 in whole blocks.
    auto b = Make(DSBCAPS_CTRLVOLUME, 44100, Pcm(1, 22050, 16));
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    clock.Advance(250);
    EXPECT_EQ(Cursor(b.get()), 11024u);
    uint32_t play, write;
    b->GetCurrentPosition(&play, &write);
    // While the buffer plays, the write cursor runs ahead of the play cursor.
    EXPECT_GT(write, play);
    clock.Advance(250);
    // 500 ms is exactly 22050 bytes. The position must be worked out from the full elapsed time:
    // adding up two rounded steps of 11024 would give 22048.
    EXPECT_EQ(Cursor(b.get()), 22050u);
    // Stop keeps the position; playing again goes on from it.
    EXPECT_EQ(b->Stop(), DS_OK);
    // Time passing while the buffer is stopped must not count, neither now nor after the next
    // Play.
    clock.Advance(5000);
    EXPECT_EQ(Cursor(b.get()), 22050u);
    EXPECT_FALSE(Playing(b.get()));
    b->Play(0, 0, 0);
    clock.Advance(100);
    EXPECT_EQ(Cursor(b.get()), 22050u + 4410u);
    // A one-shot at its end stops with its position back at 0.
    clock.Advance(600);
    // From 26460, another 600 ms adds 26460 bytes and makes 52920, beyond the 44100 the buffer
    // holds.
    EXPECT_FALSE(Playing(b.get()));
    EXPECT_EQ(Cursor(b.get()), 0u);
}

TEST_F(SoundLayer, LoopingBuffersWrapAndReportLooping) {
    auto b = Make(DSBCAPS_CTRLVOLUME, 44100, Pcm(1, 22050, 16));
    b->Play(0, 0, DSBPLAY_LOOPING);
    clock.Advance(1250);
    // 1250 ms is 55125 bytes; less one turn of 44100 that leaves 11025, or 11024 in whole blocks.
    EXPECT_EQ(Cursor(b.get()), 11024u);
    uint32_t s = 0;
    b->GetStatus(&s);
    EXPECT_EQ(s, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    ASSERT_EQ(b->SetCurrentPosition(40001), DS_OK); // to a whole block
    EXPECT_EQ(Cursor(b.get()), 40000u);
    clock.Advance(100);
    // 40000 + 4410 = 44410 passes the end and wraps to 310, so moving the cursor during play also
    // restarts the time count from there.
    EXPECT_EQ(Cursor(b.get()), (40000u + 4410u) % 44100u);
    // Valid offsets end at 44099; the size itself is refused, not wrapped to 0.
    EXPECT_EQ(b->SetCurrentPosition(44100), DSERR_INVALIDPARAM);
}

TEST_F(SoundLayer, LocksHandOutTheBytesAndWrapAtTheEnd) {
    auto b = Make(DSBCAPS_CTRLVOLUME, 16, Pcm(1, 8000, 8));
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // Eight bytes from offset 12 of 16 do not fit before the end: the first part covers 12 to 15
    // and the second 0 to 3.
    ASSERT_EQ(b->Lock(12, 8, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 4u);
    EXPECT_EQ(n2, 4u);
    std::memset(p1, 1, n1);
    std::memset(p2, 2, n2);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    // The bytes in the middle were not written and still hold 128, which is silence in unsigned
    // 8-bit PCM.
    const std::vector<uint8_t> expected{2,   2,   2,   2,   128, 128, 128, 128,
                                        128, 128, 128, 128, 1,   1,   1,   1};
    EXPECT_EQ(Inspect(b.get()).bytes, expected);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DSERR_INVALIDCALL); // nothing locked
    EXPECT_EQ(b->Lock(16, 1, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 17, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    // With DSBLOCK_ENTIREBUFFER the offset 5 and size 0 are ignored; the lock is one piece of 16
    // bytes and the second part is empty.
    ASSERT_EQ(b->Lock(5, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(n1, 16u);
    EXPECT_EQ(n2, 0u);
    // The second part would run from byte 12 to 20, past the end. This refusal leaves the lock in
    // place, which is why the next Unlock still succeeds.
    EXPECT_EQ(b->Unlock(p1, 4, static_cast<char*>(p1) + 12, 8), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Unlock(p1, n1, nullptr, 0), DS_OK);
    // The arguments that follow are valid, so the error can come from nowhere but the armed
    // failure.
    FailNextCall("Lock", DSERR_INVALIDCALL);
    EXPECT_EQ(b->Lock(0, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDCALL);
}

TEST_F(SoundLayer, VolumesOutsideTheRangeOrWithoutTheControlAreRefused) {
    auto b = Make(DSBCAPS_CTRLVOLUME, 100, Pcm(1, 22050, 16));
    EXPECT_EQ(b->SetVolume(-2000), DS_OK);
    // Volume is in hundredths of a decibel from -10000 to 0; -10001 and 1 are the nearest values
    // outside on either side.
    EXPECT_EQ(b->SetVolume(-10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
    int32_t v = 0;
    b->GetVolume(&v);
    // Refused values must not disturb the last accepted one.
    EXPECT_EQ(v, -2000);
    // Without DSBCAPS_CTRLVOLUME both setting and reading are refused, even though -100 is within
    // the range.
    auto fixed = Make(0, 100, Pcm(1, 22050, 16));
    EXPECT_EQ(fixed->SetVolume(-100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(fixed->GetVolume(&v), DSERR_CONTROLUNAVAIL);
}

TEST_F(SoundLayer, DeferredThreeDValuesWaitForTheCommit) {
    auto p = Primary();
    IDirectSound3DListener* l = nullptr;
    ASSERT_EQ(p->QueryListener(&l), DS_OK);
    auto b = Make(DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME, 100, Pcm(1, 22050, 16));
    IDirectSound3DBuffer* b3 = nullptr;
    ASSERT_EQ(b->Query3DBuffer(&b3), DS_OK);

    // Buffer and listener each get one deferred and one immediate value, to show that an immediate
    // setting does not carry the waiting one along with it.
    b3->SetPosition(1, 2, 3, DS3D_DEFERRED);
    b3->SetMaxDistance(500, DS3D_IMMEDIATE);
    l->SetPosition(7, 8, 9, DS3D_DEFERRED);
    l->SetRolloffFactor(2, DS3D_IMMEDIATE);
    BufferInfo i = Inspect(b.get());
    EXPECT_EQ(i.pending.position, (DSVECTOR{1, 2, 3}));
    EXPECT_EQ(i.applied.position, (DSVECTOR{0, 0, 0}));
    EXPECT_EQ(i.applied.maxDistance, 500.0f);
    ListenerInfo li = InspectListener();
    EXPECT_EQ(li.pending.position, (DSVECTOR{7, 8, 9}));
    EXPECT_EQ(li.applied.position, (DSVECTOR{0, 0, 0}));
    EXPECT_EQ(li.applied.rolloffFactor, 2.0f);

    // One commit on the listener applies what is waiting on the listener and on the buffer alike.
    ASSERT_EQ(l->CommitDeferredSettings(), DS_OK);
    EXPECT_EQ(Inspect(b.get()).applied.position, (DSVECTOR{1, 2, 3}));
    EXPECT_EQ(InspectListener().applied.position, (DSVECTOR{7, 8, 9}));
    DSVECTOR v;
    b3->GetPosition(&v);
    EXPECT_EQ(v, (DSVECTOR{1, 2, 3}));

    // The rolloff factor goes from 0 to 10, a distance factor must be above 0, and a negative
    // minimum distance is refused.
    EXPECT_EQ(l->SetRolloffFactor(11, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    EXPECT_EQ(l->SetDistanceFactor(0, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    EXPECT_EQ(b3->SetMinDistance(-1, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
}

TEST_F(SoundLayer, DuplicatesShareTheDataAndPlayOnTheirOwn) {
    auto b = Make(DSBCAPS_CTRLVOLUME, 44100, Pcm(1, 22050, 16));
    // The source is looping and at byte 4410 when it is copied, so a duplicate that took over its
    // play state would show up in the next checks.
    b->Play(0, 0, DSBPLAY_LOOPING);
    clock.Advance(100);
    std::unique_ptr<IDirectSoundBuffer> d;
    ASSERT_EQ(device->DuplicateSoundBuffer(b.get(), &d), DS_OK);
    EXPECT_FALSE(Playing(d.get()));
    EXPECT_EQ(Cursor(d.get()), 0u);
    void* p1;
    uint32_t n1;
    // Written through the source and read through the duplicate: both look at the same bytes, not
    // at a copy taken when duplicating.
    ASSERT_EQ(b->Lock(0, 2, &p1, &n1, nullptr, nullptr, 0), DS_OK);
    static_cast<uint8_t*>(p1)[0] = 77;
    b->Unlock(p1, n1, nullptr, 0);
    EXPECT_EQ(Inspect(d.get()).bytes[0], 77);
    EXPECT_TRUE(Inspect(d.get()).duplicate);
    b.reset(); // the data lives on in the duplicate
    EXPECT_EQ(Inspect(d.get()).bytes[0], 77);
    // Releasing the source removes it from the live list although its data is still in use, so the
    // duplicate alone remains.
    EXPECT_EQ(LiveBuffers().size(), 1u);
}

} // namespace
