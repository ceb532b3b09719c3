// Sound files made by code: wave files with any chunks, tones and noise as
// PCM, and Ogg Vorbis encoding through libvorbisenc. The sample game's sounds
// and the test fixtures are made with these; no sound file is checked in.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace soundgen {

struct Pcm {
    uint16_t channels = 1;
    uint32_t rate = 22050;
    uint16_t bits = 16;
    std::string bytes; // little-endian samples, channels interleaved
    uint16_t BlockAlign() const { return static_cast<uint16_t>(channels * bits / 8); }
    uint32_t ByteRate() const { return rate * BlockAlign(); }
};

// A sine tone of `frequency` Hz and `amplitude` (of 32767 for 16-bit, of 127
// for 8-bit) lasting `frames` sample frames, the same in every channel.
Pcm Tone(uint16_t channels, uint32_t rate, uint16_t bits, double frequency, double amplitude,
         uint32_t frames);
// Frames whose every sample is its frame index's low 16 bits (odd channels
// negated): a pattern whose position is readable from any sample.
Pcm Ramp(uint16_t channels, uint32_t rate, uint32_t frames);

struct Chunk {
    std::string id; // four characters
    std::string body;
};
// "RIFF", size, "WAVE", then the chunks as given (bodies unpadded).
std::string WaveFile(const std::vector<Chunk>& chunks);
// The 16 bytes of a "fmt " chunk (plus `extra` zero bytes).
std::string FormatChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t byteRate,
                        uint16_t blockAlign, uint16_t bits, size_t extra = 0);
// A plain wave file holding the PCM.
std::string WaveOf(const Pcm& pcm);

// The 16-bit PCM encoded as Ogg Vorbis (quality 0.4).
std::string OggOf(const Pcm& pcm);

bool WriteFileBytes(const std::string& path, const std::string& bytes);

} // namespace soundgen
