/*
 * Simulates playback without any output: starting or moving a buffer notes the clock count and the
 * position, and the cursor is worked out from the two when somebody asks. No thread runs, so a
 * one-shot's end takes effect only when a call next reads its cursor.
 */
#include "platform/dsound8/DSoundHeadless.h"

#include "platform/dsound8/DSoundBase.h"
#include "platform/win/Clock.h"

namespace platform::dsound8 {

namespace {

class HeadlessBuffer final : public SoundBufferBase {
public:
    using SoundBufferBase::SoundBufferBase;

protected:
    void BackendPlay() override { Restart(position_); }
    void BackendStop() override {}
    void BackendSetCursor(uint32_t pos) override { Restart(pos); }
    uint32_t BackendCursor() override {
        const uint32_t size = Size();
        if (!size) return 0;
        IClock& clock = Clock();
        const __int128 ticks = clock.PerformanceCounter() - start_;
        // Multiplying first keeps the fraction of a second, and 128 bits leave room for the
        // product: half a second at 88200 bytes a second gives 44100 bytes.
        __int128 bytes = ticks * format_.nAvgBytesPerSec / clock.PerformanceFrequency();
        bytes -= bytes % BlockAlign();
        const __int128 at = startPos_ + bytes;
        if (looping_) return static_cast<uint32_t>(at % size);
        if (at >= size) {
            Ended();
            return 0;
        }
        return static_cast<uint32_t>(at);
    }

private:
    void Restart(uint32_t pos) {
        start_ = Clock().PerformanceCounter();
        startPos_ = pos;
    }
    int64_t start_ = 0;
    uint32_t startPos_ = 0;
};

class HeadlessDevice final : public SoundDeviceBase {
protected:
    std::unique_ptr<SoundBufferBase>
    NewBuffer(const DSBUFFERDESC& desc, std::shared_ptr<SoundData> data, bool duplicate) override {
        return std::make_unique<HeadlessBuffer>(shared_, desc, std::move(data), duplicate);
    }
};

} // namespace

std::unique_ptr<IDirectSound8> CreateHeadlessDevice() {
    return std::make_unique<HeadlessDevice>();
}

} // namespace platform::dsound8
