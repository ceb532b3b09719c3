// Reads back the mix that OpenAL-soft's file output wrote during a game run,
// through the game's own wave reader, and says whether the game was heard:
// at least 1 s of sound whose loudest 50 ms are well above silence.
// Usage: wavcheck <file.wav>; prints one verdict line, exits 0 when heard.
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/Errors.h"
#include "sound/SE_WaveFile.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    TWaveFile3 w;
    if (!w.LoadHeader(argv[1]) || w.Format().wBitsPerSample != 16) {
        std::printf("FAIL mix_heard (no 16-bit wave file)\n");
        return 1;
    }
    const uint32_t window = w.Format().nAvgBytesPerSec / 20;
    std::vector<char> buf(window);
    double loudest = 0;
    for (uint32_t got; (got = w.Read(buf.data(), window)) > 0;) {
        double sum = 0;
        const auto* s = reinterpret_cast<const int16_t*>(buf.data());
        for (uint32_t i = 0; i < got / 2; ++i)
            sum += double(s[i]) * s[i];
        loudest = std::max(loudest, std::sqrt(sum / (got / 2)));
    }
    const bool heard = w.Duration() >= 1000 && loudest > 300;
    std::printf("%s mix_heard (%lld ms, loudest RMS %.0f)\n", heard ? "PASS" : "FAIL",
                static_cast<long long>(w.Duration()), loudest);
    return heard ? 0 : 1;
}
