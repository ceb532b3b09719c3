// The headless sound backend: nothing is heard; buffers hold their bytes and
// their play cursors advance with the clock (elapsed time x bytes per second,
// whole blocks), wrapping when looping; a one-shot that reaches its end stops
// with its position back at 0. Everything is readable through DSoundBase.h.
#pragma once
#include <memory>

#include "platform/dsound8/DSound.h"

namespace platform::dsound8 {

std::unique_ptr<IDirectSound8> CreateHeadlessDevice();

} // namespace platform::dsound8
