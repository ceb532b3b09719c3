// The OpenAL-soft backend of the sound layer (Debian's libopenal).
//
// - A volume of v hundredths of a decibel is the gain 10^(v / 2000); the
//   primary buffer's volume is the listener's gain.
// - A buffer is one OpenAL source. Most play one OpenAL buffer holding the
//   sound (looping by AL_LOOPING, the cursor from AL_BYTE_OFFSET); duplicates
//   are new sources on the same OpenAL buffer. A looping buffer that is not
//   static (the streamed one, written while it plays) is fed instead as
//   queued chunks copied from its ring in play order, a few tens of ms ahead;
//   its cursor is the bytes played modulo the ring.
// - 3-D: exponent distance clamped, reference distance = minimum, maximum
//   distance = maximum, the listener's rolloff on every 3-D source, gain 0
//   beyond the maximum for buffers muted there; the z axis is negated for
//   positions, velocities and orientation (left- to right-handed); speed of
//   sound 343.3 / distance factor. Deferred values are applied together at
//   the commit. 2-D stereo buffers play their channels directly.
// - An OpenAL error makes the layer call fail, never succeed.
//
// The output device is fed by a pump thread in real time; the loopback
// device mixes only when RenderLoopback asks, so cursors follow the frames
// rendered.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dsound8/DSound.h"

namespace platform::dsound8 {

// DSERR_NODRIVER when the named (or default) device cannot be opened; then
// `why`, when given, says what OpenAL-soft answered.
HRESULT CreateOpenALDevice(const std::string& name, std::unique_ptr<IDirectSound8>* out,
                           std::string* why = nullptr);
// A loopback device at 44100 Hz stereo float samples.
HRESULT CreateOpenALLoopbackDevice(std::unique_ptr<IDirectSound8>* out);
constexpr uint32_t kLoopbackRate = 44100;
// Mixes `frames` stereo frames of the most recent loopback device (of
// `device` when given) into `out`, interleaved left and right. False without one.
bool RenderLoopback(uint32_t frames, std::vector<float>& out, IDirectSound8* device = nullptr);

} // namespace platform::dsound8
