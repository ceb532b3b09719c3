/*
 * Opens a sound as either a wave file or its Ogg Vorbis twin and hands out its PCM bytes through
 * one interface. LoadHeader must come first: it closes what was open, picks the source, and fills
 * in the format, data size and duration that the other calls rely on. Read then takes bytes
 * straight from the wave stream or decodes them through decode_, keeping what the caller had no
 * room for as a carry. Rewind, AtStart and AtEnd must take that carry into account, because the
 * decoder's position runs ahead of the bytes delivered. The free functions handle twin names,
 * existence checks and durations.
 */
#include "sound/SE_WaveFile.h"

#include <cstring>

#include "core/Errors.h"
#include "platform/dsound8/DSoundBase.h"
#include "platform/win/Files.h"

namespace {

// Both the size of decode_ and the limit given to ov_read, so the two must stay equal.
constexpr int kDecodeBufferSize = 16384;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
// {00000001-0000-0010-8000-00AA00389B71}, as the file stores it.
const unsigned char kPcmSubtype[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// libvorbisfile reaches the FILE only through these four callbacks. After a successful open the
// stream belongs to vf_, and ov_clear closes it through CloseCb.
size_t ReadCb(void* ptr, size_t size, size_t count, void* src) {
    return std::fread(ptr, size, count, static_cast<FILE*>(src));
}
int SeekCb(void* src, ogg_int64_t offset, int whence) {
    return fseeko(static_cast<FILE*>(src), static_cast<off_t>(offset), whence);
}
int CloseCb(void* src) {
    return std::fclose(static_cast<FILE*>(src));
}
long TellCb(void* src) {
    return static_cast<long>(ftello(static_cast<FILE*>(src)));
}

// The libvorbisfile results that are reported by name; other values pass.
const char* VorbisErrorText(int code) {
    switch (code) {
    case OV_EVERSION:
        return "Vorbis version mismatch.";
    case OV_EBADHEADER:
        return "Invalid Vorbis bitstream header.";
    case OV_ENOTVORBIS:
        return "Bitstream is not Vorbis data.";
    case OV_EFAULT:
        return "Internal logic fault; indicates a bug or heap/stack corruption.";
    case OV_EREAD:
        return "A read from media returned an error.";
    default:
        return nullptr;
    }
}

// The top byte is widened to unsigned before its shift, since a byte of 0x80 or more shifted by 24
// would not fit a signed int.
uint32_t Le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

} // namespace

int64_t DurationMs(uint64_t bytes, uint32_t bytesPerSecond) {
    if (bytesPerSecond == 0) return 0;
    // The product is formed in 128 bits, so no byte count can overflow it.
    const unsigned __int128 num = static_cast<unsigned __int128>(bytes) * 1000u;
    uint64_t q = static_cast<uint64_t>(num / bytesPerSecond);
    const uint64_t r = static_cast<uint64_t>(num % bytesPerSecond);
    // A remainder over half rounds up, and an exact half rounds up only from an odd quotient. At
    // 2000 bytes per second, 1 byte is 0.5 ms and gives 0, while 3 bytes are 1.5 ms and give 2.
    if (2 * r > bytesPerSecond || (2 * r == bytesPerSecond && (q & 1))) ++q;
    return static_cast<int64_t>(q);
}

std::string OggTwinName(const std::string& name) {
    // The dot comes from the name itself, so "a.wav" gives "a.ogg" but "a.flac" gives "a.fogg". A
    // name under three characters becomes just "ogg".
    return name.substr(0, name.size() >= 3 ? name.size() - 3 : 0) + "ogg";
}

bool SoundExists(const std::string& name) {
    return platform::FileExists(name) || platform::FileExists(OggTwinName(name));
}

int64_t SoundDuration(const std::string& name) {
    if (!SoundExists(name)) {
        ReportError("function SoundDuration fault. File not found - " + name, "mhl");
        return 0;
    }
    TWaveFile3 reader;
    reader.LoadHeader(name);
    // LoadHeader zeroes the duration before it tries anything, so a file it refuses gives 0 here.
    const int64_t ms = reader.Duration();
    reader.Close();
    return ms;
}

TWaveFile3::~TWaveFile3() {
    Close();
}

bool TWaveFile3::LoadHeader(const std::string& name) {
    Close();
    fileName_ = name;
    refusal_.clear();
    dataStart_ = dataSize_ = 0;
    format_ = WAVEFORMATEX{};
    duration_ = 0;
    const std::string twin = OggTwinName(name);
    // The twin wins even when the wave file exists, and a twin that fails to open does not fall
    // back to the wave file.
    if (platform::FileExists(twin)) return OpenOgg(twin);
    if (platform::FileExists(name)) {
        ogg_ = false;
        wave_ = std::fopen(platform::ResolvePath(name).c_str(), "rb");
        if (!wave_) {
            refusal_ = "cant open";
            ReportError("TWaveFile3.LoadHeader: cant open " + name, "mhl");
            return false;
        }
        if (const char* cause = ReadWaveHeader()) {
            refusal_ = cause;
            // The "fmt " chunk may already have filled the format before a later chunk caused the
            // refusal, so it is cleared again.
            format_ = WAVEFORMATEX{};
            dataStart_ = dataSize_ = 0;
            Close();
            ReportError("TWaveFile3.LoadHeader: " + name + " refused: " + refusal_, "");
            return false;
        }
        duration_ = DurationMs(dataSize_, format_.nAvgBytesPerSec);
        return true;
    }
    refusal_ = "not found";
    ReportError("Sound file not found: \"" + name + "\". Check game data.", "mhl");
    return false;
}

// Walks the chunks from offset 12 until "data" is found. With a 16-byte "fmt " chunk first, its
// body is at 20, the next chunk at 36 and the sound at 44. Positions are 64-bit, so adding a
// 32-bit chunk size cannot wrap, and each pass moves on by at least the 8 header bytes.
const char* TWaveFile3::ReadWaveHeader() {
    if (fseeko(wave_, 0, SEEK_END) != 0) return "cannot seek";
    const int64_t fileSize = ftello(wave_);
    std::rewind(wave_);
    unsigned char head[12];
    // The first eight bytes are not examined.
    if (std::fread(head, 1, 12, wave_) != 12 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return "no \"WAVE\" tag";
    int64_t pos = 12;
    bool haveFormat = false;
    for (;;) {
        unsigned char chunk[8];
        if (fseeko(wave_, pos, SEEK_SET) != 0 || std::fread(chunk, 1, 8, wave_) != 8)
            return "no \"data\" chunk";
        const uint32_t size = Le32(chunk + 4);
        const int64_t body = pos + 8;
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return "a \"data\" chunk before the \"fmt \" chunk";
            dataStart_ = static_cast<uint32_t>(body);
            // The chunk header was just read, so body is not past the end of the file. A claimed
            // size of 5000 with body 44 in a file of 1044 bytes becomes 1000.
            dataSize_ = static_cast<uint32_t>(std::min<int64_t>(size, fileSize - body));
            // Read goes on from the stream's current position, so the header walk must leave it on
            // the first sound byte.
            if (std::fseek(wave_, static_cast<long>(dataStart_), SEEK_SET) != 0)
                return "cannot seek";
            return nullptr;
        }
        // Tested after the "data" branch, so only a "data" chunk may claim more than the file
        // holds.
        if (body + size > fileSize) return "a chunk runs past the end of the file";
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char f[16];
            if (size < 16 || std::fread(f, 1, 16, wave_) != 16)
                return "a \"fmt \" chunk under 16 bytes";
            format_.wFormatTag = Le16(f);
            format_.nChannels = Le16(f + 2);
            format_.nSamplesPerSec = Le32(f + 4);
            format_.nAvgBytesPerSec = Le32(f + 8);
            format_.nBlockAlign = Le16(f + 12);
            format_.wBitsPerSample = Le16(f + 14);
            format_.cbSize = 0;
            // The extensible record of a PCM sound is read as plain PCM.
            unsigned char ext[24];
            // These 24 bytes follow the 16 already read, which puts the subtype at offset 24 of
            // the chunk body. If the subtype differs, the extensible tag stays and PlayablePcm
            // decides on it.
            if (format_.wFormatTag == kWaveFormatExtensible && size >= 40 &&
                std::fread(ext, 1, 24, wave_) == 24 && std::memcmp(ext + 8, kPcmSubtype, 16) == 0)
                format_.wFormatTag = WAVE_FORMAT_PCM;
            if (format_.nBlockAlign == 0 || format_.nAvgBytesPerSec == 0)
                return "a zero block align or byte rate";
            if (!platform::dsound8::PlayablePcm(format_)) return "a format the output cannot play";
            haveFormat = true;
        }
        // Chunk bodies are not padded to even sizes.
        pos = body + size;
    }
}

