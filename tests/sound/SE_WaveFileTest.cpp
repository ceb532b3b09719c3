// Sound files: wave headers as outside input, the Ogg Vorbis twin, reading in
// pieces, durations, and the faults reported on the way.
#include <vorbis/vorbisfile.h>

#include "SoundFixture.h"
#include "sound/SE_WaveFile.h"

using namespace soundgen;

namespace {

// Builds a PCM format chunk whose derived fields agree: 2 channels of 16 bits give a block of 4
// and, at 44100 Hz, 176400 bytes per second. Tests of inconsistent headers call FormatChunk
// directly instead. `extra` lengthens the chunk past its 16 bytes.
std::string Fmt16(uint16_t ch, uint32_t rate, uint16_t bits, size_t extra = 0) {
    const auto block = static_cast<uint16_t>(ch * bits / 8);
    return FormatChunk(1, ch, rate, rate * block, block, bits, extra);
}

// The whole decode of an Ogg file, read straight through libvorbisfile.
std::string DecodeAll(const std::string& path) {
    // Gives an empty string when the file does not open, and stops at the end or at the first
    // decode error. Callers therefore check the size before they compare, or a short decode would
    // be taken for the reference.
    OggVorbis_File vf;
    std::string out;
    if (ov_fopen(path.c_str(), &vf) != 0) return out;
    char buf[4096];
    int section;
    long n;
    // Little-endian, 16-bit, signed samples: the same layout the reader has to deliver, so the
    // bytes compare directly.
    while ((n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section)) > 0)
        out.append(buf, static_cast<size_t>(n));
    ov_clear(&vf);
    return out;
}

using WaveFileTest = SoundFixture;

