// Writes the starting corpus of a fuzz target made by code, so that no seed
// file is checked in and the targets start from valid files: for "sound",
// PCM wave files of several formats and chunk layouts and short Ogg Vorbis
// files (libvorbisenc); for "video", small uncompressed AVI files.
// Usage: mkseeds <target> <folder>; exit 0 when it wrote seeds, 1 on a fault,
// 2 for a target it has none for.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "SoundGen.h"

namespace {

using namespace soundgen;

void Put16(std::string& s, uint32_t v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}
// A RIFF chunk: its id, size and body, padded to an even size.
std::string Chunk(const std::string& id, const std::string& body) {
    std::string s = id;
    Put32(s, uint32_t(body.size()));
    s += body;
    if (body.size() % 2) s += '\0';
    return s;
}
std::string List(const std::string& type, const std::string& body) {
    return Chunk("LIST", type + body);
}

// An uncompressed 24-bit AVI: `frames` frames of width x height at `fps`,
// each a gradient moved by its index, with its index chunk.
std::string UncompressedAvi(uint32_t width, uint32_t height, uint32_t fps, uint32_t frames) {
    const uint32_t row = (width * 3 + 3) / 4 * 4;
    const uint32_t frameBytes = row * height;
    std::string avih;
    Put32(avih, 1000000 / fps); // microseconds a frame
    Put32(avih, frameBytes * fps);
    Put32(avih, 0);
    Put32(avih, 0x10); // has an index
    Put32(avih, frames);
    Put32(avih, 0);
    Put32(avih, 1); // streams
    Put32(avih, frameBytes);
    Put32(avih, width);
    Put32(avih, height);
    for (int i = 0; i < 4; ++i)
        Put32(avih, 0);
    std::string strh = "vids";
    strh += std::string(4, '\0'); // no handler: raw frames
    Put32(strh, 0);
    Put32(strh, 0); // priority, language
    Put32(strh, 0);
    Put32(strh, 1);   // scale
    Put32(strh, fps); // rate
    Put32(strh, 0);
    Put32(strh, frames);
    Put32(strh, frameBytes);
    Put32(strh, 0xFFFFFFFFu);
    Put32(strh, 0);
    Put16(strh, 0);
    Put16(strh, 0);
    Put16(strh, width);
    Put16(strh, height);
    std::string strf;
    Put32(strf, 40);
    Put32(strf, width);
    Put32(strf, height);
    Put16(strf, 1);
    Put16(strf, 24);
    Put32(strf, 0); // BI_RGB
    Put32(strf, frameBytes);
    for (int i = 0; i < 4; ++i)
        Put32(strf, 0);
    const std::string hdrl =
        List("hdrl", Chunk("avih", avih) + List("strl", Chunk("strh", strh) + Chunk("strf", strf)));
    std::string movi, idx;
    for (uint32_t f = 0; f < frames; ++f) {
        std::string pixels(frameBytes, '\0');
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                char* p = &pixels[y * row + x * 3];
                p[0] = char(x * 16 + f * 40);
                p[1] = char(y * 16);
                p[2] = char(f * 60);
            }
        idx += "00db";
        Put32(idx, 0x10); // a key frame
        Put32(idx, uint32_t(4 + movi.size()));
        Put32(idx, frameBytes);
        movi += Chunk("00db", pixels);
    }
    const std::string body = "AVI " + hdrl + List("movi", movi) + Chunk("idx1", idx);
    std::string out = "RIFF";
    Put32(out, uint32_t(body.size()));
    return out + body;
}

std::string Fmt(uint16_t tag, uint16_t ch, uint32_t rate, uint16_t bits, size_t extra = 0) {
    const auto block = static_cast<uint16_t>(ch * bits / 8);
    return FormatChunk(tag, ch, rate, rate * block, block, bits, extra);
}

std::vector<std::pair<std::string, std::string>> SoundSeeds() {
    const Pcm mono8 = Tone(1, 8000, 8, 440, 100, 400);
    const Pcm stereo16 = Tone(2, 22050, 16, 330, 6000, 1000);
    std::string extensible = Fmt(0xFFFE, 1, 11025, 16, 24);
    extensible[16] = 22; // the extension's size
    const unsigned char pcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    extensible.replace(24, 16, reinterpret_cast<const char*>(pcm), 16);
    return {
        {"mono8.wav", WaveOf(mono8)},
        {"stereo16.wav", WaveOf(stereo16)},
        {"list.wav", WaveFile({{"fmt ", Fmt(1, 1, 8000, 16, 2)},
                               {"LIST", "INFOabcde"},
                               {"data", std::string(600, '\x10')}})},
        {"extensible.wav", WaveFile({{"fmt ", extensible}, {"data", std::string(400, '\x20')}})},
        {"mono.ogg", OggOf(Tone(1, 22050, 16, 440, 8000, 2205))},
        {"stereo.ogg", OggOf(Tone(2, 44100, 16, 220, 6000, 4410))},
    };
}

std::vector<std::pair<std::string, std::string>> VideoSeeds() {
    return {{"small.avi", UncompressedAvi(8, 6, 10, 3)},
            {"wide.avi", UncompressedAvi(16, 4, 25, 2)}};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkseeds <target> <folder>\n");
        return 1;
    }
    const std::string what = argv[1];
    std::vector<std::pair<std::string, std::string>> seeds;
    if (what == "sound")
        seeds = SoundSeeds();
    else if (what == "video")
        seeds = VideoSeeds();
    else
        return 2;
    for (const auto& [name, bytes] : seeds)
        if (!WriteFileBytes(std::string(argv[2]) + "/seed_" + name, bytes)) {
            std::fprintf(stderr, "mkseeds: cannot write into %s\n", argv[2]);
            return 1;
        }
    return 0;
}