bool TWaveFile3::OpenOgg(const std::string& twin) {
    // Set before the open, so that after a failure Read takes the Ogg path and returns 0 because
    // vfOpen_ is false.
    ogg_ = true;
    FILE* f = std::fopen(platform::ResolvePath(twin).c_str(), "rb");
    if (!f) {
        refusal_ = "cant open";
        ReportError("TWaveFile3.LoadHeader: cant open " + twin, "mhl");
        return false;
    }
    const ov_callbacks callbacks{ReadCb, SeekCb, CloseCb, TellCb};
    // One open does the whole test: a second test-open of an opened stream is refused.
    const int r = ov_open_callbacks(f, &vf_, nullptr, 0, callbacks);
    if (r < 0) {
        std::fclose(f); // a failed open leaves the stream to its caller
        const char* text = VorbisErrorText(r);
        refusal_ = text ? text : "Vorbis open failed: " + std::to_string(r);
        ReportError(refusal_, "mhl");
        return false;
    }
    // Must be set before the stream information is checked, since Close clears vf_ only when this
    // flag is on.
    vfOpen_ = true;
    const vorbis_info* info = ov_info(&vf_, -1);
    if (!info) {
        refusal_ = "Vorbis open failed: no stream information";
        ReportError(refusal_, "mhl");
        Close();
        return false;
    }
    // Describes what Read asks the decoder for, 16-bit samples. Stereo at 44100 Hz gives a block
    // of 4 bytes and 176400 bytes per second.
    format_.wFormatTag = WAVE_FORMAT_PCM;
    format_.nChannels = static_cast<uint16_t>(info->channels);
    format_.nSamplesPerSec = static_cast<uint32_t>(info->rate);
    format_.wBitsPerSample = 16;
    format_.nBlockAlign = static_cast<uint16_t>(format_.nChannels * 2);
    format_.nAvgBytesPerSec = format_.nSamplesPerSec * format_.nBlockAlign;
    format_.cbSize = 0;
    dataStart_ = 0;
    const ogg_int64_t samples = ov_pcm_total(&vf_, -1);
    // ov_pcm_total gives a negative value on failure, which counts as no data. The byte count is
    // then capped to fit the 32-bit dataSize_.
    const uint64_t bytes = samples > 0 ? static_cast<uint64_t>(samples) * format_.nBlockAlign : 0;
    dataSize_ = static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
    duration_ = DurationMs(dataSize_, format_.nAvgBytesPerSec);
    if (decode_.empty()) decode_.resize(kDecodeBufferSize);
    carryOffset_ = carryCount_ = 0;
    return true;
}

