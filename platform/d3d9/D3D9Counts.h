// Past the Direct3D interfaces: a device's counts of state changes read in
// line, for a state cache that asks for them before every call it makes.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/d3d9/D3D9.h"

namespace platform::d3d9 {

// Where the device keeps the counts its StateChanges answers, one for each
// group in group order, for as long as the device lives; null for a device
// of another implementation.
const std::atomic<uint64_t>* StateChangeCounts(const IDirect3DDevice9* device);

// How many devices the process has made so far. A pointer to a device that
// a reference keeps alive names the same device while this count stands: a
// device made at the address of one that ended moves it.
extern std::atomic<uint64_t> g_DevicesMade;
inline uint64_t DevicesMade() {
    return g_DevicesMade.load(std::memory_order_relaxed);
}

} // namespace platform::d3d9
