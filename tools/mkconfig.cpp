// Writes a settings record "config.bin" for running the game without the
// settings dialog: mkconfig [path] [key=value ...] with the keys width,
// height, fullscreen, sound, memlog, postfx, adapter.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "setup/ConfigRecordFile.h"

// Applies the arguments from left to right to one record, so a later setting or path replaces an
// earlier one, and writes the file only once every argument has been accepted. An unknown key ends
// the run with 2 before anything is written; a failed write gives 1.
int main(int argc, char** argv) {
    std::string path = "config.bin";
    ConfigRecordFields f;
    f.adapterDescription = "Headless display";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Only the first '=' splits, so "adapter=A=B" gives the value "A=B"; a path containing '='
        // would be taken as a key.
        const size_t eq = a.find('=');
        if (eq == std::string::npos) {
            path = a;
            continue;
        }
        const std::string k = a.substr(0, eq), v = a.substr(eq + 1);
        // Text without leading digits reads as 0, so "fullscreen=yes" turns the flag off.
        const long n = std::strtol(v.c_str(), nullptr, 10);
        if (k == "width")
            f.width = n;
        else if (k == "height")
            f.height = n;
        else if (k == "fullscreen")
            f.fullScreen = n != 0;
        else if (k == "sound")
            f.sound = n != 0;
        else if (k == "memlog")
            f.memLog = n != 0;
        else if (k == "postfx")
            f.postEffects = n != 0;
        else if (k == "adapter")
            f.adapterDescription = v;
        else {
            std::fprintf(stderr, "mkconfig: unknown key %s\n", k.c_str());
            return 2;
        }
    }
    if (!WriteConfigRecord(path, f)) {
        std::fprintf(stderr, "mkconfig: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
