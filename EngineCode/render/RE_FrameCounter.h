// The frame and performance counters: three small engine objects with one
// global instance each, made on first use and kept until the process ends.
//
// RenderFrameCounterClass holds the 64-bit number of the current render frame
// (from 0), advanced once per frame by the core; units and effects compare
// against it to do a piece of work at most once per frame.
//
// PerfomanceCounterClass adds up microseconds between a Start stamp and a
// Stop; the stamp belongs to the caller, so measurements may nest or overlap.
// DebugOpsClass keeps the engine's nineteen named counters.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/Routines.h"
#include "core/eClasses.h"

class FastLogClass;

// {9F3F3E8A-DA1F-4D6C-B428-1C5AC23B2B43}
constexpr TGUID IID_IRenderFrameCounter = {
    0x9F3F3E8A, 0xDA1F, 0x4D6C, {0xB4, 0x28, 0x1C, 0x5A, 0xC2, 0x3B, 0x2B, 0x43}};
// {88B9BB14-D9F4-4B6F-B4F2-802A05404CFF}
constexpr TGUID IID_IPerfomanceCounter = {
    0x88B9BB14, 0xD9F4, 0x4B6F, {0xB4, 0xF2, 0x80, 0x2A, 0x05, 0x40, 0x4C, 0xFF}};
// {7B505F8B-ADE9-4903-AD88-8B51EA5599E8}
constexpr TGUID IID_IDebugOps = {
    0x7B505F8B, 0xADE9, 0x4903, {0xAD, 0x88, 0x8B, 0x51, 0xEA, 0x55, 0x99, 0xE8}};

class IRenderFrameCounter {
public:
    virtual TEngineObject* GetObject() = 0;
    virtual uint64_t GetFrame() = 0;
    virtual void NextFrame() = 0;

protected:
    ~IRenderFrameCounter() = default;
};

class IPerfomanceCounter {
public:
    virtual TEngineObject* GetObject() = 0;
    virtual void Reset() = 0;
    // The performance counter into the caller's stamp.
    virtual void Start(int64_t& stamp) = 0;
    // Adds the microseconds since the stamp and counts one call.
    virtual void Stop(int64_t stamp) = 0;
    // The total in microseconds.
    virtual float GetTime() = 0;
    virtual void WriteToLog() = 0;

protected:
    ~IPerfomanceCounter() = default;
};

class IDebugOps {
public:
    virtual TEngineObject* GetObject() = 0;
    virtual IPerfomanceCounter* GetBulletsPC() = 0;
    virtual IPerfomanceCounter* GetJetsPC() = 0;
    virtual IPerfomanceCounter* GetParticlesPC() = 0;
    virtual IPerfomanceCounter* GetBurstPC() = 0;
    virtual IPerfomanceCounter* GetShieldsPC() = 0;
    virtual IPerfomanceCounter* GetGlowPC() = 0;
    // The slot after the six accessors; it does nothing.
    virtual void Reserved() = 0;

protected:
    ~IDebugOps() = default;
};

class RenderFrameCounterClass : public TEngineObject, public IRenderFrameCounter {
    ZORV_ENGINE_CLASS(RenderFrameCounterClass)
public:
    RenderFrameCounterClass() = default;

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    TEngineObject* GetObject() override { return this; }
    uint64_t GetFrame() override { return frame_; }
    // Frame + 1; the number is 64 bits wide, so it never wraps in practice.
    void NextFrame() override { ++frame_; }
    uint64_t Frame() const { return frame_; }
    // Places the counter at a frame (tests of long runs).
    void SetFrame(uint64_t frame) { frame_ = frame; }

private:
    uint64_t frame_ = 0;
};

// The global render frame counter.
RenderFrameCounterClass& RenderFrameCounter();

// Final, so that a caller holding the class calls Start and Stop inline: a
// burst's tick makes both calls for each burst each frame.
class PerfomanceCounterClass final : public TEngineObject, public IPerfomanceCounter {
    ZORV_ENGINE_CLASS(PerfomanceCounterClass)
public:
    explicit PerfomanceCounterClass(const std::string& name = "") : name_(name) {}
    static PerfomanceCounterClass* Create(const std::string& name) {
        return new PerfomanceCounterClass(name);
    }

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    TEngineObject* GetObject() override { return this; }
    void Reset() override;
    void Start(int64_t& stamp) override { stamp = GetQPC(); }
    void Stop(int64_t stamp) override {
        total_ += QPCElapsedMcs(stamp);
        ++calls_;
    }
    float GetTime() override { return total_; }
    // "  " + name + "[" + calls + "](" + current frame + "):" + tab + the total
    // (default real-to-text form) to the engine's buffered log.
    void WriteToLog() override;
    // The same line to the given buffered log.
    void WriteToLog(FastLogClass* log);

    const std::string& Name() const { return name_; }
    int32_t Calls() const { return calls_; }

private:
    float total_ = 0; // microseconds
    int32_t calls_ = 0;
    std::string name_;
};

class DebugOpsClass final : public TEngineObject, public IDebugOps {
    ZORV_ENGINE_CLASS(DebugOpsClass)
public:
    static constexpr size_t kCounters = 19;
    // The counter names, in creation order.
    static const std::array<const char*, kCounters>& Names();

    DebugOpsClass();
    static DebugOpsClass* Create() { return new DebugOpsClass(); }
    void Free() override;

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    TEngineObject* GetObject() override { return this; }
    IPerfomanceCounter* GetBulletsPC() override { return counters_[0]; }
    IPerfomanceCounter* GetJetsPC() override { return counters_[1]; }
    IPerfomanceCounter* GetParticlesPC() override { return counters_[2]; }
    IPerfomanceCounter* GetBurstPC() override { return counters_[3]; }
    IPerfomanceCounter* GetShieldsPC() override { return counters_[4]; }
    IPerfomanceCounter* GetGlowPC() override { return counters_[5]; }
    void Reserved() override {}
    IPerfomanceCounter* GetSoundsPC() { return counters_[15]; }
    // The burst counter as its class (GetBurstPC's).
    PerfomanceCounterClass* BurstCounter() const { return counters_[3]; }

    // Any counter by its creation index (0 to 18).
    PerfomanceCounterClass* Counter(size_t i) const { return counters_[i]; }

private:
    std::array<PerfomanceCounterClass*, kCounters> counters_{};
};

// The global debugging operations object.
DebugOpsClass& DebugOps();
