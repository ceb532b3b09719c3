// Buffers on the sound layer for the layer's own tests, on either backend.
#pragma once
#include <cstring>
#include <memory>
#include <string>

#include "platform/dsound8/DSound.h"

namespace testsupport {

inline WAVEFORMATEX PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
    const auto block = static_cast<uint16_t>(channels * bits / 8);
    return {WAVE_FORMAT_PCM, channels, rate, rate * block, block, bits, 0};
}

// A buffer of that size and format (null when refused; the result in `result`),
// or the primary buffer when `flags` holds DSBCAPS_PRIMARYBUFFER.
inline std::unique_ptr<IDirectSoundBuffer> MakeSoundBuffer(IDirectSound8* device, uint32_t flags,
                                                           uint32_t size, WAVEFORMATEX fmt,
                                                           HRESULT* result = nullptr) {
    DSBUFFERDESC d;
    d.dwSize = kDSBufferDescSize;
    d.dwFlags = flags;
    const bool primary = flags & DSBCAPS_PRIMARYBUFFER;
    d.dwBufferBytes = primary ? 0 : size;
    d.lpwfxFormat = primary ? nullptr : &fmt;
    std::unique_ptr<IDirectSoundBuffer> b;
    const HRESULT r = device->CreateSoundBuffer(&d, &b);
    if (result) *result = r;
    return b;
}

// Writes the bytes into the buffer from its start; false when the layer refuses.
inline bool FillSoundBuffer(IDirectSoundBuffer* b, const std::string& bytes) {
    void* p = nullptr;
    uint32_t n = 0;
    if (b->Lock(0, static_cast<uint32_t>(bytes.size()), &p, &n, nullptr, nullptr, 0) != DS_OK)
        return false;
    std::memcpy(p, bytes.data(), n);
    return b->Unlock(p, n, nullptr, 0) == DS_OK;
}

} // namespace testsupport
