// The sound engine's per-frame and per-refill work on the headless layer: the
// space channel's ranking tick over many playing sounds, the refill of one
// 128 KB half of a streamed theme, and decoding Ogg Vorbis in 128 KB reads.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "SoundGen.h"
#include "platform/win/Clock.h"
#include "sound/SE_SoundCore.h"
#include "sound/SE_SpaceChannel.h"
#include "sound/SE_StreamChannel.h"

namespace {

// A temporary folder with the sounds, removed at the end.
struct Sounds {
    std::string dir;
    Sounds() {
        dir = (std::filesystem::temp_directory_path() / "zorv-bench-sound").string() + "/";
        std::filesystem::create_directories(dir);
        using namespace soundgen;
        WriteFileBytes(dir + "hum.wav", WaveOf(Tone(1, 22050, 16, 55, 7000, 22050)));
        WriteFileBytes(dir + "theme.wav", WaveOf(Tone(2, 44100, 16, 220, 6000, 44100 * 10)));
        WriteFileBytes(dir + "music.ogg", OggOf(Tone(2, 44100, 16, 220, 6000, 44100 * 10)));
        CreateSoundCore();
        SoundCore()->Init(nullptr);
    }
    ~Sounds() {
        FreeSoundCore();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_SpaceChannelTick(benchmark::State& state) {
    Sounds s;
    platform::ManualClock clock;
    platform::SetClock(&clock);
    TSpaceChannel ch;
    ch.SetVolume(1);
    const int32_t hum = ch.Add(s.dir + "hum.wav", true);
    for (int64_t i = 0; i < state.range(0); ++i) {
        const int32_t b = ch.Play3D(hum, 10, 5000, 1, nullptr).second;
        ch.Buffer3D(b)->SetPosition({float(i * 7 % 1000), float(i % 13), 0});
    }
    float x = 0;
    for (auto _ : state) {
        SoundCore()->SetListenerPosition({x, 0, 0}); // the ranks change every tick
        x = x > 1000 ? 0 : x + 25;
        ch.Tick(16);
        benchmark::DoNotOptimize(ch.RankedCount());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    platform::SetClock(nullptr);
}
BENCHMARK(BM_SpaceChannelTick)->Arg(50)->Arg(201)->Arg(400)->Unit(benchmark::kMicrosecond);

void BM_StreamRefillHalf(benchmark::State& state) {
    Sounds s;
    platform::ManualClock clock;
    platform::SetClock(&clock);
    TStreamSoundBuffer b;
    b.LoadSound(s.dir + "theme.wav", true);
    b.Start();
    for (auto _ : state) {
        clock.Advance(750.0); // the cursor moves past a half: one refill of 128 KB
        if (b.EndOfFile()) {
            state.PauseTiming();
            b.LoadSound(s.dir + "theme.wav", true);
            b.Start();
            state.ResumeTiming();
        }
        b.Refill();
        benchmark::DoNotOptimize(b.LastHalf());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 131072);
    platform::SetClock(nullptr);
}
BENCHMARK(BM_StreamRefillHalf)->Unit(benchmark::kMicrosecond);

void BM_OggRead128K(benchmark::State& state) {
    Sounds s;
    TWaveFile3 w;
    w.LoadHeader(s.dir + "music.wav");
    std::string buf(131072, '\0');
    for (auto _ : state) {
        if (w.Read(buf.data(), 131072) < 131072) w.Rewind();
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 131072);
}
BENCHMARK(BM_OggRead128K)->Unit(benchmark::kMicrosecond);

} // namespace