TEST_F(WaveFileTest, ChunksBetweenFormatAndDataAreSkippedUnpadded) {
    // "fmt " of 18, "LIST" of 5 (odd, no pad byte), "data" of 4000 at 8000 B/s.
    const std::string data(4000, '\x40');
    const std::string path =
        Put("a.wav", WaveFile({{"fmt ", Fmt16(1, 8000, 8, 2)}, {"LIST", "abcde"}, {"data", data}}));
    TWaveFile3 w;
    ASSERT_TRUE(w.LoadHeader(path));
    EXPECT_FALSE(w.IsOgg());
    // 12 bytes of RIFF header, 8 + 18 for the format, 8 + 5 for the list and 8 for the data
    // chunk's own header make 59. A reader that padded the odd chunk would look for the next one a
    // byte too late.
    EXPECT_EQ(w.DataStart(), 59u);
    EXPECT_EQ(w.DataSize(), 4000u);
    EXPECT_EQ(w.Duration(), 500);
    // 8-bit samples are unsigned, so their silence is the middle value and not 0.
    EXPECT_EQ(w.SilenceByte(), 128);
    EXPECT_TRUE(w.AtStart());
    std::string got(5000, '\0');
    EXPECT_EQ(w.Read(got.data(), 1500), 1500u);
    EXPECT_EQ(w.Read(got.data() + 1500, 5000), 2500u); // only what the data holds
    EXPECT_TRUE(w.AtEnd());
    EXPECT_EQ(got.substr(0, 4000), data);
    w.Rewind();
    EXPECT_TRUE(w.AtStart());
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(WaveFileTest, BadHeadersAreRefused) {
    const std::string fmt = Fmt16(1, 8000, 16);
    const std::string data(100, '\0');
    std::string notWave = WaveFile({{"fmt ", fmt}, {"data", data}});
    // Byte 10 lies inside the "WAVE" tag, which takes bytes 8 to 11.
    notWave[10] = 'X';
    std::string longFmt = WaveFile({{"fmt ", fmt}, {"data", data}});
    // The low byte of the chunk size. The chunk's content starts at 20, so a size of 127 ends at
    // 147, past the 144 bytes of the file; up to 124 would still fit.
    longFmt[16] = '\x7F'; // "fmt " claims far more than the file holds
    struct Case {
        std::string bytes;
        const char* cause;
    };
    // Each case breaks one thing and keeps the rest plausible, so that the cause is certain: the
    // 24-bit format, for one, has a matching block and byte rate and fails on its depth alone. A
    // zero byte rate is also a wrong one, but must be named as zero.
    const Case cases[] = {
        {notWave, "no \"WAVE\" tag"},
        {WaveFile({{"fmt ", fmt}}), "no \"data\" chunk"},
        {WaveFile({{"data", data}, {"fmt ", fmt}}), "a \"data\" chunk before the \"fmt \" chunk"},
        {WaveFile({{"fmt ", fmt.substr(0, 14)}, {"data", data}}),
         "a \"fmt \" chunk under 16 bytes"},
        {longFmt, "a chunk runs past the end of the file"},
        {WaveFile({{"fmt ", FormatChunk(1, 1, 8000, 16000, 0, 16)}, {"data", data}}),
         "a zero block align or byte rate"},
        {WaveFile({{"fmt ", FormatChunk(1, 1, 8000, 0, 2, 16)}, {"data", data}}),
         "a zero block align or byte rate"},
        // A byte rate that is not rate x block align.
        {WaveFile({{"fmt ", FormatChunk(1, 1, 8000, 12345, 2, 16)}, {"data", data}}),
         "a format the output cannot play"},
        {WaveFile({{"fmt ", FormatChunk(2, 1, 8000, 16000, 2, 16)}, {"data", data}}),
         "a format the output cannot play"},
        {WaveFile({{"fmt ", Fmt16(1, 8000, 24)}, {"data", data}}),
         "a format the output cannot play"},
        {"RIFF", "no \"WAVE\" tag"},
    };
    const std::string path = dir.File("bad.wav");
    for (const Case& c : cases) {
        // The reports are compared as a whole list, so those of the previous case have to go
        // first.
        ResetErrorRouter();
        TWaveFile3 w;
        EXPECT_FALSE(w.LoadHeader(Put("bad.wav", c.bytes))) << c.cause;
        EXPECT_EQ(w.Refusal(), c.cause);
        // Nothing of the refused header is kept.
        EXPECT_EQ(w.DataSize(), 0u) << c.cause;
        EXPECT_EQ(w.Format().nAvgBytesPerSec, 0u) << c.cause;
        char buf[16];
        EXPECT_EQ(w.Read(buf, 16), 0u) << c.cause;
        // One error-log line naming the file and the cause; nothing fatal.
        EXPECT_EQ(Reports(), std::vector<std::string>{"TWaveFile3.LoadHeader: " + path +
                                                      " refused: " + c.cause + " []"});
    }
    // A good header after a refused one reads and forgets the cause.
    TWaveFile3 w;
    // The same reader takes both files, since what is tested is that the second load clears the
    // state of the first.
    ASSERT_FALSE(w.LoadHeader(Put("bad.wav", notWave)));
    EXPECT_TRUE(w.LoadHeader(Put("good.wav", WaveFile({{"fmt ", fmt}, {"data", data}}))));
    EXPECT_EQ(w.Refusal(), "");
}

TEST_F(WaveFileTest, ADataChunkLongerThanTheFileIsCutToWhatItHolds) {
    std::string bytes = WaveFile({{"fmt ", Fmt16(1, 8000, 16)}, {"data", std::string(600, 'x')}});
    // The data size sits at offset 40: 12 for the RIFF header, 8 + 16 for the format chunk and 4
    // for the "data" tag.
    bytes[40] = '\x10'; // data size 0x1010 = 4112, the file holds 600
    bytes[41] = '\x10';
    TWaveFile3 w;
    ASSERT_TRUE(w.LoadHeader(Put("cut.wav", bytes)));
    EXPECT_EQ(w.DataSize(), 600u);
    std::string got(1000, '\0');
    EXPECT_EQ(w.Read(got.data(), 1000), 600u);
}

// Ties separate the rounding rules: 4 bytes are 0.5 ms and give 0, 28 bytes are 3.5 ms and give 4.
// Rounding halves up would make 3 of the 2.5 ms, and truncation would make 1 of the 1.5 ms.
TEST_F(WaveFileTest, DurationsRoundHalfToEvenInSixtyFourBits) {
    struct Case {
        uint32_t rate, channels, bits, bytes;
        int64_t ms;
    };
    // At 8000 B/s 12 bytes are 1.5 ms and 20 bytes 2.5 ms: both 2.
    for (Case c : {Case{8000, 1, 8, 12, 2}, Case{8000, 1, 8, 20, 2}, Case{8000, 1, 8, 4, 0},
                   Case{8000, 1, 8, 28, 4}}) {
        TWaveFile3 w;
        ASSERT_TRUE(w.LoadHeader(Put("d.wav", WaveFile({{"fmt ", Fmt16(1, c.rate, 8)},
                                                        {"data", std::string(c.bytes, 'x')}}))));
        EXPECT_EQ(w.Duration(), c.ms) << c.bytes;
    }
    // 50 s of 44100 Hz stereo 16-bit: 8,820,000 bytes, whose x 1000 passes 32 bits.
    const std::string path =
        Put("long.wav",
            WaveFile({{"fmt ", Fmt16(2, 44100, 16)}, {"data", std::string(8820000, '\0')}}));
    EXPECT_EQ(SoundDuration(path), 50000);
}

TEST_F(WaveFileTest, TheOggTwinIsReadEvenWhenTheWaveExists) {
    const Pcm tone = Tone(1, 22050, 16, 440, 8000, 22050);
    // The wave differs from the twin in channels, rate and depth, so the format expected below can
    // only come from the Ogg file.
    const std::string wav = Put("t.wav", WaveOf(Tone(2, 8000, 8, 100, 50, 800)));
    const std::string ogg = Put("t.ogg", OggOf(tone));
    TWaveFile3 w;
    ASSERT_TRUE(w.LoadHeader(wav));
    EXPECT_TRUE(w.IsOgg());
    const WAVEFORMATEX expected{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    EXPECT_EQ(w.Format(), expected);
    // Offsets and sizes count decoded bytes, not file bytes: there is no header to skip, and 22050
    // frames of 2 bytes make 44100.
    EXPECT_EQ(w.DataStart(), 0u);
    EXPECT_EQ(w.DataSize(), 44100u);
    EXPECT_EQ(w.Duration(), 1000);
    EXPECT_TRUE(w.AtStart());

    // Pieces of 1000, 5000 and 131072 bytes join to the whole decode.
    const std::string whole = DecodeAll(ogg);
    ASSERT_EQ(whole.size(), 44100u);
    std::string got(1000 + 5000 + 131072, '\0');
    EXPECT_EQ(w.Read(got.data(), 1000), 1000u);
    EXPECT_EQ(w.Read(got.data() + 1000, 5000), 5000u);
    // Asks for more than is left and gets the remaining 38100 bytes; the read after that gives 0.
    EXPECT_EQ(w.Read(got.data() + 6000, 131072), 44100u - 6000u);
    EXPECT_EQ(got.substr(0, 44100), whole);
    EXPECT_TRUE(w.AtEnd());
    EXPECT_EQ(w.Read(got.data(), 100), 0u);

    // Rewinding has to restart the decoder as well as the position: the second pass must give the
    // same bytes from the first one on.
    w.Rewind();
    EXPECT_TRUE(w.AtStart());
    std::string again(44100, '\0');
    EXPECT_EQ(w.Read(again.data(), 44100), 44100u);
    EXPECT_EQ(again, whole);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(WaveFileTest, ALargeReadIsFilledExactlyAndTheRestCarriesOver) {
    const std::string ogg = Put("s.ogg", OggOf(Tone(2, 44100, 16, 300, 9000, 44100)));
    const std::string whole = DecodeAll(ogg);
    ASSERT_EQ(whole.size(), 176400u);
    TWaveFile3 w;
    ASSERT_TRUE(w.LoadHeader(dir.File("s.wav")));
    std::string got(176400, '\0');
    EXPECT_EQ(w.Read(got.data(), 131072), 131072u);
    // Three bytes are less than one frame of 4, so the next read starts in the middle of a frame.
    // Decoded bytes that were not asked for must be kept between calls, or the joined pieces would
    // differ from the whole decode.
    EXPECT_EQ(w.Read(got.data() + 131072, 3), 3u);
    EXPECT_EQ(w.Read(got.data() + 131075, 50000), 176400u - 131075u);
    EXPECT_EQ(got, whole);
}

TEST_F(WaveFileTest, ABrokenOggTwinIsReportedAndRefused) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* report;
    };
    std::string cut = OggOf(Tone(1, 22050, 16, 440, 8000, 2205));
    cut.resize(60); // the identification header's page, cut short
    const Case cases[] = {
        {"not Ogg at all", std::string(500, 'z'), "Bitstream is not Vorbis data. [mhl]"},
        {"empty", "", "Bitstream is not Vorbis data. [mhl]"},
        {"cut headers", cut, "Bitstream is not Vorbis data. [mhl]"},
    };
    for (const Case& c : cases) {
        ResetErrorRouter();
        Put("b.ogg", c.bytes);
        TWaveFile3 w;
        // No b.wav is written, yet the report speaks of the bitstream and not of a missing file:
        // the twin was found and then refused.
        EXPECT_FALSE(w.LoadHeader(dir.File("b.wav"))) << c.what;
        char buf[64];
        EXPECT_EQ(w.Read(buf, 64), 0u);
        // Rewinding a refused reader must be harmless and must not make it readable: it stays at
        // its end.
        w.Rewind();
        EXPECT_TRUE(w.AtEnd());
        ASSERT_EQ(Reports().size(), 1u) << c.what;
        EXPECT_EQ(Reports()[0], c.report) << c.what;
    }
}

TEST_F(WaveFileTest, MissingSoundsAreFatal) {
    TWaveFile3 w;
    const std::string name = dir.File("none.wav");
    EXPECT_FALSE(w.LoadHeader(name));
    EXPECT_FALSE(SoundExists(name));
    EXPECT_EQ(SoundDuration(name), 0);
    // Two reports for three calls, in call order: LoadHeader and SoundDuration each report the
    // missing file, while SoundExists only answers.
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "Sound file not found: \"" + name + "\". Check game data. [mhl]",
                             "function SoundDuration fault. File not found - " + name + " [mhl]"}));
    // The twin alone is enough, though the sound is still asked for by its wave name. 2205 frames
    // at 22050 Hz last 100 ms.
    Put("only.ogg", OggOf(Tone(1, 22050, 16, 440, 8000, 2205)));
    EXPECT_TRUE(SoundExists(dir.File("only.wav")));
    EXPECT_EQ(SoundDuration(dir.File("only.wav")), 100);
}

