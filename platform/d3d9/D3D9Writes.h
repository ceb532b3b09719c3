// Past the Direct3D interfaces: what the platform's device tells of a vertex
// buffer's bytes. Every backend's buffers are the shared device's own.
#pragma once
#include <cstdint>

#include "platform/d3d9/D3D9.h"

namespace platform::d3d9 {

// A count of the locks and unlocks the buffer has taken, refused calls left
// out; 0 for none or a buffer of another implementation. A lock of the
// platform's buffer hands out the buffer's own bytes, with D3DLOCK_DISCARD
// too: while the count stands one past where it stood after an unlock, the
// lock just taken holds the bytes that unlock left.
uint64_t BufferWrites(const IDirect3DVertexBuffer9* buffer);

} // namespace platform::d3d9
