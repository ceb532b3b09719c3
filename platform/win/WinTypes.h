// The Windows types the DirectX-shaped layers and the engine's result checks
// share: a call's result code (0 is success) and the window a device is
// bound to.
#pragma once
#include <cstdint>

namespace platform {
class MainWindow;
}

using HRESULT = int32_t;
using HWND = platform::MainWindow*;
