// One interface frame of text on the headless device with the staged face
// (DejaVu Sans as verdana.ttf): the layer is cleared, takes its lines (plain
// lines with colour codes and word-wrapped paragraphs) and draws them as one
// point list, at 50, 200 and 800 lines (at 800 the frame's 500,000 points
// are full and the later glyphs are left out).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "interface/IE_GDIFonts.h"
#include "interface/IE_PixelFonts.h"
#include "interface/IE_TextLayer.h"
#include "platform/d3d9/D3D9Headless.h"
#include "platform/win/Files.h"
#include "platform/win/Fonts.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Engine.h"
#include "render/RE_RenderObject.h"
#include "tests/support/HeadlessDevice.h"

namespace {

void BM_TextFrame(benchmark::State& state) {
    platform::d3d9::SetCallLogEnabled(false);
    platform::MainWindow window;
    D3DRef<IDirect3D9> d3d;
    d3dd = testsupport::MakeHeadlessDevice(window, d3d, 1024, 768);
    char folder[] = "/tmp/zorv_bench_text_XXXXXX";
    if (!d3dd || !mkdtemp(folder)) {
        state.SkipWithError("no headless device");
        return;
    }
    const std::string dir = std::string(folder) + "/";
    std::string face;
    platform::ReadWholeFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", face);
    platform::WriteWholeFile(dir + "verdana.ttf", face);
    const std::string oldFolder = platform::ProgramFolder();
    platform::SetProgramFolder(dir);
    CreateEngine();
    CreateTextLayer();
    TTextLayer& t = *TextLayer();
    const int lines = int(state.range(0));
    uint64_t items = 0, points = 0;
    for (auto _ : state) {
        t.Clear();
        for (int i = 0; i < lines; ++i) {
            t.SetFont(0xFFFFFFFF, float(12 + i % 4));
            if (i % 4 == 3)
                t.AddText({10, (i * 9) % 760, 400, 768},
                          "Shields at #2full#0 strength, hull intact, cargo bay holding", 0, false);
            else
                t.AddLine(10, (i * 9) % 760, "Target #1Cruiser#0 range 4500 speed 120", 0, 0);
        }
        d3dd->BeginScene();
        t.Render();
        d3dd->EndScene();
        items += t.TextOut()->Items().size();
        points += uint64_t(PixelFontsContainer::Points()->GetMaterial(0)->GetPrimitiveCount());
    }
    state.counters["points/frame"] =
        benchmark::Counter(double(points) / double(state.iterations()));
    state.counters["items/frame"] = benchmark::Counter(double(items) / double(state.iterations()));
    FreeInterfaceText();
    if (Engine()) Engine()->Free();
    DestroyManager().Process();
    ResetBuffersManagerForTests();
    platform::SetProgramFolder(oldFolder);
    std::remove((dir + "verdana.ttf").c_str());
    std::remove(folder);
    d3dd = nullptr;
}
BENCHMARK(BM_TextFrame)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMicrosecond);

} // namespace
