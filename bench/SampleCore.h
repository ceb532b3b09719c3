// The running core of the battle benchmarks on the headless device, over a
// copy of the sample data as the build makes it and the interface font of the
// program folder, on the manual clock; it writes the settings record the
// core reads. One a process, kept to its end.
#pragma once

#include <unistd.h>

#include <benchmark/benchmark.h>

// Under callgrind (run with --collect-atstart=no), only the timed frames are
// counted, and each run's frames are dumped as a part of their own, in the
// order of the runs; elsewhere the marks cost nothing.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define ZORV_TIMED_FRAMES_BEGIN() CALLGRIND_TOGGLE_COLLECT
#define ZORV_TIMED_FRAMES_END()                                                                    \
    do {                                                                                           \
        CALLGRIND_TOGGLE_COLLECT;                                                                  \
        CALLGRIND_DUMP_STATS;                                                                      \
    } while (0)
#else
#define ZORV_TIMED_FRAMES_BEGIN() ((void)0)
#define ZORV_TIMED_FRAMES_END() ((void)0)
#endif

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/engine/Core.h"
#include "interface/IE_DeskTop.h"
#include "platform/d3d9/D3D9Headless.h"
#include "platform/win/Backend.h"
#include "platform/win/Clock.h"
#include "platform/win/Files.h"
#include "platform/win/Process.h"
#include "setup/ConfigRecordFile.h"

class SampleCore {
public:
    static constexpr float kFrameMs = 16;

    // Starts the core in the Game mode in a folder named after `name` and
    // runs three frames; false with the reason when something is missing or
    // was reported.
    bool Start(const std::string& name, std::string& why) {
        namespace fs = std::filesystem;
        const fs::path dir = fs::temp_directory_path() / (name + "_" + std::to_string(getpid()));
        fs::remove_all(dir);
        // The copy goes when the run ends: the game holds it to the last frame.
        static fs::path copy;
        copy = dir;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(copy, ec);
        });
        fs::create_directories(dir);
        fs::copy(fs::path(ZORV_DATA_DIR), dir / "data", fs::copy_options::recursive);
        // The interface's font, as the build lays it in the program folder.
        const fs::path font = fs::path(ZORV_PROGRAM_DIR) / "verdana.ttf";
        if (fs::exists(font)) fs::copy_file(font, dir / "verdana.ttf");
        ConfigRecordFields config;
        config.adapterDescription = "Headless adapter";
        if (!WriteConfigRecord((dir / "config.bin").string(), config)) {
            why = "cannot write config.bin";
            return false;
        }
        const std::string folder = dir.string() + "/";
        if (chdir(folder.c_str()) != 0) {
            why = "cannot enter " + folder;
            return false;
        }
        setenv("ZORV_HEADLESS", "1", 1);
        setenv("ZORV_SOUND", "headless", 1);
        platform::ForceDisplayBackend(platform::DisplayBackend::Headless);
        platform::SetProgramFolder(folder);
        platform::SetClock(&clock_);
        platform::SetCommandLine(std::vector<std::string>{"zorv"});
        platform::SetEndProcessHandler([this](int) { ended_ = true; });
        platform::d3d9::SetCallLogEnabled(false);
        core_ = new TCore();
        SetCore(core_);
        core_->Init();
        DeskTop()->SetMode(dmGame);
        Frames(3);
        return Clean(why);
    }

    // `n` frames of 16 ms each.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            clock_.Advance(kFrameMs);
            core_->Frame();
        }
    }

    // False with the reason when the game reported an error or ended.
    bool Clean(std::string& why) const {
        if (!ReportedErrors().empty()) {
            why = "reported: " + ReportedErrors().front().message;
            return false;
        }
        if (ended_) {
            why = "the game ended";
            return false;
        }
        return true;
    }

private:
    platform::ManualClock clock_;
    TCore* core_ = nullptr;
    bool ended_ = false;
};

// The benchmark's game of type `Game` (with a bool Start(std::string& why)),
// started at the first use and kept to the end of the process; nullptr with
// the reason when it did not start.
template <class Game> Game* StartedOnce(std::string& why) {
    static Game* game = nullptr;
    static std::string failed;
    if (!game && failed.empty()) {
        auto* g = new Game();
        if (g->Start(failed))
            game = g;
        else if (failed.empty())
            failed = "the game did not start";
    }
    why = failed;
    return game;
}

// One timed run of the benchmark's game: started once, grown to `ships`,
// `before` read, one frame timed per iteration, cleaned up, then `after`
// given the number of frames. A step that fails skips the run with its reason.
template <class Game, class Before, class After>
void RunGameFrames(benchmark::State& state, int ships, Before before, After after) {
    std::string why;
    Game* game = StartedOnce<Game>(why);
    if (!game || !game->Grow(ships, why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    const auto at = before(*game);
    ZORV_TIMED_FRAMES_BEGIN();
    for (auto _ : state)
        game->Frame();
    ZORV_TIMED_FRAMES_END();
    const double frames = static_cast<double>(state.iterations());
    if (!game->Clean(why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    after(*game, at, frames);
}