uint32_t TWaveFile3::Read(void* dst, uint32_t n) {
    auto* out = static_cast<char*>(dst);
    if (!ogg_) {
        if (!wave_) return 0;
        const int64_t pos = ftello(wave_);
        // Bounded by the data chunk and not by the file, so chunks after the sound are never
        // delivered as samples. With data at 44, size 1000 and the position at 1040, a request for
        // 100 bytes gets 4.
        const int64_t left = int64_t(dataStart_) + dataSize_ - pos;
        if (pos < 0 || left <= 0) return 0;
        const size_t want = static_cast<size_t>(std::min<int64_t>(n, left));
        return static_cast<uint32_t>(std::fread(out, 1, want, wave_));
    }
    if (!vfOpen_) return 0;
    if (carryCount_ < 0) {
        ReportError("oggbufBytesToCopy<0", "mhl");
        return 0;
    }
    uint32_t done = 0;
    // Bytes left from the previous decode go out first. The loop below runs only once they are
    // used up, so decode_ can then be overwritten.
    const int64_t first = std::min<int64_t>(carryCount_, n);
    std::memcpy(out, decode_.data() + carryOffset_, static_cast<size_t>(first));
    carryOffset_ += first;
    carryCount_ -= first;
    done += static_cast<uint32_t>(first);
    while (done < n) {
        int section = 0;
        // Asks for little-endian, signed 16-bit samples. One call may return far less than the
        // buffer holds, hence the loop.
        const long got = ov_read(&vf_, decode_.data(), kDecodeBufferSize, 0, 2, 1, &section);
        if (got == 0) break;
        if (got == OV_HOLE) continue; // a gap in the data: go on after it
        if (got < 0) break;           // any other fault ends the data
        const uint32_t take = static_cast<uint32_t>(std::min<long>(got, n - done));
        std::memcpy(out + done, decode_.data(), take);
        done += take;
        // Keeps the surplus for the next call. With 1096 bytes still wanted and 2048 decoded, 1096
        // are copied and 952 stay at offset 1096.
        carryOffset_ = take;
        carryCount_ = got - take;
    }
    return done;
}

// May be called repeatedly, as the flag and the null pointer make a second call do nothing. The
// format, size and duration stay readable afterwards.
void TWaveFile3::Close() {
    if (vfOpen_) {
        ov_clear(&vf_); // closes the stream through its callback
        vfOpen_ = false;
    }
    if (wave_) {
        std::fclose(wave_);
        wave_ = nullptr;
    }
    carryOffset_ = carryCount_ = 0;
}

void TWaveFile3::Rewind() {
    if (ogg_) {
        // Without this the next Read would begin with samples decoded before the seek.
        carryOffset_ = carryCount_ = 0;
        if (vfOpen_) ov_time_seek(&vf_, 0);
    } else if (wave_) {
        fseeko(wave_, dataStart_, SEEK_SET);
    }
}

bool TWaveFile3::AtStart() {
    if (ogg_) return vfOpen_ && carryCount_ == 0 && ov_pcm_tell(&vf_) == 0;
    return wave_ && ftello(wave_) == int64_t(dataStart_);
}

bool TWaveFile3::AtEnd() {
    // libvorbisfile's raw total leaves out the header pages while its raw tell
    // counts them, so the two never meet; the decoded samples tell the end.
    if (ogg_) return !vfOpen_ || (carryCount_ == 0 && ov_pcm_tell(&vf_) >= ov_pcm_total(&vf_, -1));
    // A reader with nothing open counts as at its end, though AtStart is false for it too.
    return !wave_ || ftello(wave_) == int64_t(dataStart_) + dataSize_;
}
