// The render frame counter, the performance counters and the debugging
// operations object.
#include <gtest/gtest.h>

#include "core/Logs.h"
#include "core/Routines.h"
#include "platform/win/Clock.h"
#include "render/RE_FrameCounter.h"
#include "support/TestSupport.h"

// Starts two below 2^32 so that the second step crosses the boundary: 0xFFFFFFFE, 0xFFFFFFFF,
// 0x100000000. A counter held in 32 bits would read 0 there.
TEST(RenderFrameCounter, PassesTwoToThe32WithoutWrapping) {
    RenderFrameCounterClass& c = RenderFrameCounter();
    // RenderFrameCounter() hands out one shared counter, so the test puts the old frame back at
    // the end. The log test below does the same.
    const uint64_t saved = c.GetFrame();
    c.SetFrame(0xFFFFFFFEull);
    c.NextFrame();
    EXPECT_EQ(c.GetFrame(), 0xFFFFFFFFull);
    c.NextFrame();
    EXPECT_EQ(c.GetFrame(), 0x100000000ull);
    c.NextFrame();
    EXPECT_EQ(c.GetFrame(), 0x100000001ull);
    // Through its interface, as units reach it.
    void* p = nullptr;
    ASSERT_EQ(c.QueryInterface(IID_IRenderFrameCounter, &p), S_OK);
    auto* iface = static_cast<IRenderFrameCounter*>(p);
    iface->NextFrame();
    EXPECT_EQ(iface->GetFrame(), 0x100000002ull);
    // GetObject leads from the interface back to the implementing object. The tests below cast its
    // result to reach members that only the class has.
    EXPECT_EQ(iface->GetObject(), &c);
    c.SetFrame(saved);
}

TEST(PerfomanceCounter, AddsTheMicrosecondsOfEachStopAndCountsThem) {
    platform::ManualClock clock;
    platform::SetClock(&clock);
    PerfomanceCounterClass* pc = PerfomanceCounterClass::Create("x");
    int64_t outer = 0, inner = 0;
    pc->Start(outer);
    clock.Advance(1.0);
    pc->Start(inner); // stamps are the caller's: measurements may nest
    clock.Advance(0.5);
    pc->Stop(inner);
    EXPECT_FLOAT_EQ(pc->GetTime(), 500.0f);
    pc->Stop(outer);
    EXPECT_FLOAT_EQ(pc->GetTime(), 2000.0f);
    // Stopped twice with one stamp: both intervals, two calls.
    clock.Advance(1.0);
    // Stop leaves the caller's stamp as it was, so this interval again runs from the first Start:
    // 2.5 ms, or 2500, on top of 2000.
    pc->Stop(outer);
    EXPECT_FLOAT_EQ(pc->GetTime(), 4500.0f);
    EXPECT_EQ(pc->Calls(), 3);
    pc->Reset();
    EXPECT_EQ(pc->GetTime(), 0.0f);
    EXPECT_EQ(pc->Calls(), 0);
    pc->Free();
    // The clock is a local variable, so it is uninstalled before it goes out of scope.
    platform::SetClock(nullptr);
}

TEST(DebugOps, NineteenNamedCountersAndTheirAccessors) {
    DebugOpsClass& ops = DebugOps();
    // The order matters: Counter(i) must carry the i-th name.
    const std::vector<std::string> names = {"BulletsPC", "JetsPC",   "ParticlesPC", "BurstPC",
                                            "ShieldsPC", "GlowPC",   "CollisionPC", "Smokes",
                                            "Morph",     "Animator", "JetsLinesPC", "ShipsPC",
                                            "TurretsPC", "DustsPC",  "LampsPC",     "SoundsPC",
                                            "User9PC",   "User10PC", "User11PC"};
    ASSERT_EQ(DebugOpsClass::kCounters, names.size());
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(ops.Counter(i)->Name(), names[i]);
    void* p = nullptr;
    ASSERT_EQ(ops.QueryInterface(IID_IDebugOps, &p), S_OK);
    auto* iface = static_cast<IDebugOps*>(p);
    const std::pair<IPerfomanceCounter*, const char*> accessors[] = {
        {iface->GetBulletsPC(), "BulletsPC"},     {iface->GetJetsPC(), "JetsPC"},
        {iface->GetParticlesPC(), "ParticlesPC"}, {iface->GetBurstPC(), "BurstPC"},
        {iface->GetShieldsPC(), "ShieldsPC"},     {iface->GetGlowPC(), "GlowPC"},
        {ops.GetSoundsPC(), "SoundsPC"}};
    for (const auto& [pc, name] : accessors)
        EXPECT_EQ(static_cast<PerfomanceCounterClass*>(pc->GetObject())->Name(), name);
}

TEST(DebugOps, WriteToLogNamesTheCallsAndTheFrame) {
    platform::ManualClock clock;
    platform::SetClock(&clock);
    testsupport::ScratchDir dir;
    g_LogFolder = dir.Path() + "logs/";
    g_LogEnable = true;
    RenderFrameCounterClass& frames = RenderFrameCounter();
    const uint64_t saved = frames.GetFrame();
    frames.SetFrame(77);

    IPerfomanceCounter* glow = DebugOps().GetGlowPC();
    glow->Reset();
    // The three intervals add up to 1.5 ms, logged as 1500 microseconds in exponent form. The
    // three Stop calls give the [3], and the frame set above gives the (77).
    for (double ms : {0.25, 0.5, 0.75}) {
        int64_t stamp = 0;
        glow->Start(stamp);
        clock.Advance(ms);
        glow->Stop(stamp);
    }
    {
        // The inner scope destroys the log object before the file is read back.
        FastLogClass log("pc_log.txt");
        static_cast<PerfomanceCounterClass*>(glow->GetObject())->WriteToLog(&log);
        log.Flush();
    }
    EXPECT_EQ(testsupport::ReadFile(dir.Path() + "logs/pc_log.txt"),
              "  GlowPC[3](77):\t 1.50000000000000E+0003\r\n");
    glow->Reset();
    frames.SetFrame(saved);
    g_LogEnable = false;
    g_LogFolder.clear();
    platform::SetClock(nullptr);
}
