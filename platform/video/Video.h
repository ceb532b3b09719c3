// The video texture library: plays a video file into a texture of the
// display layer. The engine loads it by name ("ravlin.dll", see
// platform/win/Library.h) and makes its renderer object through the export
// "BrelCreateTexRen"; playback is driven through the media control,
// position and seeking interfaces the renderer object hands out.
//
// Files are decoded with FFmpeg's libraries (AVI, ASF/WMV and Ogg containers
// with the video codecs Debian's libavcodec carries); audio tracks are
// ignored. Load opens the file and makes a dynamic A8R8G8B8 texture of the
// video's size; Render uploads the frame due at the play position, which
// follows the platform clock while the video runs. Headless devices take the
// same decoder: it needs no display.
#pragma once
#include <cstdint>
#include <string>

#include "platform/d3d9/D3D9.h"

namespace platform::video {

constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
// The file is missing, unreadable or not a video the decoder plays.
constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = static_cast<HRESULT>(0x8004022Fu);
constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209u);

enum FilterState : int32_t { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

struct VideoGUID {
    uint32_t data1;
    uint16_t data2, data3;
    uint8_t data4[8];
    bool operator==(const VideoGUID&) const = default;
};
constexpr VideoGUID GUID_NULL_FORMAT = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
constexpr VideoGUID TIME_FORMAT_MEDIA_TIME = {
    0x7B785574, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
constexpr VideoGUID TIME_FORMAT_FRAME = {
    0x7B785570, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
constexpr VideoGUID TIME_FORMAT_FIELD = {
    0x7B785573, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
constexpr VideoGUID TIME_FORMAT_BYTE = {
    0x7B785571, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};

// Seeking capabilities.
constexpr uint32_t AM_SEEKING_CanSeekAbsolute = 0x1;
constexpr uint32_t AM_SEEKING_CanSeekForwards = 0x2;
constexpr uint32_t AM_SEEKING_CanSeekBackwards = 0x4;
constexpr uint32_t AM_SEEKING_CanGetCurrentPos = 0x8;
constexpr uint32_t AM_SEEKING_CanGetStopPos = 0x10;
constexpr uint32_t AM_SEEKING_CanGetDuration = 0x100;

// The interfaces live as long as the renderer object that hands them out.
class IMediaControl {
public:
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT StopWhenReady() = 0;
    virtual HRESULT GetState(int32_t timeoutMs, FilterState* state) = 0;

protected:
    ~IMediaControl() = default;
};

// Times in seconds.
class IMediaPosition {
public:
    virtual HRESULT get_Duration(double* length) = 0;
    // Clamped to 0 .. the stop time.
    virtual HRESULT put_CurrentPosition(double t) = 0;
    virtual HRESULT get_CurrentPosition(double* t) = 0;
    virtual HRESULT get_StopTime(double* t) = 0;

protected:
    ~IMediaPosition() = default;
};

// There is no window of its own: the video goes into the texture.
class IVideoWindow {
public:
    virtual HRESULT get_Visible(int32_t* visible) = 0;

protected:
    ~IVideoWindow() = default;
};

class IMediaSeeking {
public:
    // Media time and frames are accepted; other formats give E_NOTIMPL.
    virtual HRESULT SetTimeFormat(const VideoGUID* format) = 0;
    virtual HRESULT GetTimeFormat(VideoGUID* format) = 0;
    virtual HRESULT GetCapabilities(uint32_t* capabilities) = 0;

protected:
    ~IMediaSeeking() = default;
};

class IBrelTextureRendererAbstractClass {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    // The Direct3D object and the device the texture is made on.
    virtual HRESULT Init(IDirect3D9* d3d, IDirect3DDevice9* device) = 0;
    // The file name as UTF-16 text of the engine's path (Windows-1251 once
    // narrowed, any letter case, backslashes). A second load replaces the first.
    virtual HRESULT Load(const std::u16string& file) = 0;
    // The texture of the loaded video (null before a load).
    virtual IDirect3DTexture9* GetTexture() = 0;
    // Null before a load.
    virtual IMediaControl* GetMediaControl() = 0;
    virtual IMediaPosition* GetMediaPosition() = 0;
    virtual IVideoWindow* GetVideoWindow() = 0;
    virtual IMediaSeeking* GetMediaSeeking() = 0;
    // Uploads the frame due at the play position (nothing when it is shown).
    virtual HRESULT Render() = 0;

protected:
    virtual ~IBrelTextureRendererAbstractClass() = default;
};

// The export "BrelCreateTexRen": a new renderer object with one reference.
using BrelCreateTexRenProc = IBrelTextureRendererAbstractClass* (*)();
IBrelTextureRendererAbstractClass* BrelCreateTexRen();

// Why the last Load of this thread failed (for diagnostics and tests).
const std::string& LastVideoError();

} // namespace platform::video
