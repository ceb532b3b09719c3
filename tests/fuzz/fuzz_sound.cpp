// The sound file reader over arbitrary bytes: once as a wave file's header
// and data, once as the Ogg Vorbis twin of a wave name, each read to its end.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/Errors.h"
#include "fuzz/ScratchFolder.h"
#include "sound/SE_WaveFile.h"

namespace {

void ReadAll(const std::string& name) {
    TWaveFile3 w;
    if (!w.LoadHeader(name)) return;
    static char buf[70000];
    uint32_t total = 0;
    for (uint32_t n : {1000u, 65536u, 7u}) {
        const uint32_t got = w.Read(buf, n);
        if (got > n) __builtin_trap();
        total += got;
    }
    if (!w.IsOgg() && total > w.DataSize()) __builtin_trap();
    w.Rewind();
    w.Read(buf, 100);
    w.AtEnd();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = fuzzsupport::ScratchFolder("zorv_fuzz_sound");
    for (const char* name : {"f.wav", "g.ogg"}) {
        FILE* f = std::fopen((dir + name).c_str(), "wb");
        if (!f) return 0;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    ReadAll(dir + "f.wav");
    ReadAll(dir + "g.wav"); // its twin g.ogg is read
    ResetErrorRouter();
    return 0;
}
