// Video clips made by the tests with FFmpeg's encoders, so that no video is
// checked in: MJPEG in AVI, each frame one solid colour.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Writes `path` (a real file name): width x height at `fps` frames a second,
// frame i filled with colours[i] (0xRRGGBB). False when FFmpeg refuses.
bool MakeSolidColourAvi(const std::string& path, int width, int height, int fps,
                        const std::vector<uint32_t>& colours);

} // namespace testsupport
