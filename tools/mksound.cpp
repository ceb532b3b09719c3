// Writes the sample game's sounds into a folder: a short interface click as a
// wave file, a music theme as Ogg Vorbis (scripts name it "theme.wav"), a
// looping engine hum, and a 1 s theme of 44100 Hz stereo 16-bit as a wave.
// Usage: mksound <folder>
#include <cstdio>
#include <string>

#include "SoundGen.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mksound <folder>\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    using namespace soundgen;
    const bool ok =
        WriteFileBytes(dir + "click.wav", WaveOf(Tone(1, 22050, 16, 1200, 9000, 1102))) &&
        WriteFileBytes(dir + "theme.ogg", OggOf(Tone(2, 44100, 16, 220, 6000, 88200))) &&
        WriteFileBytes(dir + "hum.wav", WaveOf(Tone(1, 22050, 16, 55, 7000, 22050))) &&
        WriteFileBytes(dir + "theme1.wav", WaveOf(Tone(2, 44100, 16, 330, 6000, 44100)));
    if (!ok) std::fprintf(stderr, "mksound: cannot write into %s\n", argv[1]);
    return ok ? 0 : 1;
}