// The cut goes by length, not by the dot: "a.WAVE" loses "AVE" and keeps the W, and a name shorter
// than three characters is replaced entirely.
TEST(WaveNames, TheTwinReplacesTheLastThreeCharacters) {
    EXPECT_EQ(OggTwinName("sounds\\a.wav"), "sounds\\a.ogg");
    EXPECT_EQ(OggTwinName("a.WAVE"), "a.Wogg");
    EXPECT_EQ(OggTwinName("ab"), "ogg");
}

} // namespace

namespace {

TEST_F(WaveFileTest, TheExtensibleRecordOfPcmIsReadAsPcm) {
    // Tag 0xFFFE, then cbSize 22, valid bits, channel mask and the subformat GUID.
    const auto ext = [](unsigned char first) {
        std::string f = soundgen::FormatChunk(0xFFFE, 2, 44100, 176400, 4, 16);
        // The lengths are given explicitly because the literals hold zero bytes, at which a plain
        // conversion to a string would stop.
        f += std::string("\x16\x00\x10\x00\x03\x00\x00\x00", 8);
        f += std::string(1, static_cast<char>(first)) +
             std::string("\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 15);
        return f;
    };
    TWaveFile3 w;
    ASSERT_TRUE(
        w.LoadHeader(Put("e.wav", WaveFile({{"fmt ", ext(1)}, {"data", std::string(400, 'x')}}))));
    // The tag is rewritten to plain PCM, so users of the format never see the extensible one.
    EXPECT_EQ(w.Format().wFormatTag, WAVE_FORMAT_PCM);
    // The format chunk is 16 + 8 + 16 = 40 bytes here, so the data starts at 12 + 8 + 40 + 8 = 68.
    EXPECT_EQ(w.DataStart(), 68u);
    EXPECT_EQ(w.Duration(), 2); // 400 bytes at 176400 B/s: 2.27 ms
    TWaveFile3 f;               // subformat 3: floating point samples
    EXPECT_FALSE(
        f.LoadHeader(Put("f.wav", WaveFile({{"fmt ", ext(3)}, {"data", std::string(400, 'x')}}))));
}

} // namespace
