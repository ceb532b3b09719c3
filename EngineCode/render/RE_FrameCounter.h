// The number of the current render frame: 64 bits, advanced once per frame by
// the core. Units and effects compare against it to do work at most once per frame.
#pragma once
#include <cstdint>

class RenderFrameCounterClass {
public:
    uint64_t Frame() const { return frame_; }
    void NextFrame() { ++frame_; }
    void SetFrame(uint64_t f) { frame_ = f; }

private:
    uint64_t frame_ = 0;
};

RenderFrameCounterClass& RenderFrameCounter();
