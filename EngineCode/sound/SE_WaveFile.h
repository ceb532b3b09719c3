// Sound files. Scripts name sounds as wave files; a file of the same name
// with the extension "ogg" beside it is decoded instead when it exists.
// TWaveFile3 reads either kind and delivers 16-bit PCM from Ogg Vorbis (or
// the wave file's own PCM) in pieces, for whole static buffers and for
// streamed ones. Names go through the path resolver.
//
// A wave file is outside input: no "WAVE" tag, no "data" chunk, a chunk that
// runs past the file's end, a "fmt " chunk under 16 bytes, a zero block align
// or byte rate, or a format the output cannot play make LoadHeader false with
// one error-log line naming the file and the cause (Refusal keeps the cause);
// a "data" chunk longer than the file is cut to what the file holds. An Ogg
// Vorbis file the decoder refuses is a fatal report.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "platform/dsound8/DSound.h"

class WaveFileBase {
public:
    virtual ~WaveFileBase() = default;
    virtual void Create() {}
    virtual bool LoadHeader(const std::string& name) = 0;
    // Bytes delivered (fewer than asked only at the end of the data).
    virtual uint32_t Read(void* dst, uint32_t n) = 0;
    virtual void Close() = 0;
    virtual void Rewind() = 0;
    virtual bool AtStart() = 0;
    virtual bool AtEnd() = 0;

    // 128 for 8-bit sound, else 0.
    uint8_t SilenceByte() const { return format_.wBitsPerSample == 8 ? 128 : 0; }
    uint32_t DataSize() const { return dataSize_; }
    uint32_t DataStart() const { return dataStart_; }
    const WAVEFORMATEX& Format() const { return format_; }
    // Milliseconds, rounded half to even; 64-bit so long files do not overflow.
    int64_t Duration() const { return duration_; }
    const std::string& FileName() const { return fileName_; }
    // Why the last LoadHeader was false (empty after a good one).
    const std::string& Refusal() const { return refusal_; }

protected:
    std::string fileName_;
    std::string refusal_;
    uint32_t dataStart_ = 0;
    uint32_t dataSize_ = 0;
    WAVEFORMATEX format_;
    int64_t duration_ = 0;
};

class TWaveFile3 final : public WaveFileBase {
public:
    TWaveFile3() = default;
    ~TWaveFile3() override;
    TWaveFile3(const TWaveFile3&) = delete;
    TWaveFile3& operator=(const TWaveFile3&) = delete;

    bool LoadHeader(const std::string& name) override;
    uint32_t Read(void* dst, uint32_t n) override;
    void Close() override;
    void Rewind() override;
    bool AtStart() override;
    bool AtEnd() override;
    bool IsOgg() const { return ogg_; }

private:
    bool OpenOgg(const std::string& twin);
    // The cause of a refusal, or nullptr for a good header.
    const char* ReadWaveHeader();

    bool ogg_ = false;
    FILE* wave_ = nullptr;
    OggVorbis_File vf_{};
    bool vfOpen_ = false;
    std::vector<char> decode_; // 16384 bytes from the first Ogg open on
    int64_t carryOffset_ = 0, carryCount_ = 0;
};

// The twin: the name with its last three characters replaced by "ogg".
std::string OggTwinName(const std::string& name);
// The name or its twin exists as a file.
bool SoundExists(const std::string& name);
// The sound's duration in milliseconds; a missing sound is fatal and gives 0.
int64_t SoundDuration(const std::string& name);
// round(bytes x 1000 / bytesPerSecond), ties to even; 0 for a zero rate.
int64_t DurationMs(uint64_t bytes, uint32_t bytesPerSecond);

inline uint32_t SetFlag(uint32_t flags, uint32_t bit) {
    return flags | bit;
}
inline bool HasFlag(uint32_t flags, uint32_t bit) {
    return (flags & bit) == bit;
}
