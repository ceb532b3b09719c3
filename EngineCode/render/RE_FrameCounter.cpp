/*
 * Implements the engine's frame number and its microsecond counters. The two global objects are
 * built on the first call of their accessor and held by pointer, so no destructor runs for them at
 * exit. Time and calls pile up in a counter until Reset, and the log line pairs them with the
 * current frame. DebugOpsClass makes one counter per entry of its name table, and its getters use
 * fixed positions in that table.
 */
#include "render/RE_FrameCounter.h"

#include "core/Logs.h"
#include "core/Routines.h"

ZORV_DEFINE_CLASS(RenderFrameCounterClass, TEngineObject)
ZORV_DEFINE_CLASS(PerfomanceCounterClass, TEngineObject)
ZORV_DEFINE_CLASS(DebugOpsClass, TEngineObject)

namespace {
// The pointer converts to the interface base before it becomes void*. With several bases the
// addresses differ, so a void* made from the class pointer could not be cast back to the
// interface.
template <class I> int32_t Answer(I* iface, void** out) {
    *out = iface;
    return S_OK;
}
} // namespace

int32_t RenderFrameCounterClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IRenderFrameCounter) return Answer<IRenderFrameCounter>(this, out);
    return TEngineObject::QueryInterface(iid, out);
}

RenderFrameCounterClass& RenderFrameCounter() {
    static RenderFrameCounterClass* counter = new RenderFrameCounterClass();
    return *counter;
}

int32_t PerfomanceCounterClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IPerfomanceCounter) return Answer<IPerfomanceCounter>(this, out);
    return TEngineObject::QueryInterface(iid, out);
}

void PerfomanceCounterClass::Reset() {
    total_ = 0;
    calls_ = 0;
}

void PerfomanceCounterClass::WriteToLog() {
    if (LogProvider()) WriteToLog(LogProvider()->GetLog());
}

void PerfomanceCounterClass::WriteToLog(FastLogClass* log) {
    if (!log) return;
    log->Add("  " + name_ + "[" + std::to_string(calls_) + "](" +
             std::to_string(RenderFrameCounter().GetFrame()) + "):\t" + SingleToStr(total_));
}

const std::array<const char*, DebugOpsClass::kCounters>& DebugOpsClass::Names() {
    // A name's position is its counter's index: BurstPC is 3 and SoundsPC is 15, the numbers
    // written into the getters. A name inserted in the middle would shift them.
    static const std::array<const char*, kCounters> names = {
        "BulletsPC",   "JetsPC",      "ParticlesPC", "BurstPC", "ShieldsPC",
        "GlowPC",      "CollisionPC", "Smokes",      "Morph",   "Animator",
        "JetsLinesPC", "ShipsPC",     "TurretsPC",   "DustsPC", "LampsPC",
        "SoundsPC",    "User9PC",     "User10PC",    "User11PC"};
    return names;
}

DebugOpsClass::DebugOpsClass() {
    for (size_t i = 0; i < kCounters; ++i)
        counters_[i] = PerfomanceCounterClass::Create(Names()[i]);
}

void DebugOpsClass::Free() {
    // Taken by reference so that the slot itself becomes null; a second Free then skips it.
    for (PerfomanceCounterClass*& c : counters_)
        if (c) {
            c->Free();
            c = nullptr;
        }
    TEngineObject::Free();
}

int32_t DebugOpsClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IDebugOps) return Answer<IDebugOps>(this, out);
    return TEngineObject::QueryInterface(iid, out);
}

DebugOpsClass& DebugOps() {
    static DebugOpsClass* ops = DebugOpsClass::Create();
    return *ops;
}
