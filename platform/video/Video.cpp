/*
 * Plays the picture stream of a video file into a Direct3D texture, ignoring sound. The play
 * position comes from a clock; each Render asks the decoder for the frame due at that position,
 * converts it to 32-bit BGRA and writes it into the texture. The decoder reads packets through
 * libavformat, turns them into frames with libavcodec and holds one frame in advance, which tells
 * it when the shown one is over. Init must come before Load, and Load before Render, Run, Pause or
 * Stop.
 */
#include "platform/video/Video.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/win/Clock.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

namespace platform::video {

namespace {

// Kept per thread, so a reason must be read on the thread that called Load. Each Load clears it
// first.
thread_local std::string lastError;

// The containers of the game's videos; nothing else is probed, so a file
// never reaches a demuxer it was not meant for.
constexpr const char* kFormats = "avi,asf,ogg";
// Larger pictures than this are refused before a texture is asked for.
constexpr int kMaxSide = 4096;

// The FFmpeg free functions here take the address of a pointer and set it to null; that touches
// only the deleter's own copy.
struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleCloser {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameCloser>;

// One opened video stream and its decoder.
class Decoder {
public:
    // Each step relies on the one before it, and a failure leaves its reason in lastError. After a
    // failure the object is fit only to be destroyed.
    HRESULT Open(const std::string& path) {
        AVDictionary* opts = nullptr;
        av_dict_set(&opts, "format_whitelist", kFormats, 0);
        av_dict_set(&opts, "protocol_whitelist", "file", 0);
        AVFormatContext* f = avformat_alloc_context();
        if (!f) return Fail("no memory");
        // "file:" keeps a name with a colon from being read as another protocol.
        const int r = avformat_open_input(&f, ("file:" + path).c_str(), nullptr, &opts);
        // Opening removes the options it used and leaves the others in the dictionary, so it is
        // freed on success and failure alike.
        av_dict_free(&opts);
        if (r < 0) return Fail("not a video file this decoder reads");
        // Ownership starts only here: when opening fails, avformat_open_input has already freed
        // the context itself.
        fmt_.reset(f);
        if (avformat_find_stream_info(f, nullptr) < 0) return Fail("no stream information");
        const AVCodec* codec = nullptr;
        stream_ = av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (stream_ < 0 || !codec) return Fail("no video stream with a known codec");
        AVStream* st = f->streams[stream_];
        for (unsigned i = 0; i < f->nb_streams; ++i)
            if (int(i) != stream_) f->streams[i]->discard = AVDISCARD_ALL; // audio is ignored
        ctx_.reset(avcodec_alloc_context3(codec));
        if (!ctx_ || avcodec_parameters_to_context(ctx_.get(), st->codecpar) < 0)
            return Fail("cannot set up the decoder");
        if (avcodec_open2(ctx_.get(), codec, nullptr) < 0) return Fail("cannot open the decoder");
        width_ = ctx_->width;
        height_ = ctx_->height;
        if (width_ <= 0 || height_ <= 0 || width_ > kMaxSide || height_ > kMaxSide)
            return Fail("bad picture size");
        timeBase_ = av_q2d(st->time_base);
        // Streams may start at a nonzero timestamp. TimeOf subtracts this so that position 0 is
        // the start of the stream.
        start_ = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
        // The container's length counts in AV_TIME_BASE units, so 5500000 is 5.5 seconds. The
        // stream's own length is the second choice and counts in its time base.
        if (f->duration != AV_NOPTS_VALUE && f->duration > 0)
            duration_ = double(f->duration) / AV_TIME_BASE;
        else if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            duration_ = double(st->duration) * timeBase_;
        // 0 stands for an unknown length; the renderer limits its position to this value.
        if (!std::isfinite(duration_) || duration_ < 0) duration_ = 0;
        // The average rate is preferred, the stream's base rate fills in. A result of 0 means
        // unknown, and SetTimeFormat then refuses to count in frames.
        const AVRational rate = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
        frameRate_ = rate.num && rate.den ? av_q2d(rate) : 0;
        packet_.reset(av_packet_alloc());
        if (!packet_) return Fail("no memory");
        // A file that opens may still hold no picture (a header without
        // frames, frames the decoder refuses): such a video is not loaded.
        if (!FrameAt(0)) {
            lastError = "no picture can be decoded: " + (why_.empty() ? "no frame" : why_);
            return VFW_E_INVALID_FILE_FORMAT;
        }
        // That first picture is still to be shown.
        fresh_ = true;
        return D3D_OK;
    }

    int Width() const { return width_; }
    int Height() const { return height_; }
    double Duration() const { return duration_; }
    double FrameRate() const { return frameRate_; }

    // The frame due at t (seconds from the start), decoding forward and
    // going back to the start when t lies before the last frame shown; null
    // when the shown frame is still the one due.
    AVFrame* FrameAt(double t) {
        // The tiny margin absorbs rounding, so asking again for the shown frame's own time does
        // not trigger a costly rewind.
        if (shown_ && t + 1e-9 < shownTime_) Rewind();
        // Open has already decoded the first picture. The flag reports it once more, or the first
        // Render would get null and leave the texture empty.
        bool changed = std::exchange(fresh_, false);
        for (;;) {
            // A frame found too early on an earlier call is still waiting here and must be used
            // before another is decoded.
            if (!pending_) {
                pending_ = Next();
                if (!pending_) break;
            }
            const double pt = TimeOf(pending_.get());
            // The first frame after opening or rewinding is taken whatever its time. With frame 0
            // shown, frames 0.04 apart and t = 0.1, those at 0.04 and 0.08 are taken, the one at
            // 0.12 waits, and only 0.08 is returned.
            if (shown_ && pt > t + 1e-9) break;
            current_ = std::move(pending_);
            shownTime_ = pt;
            shown_ = true;
            changed = true;
        }
        // The decoder keeps ownership; the pointer holds until the next FrameAt call, which may
        // replace the frame.
        return changed ? current_.get() : nullptr;
    }

private:
    HRESULT Fail(const char* why) {
        lastError = why;
        return VFW_E_INVALID_FILE_FORMAT;
    }
    double TimeOf(const AVFrame* f) const {
        const int64_t ts = f->best_effort_timestamp;
        // A frame without a timestamp takes the shown frame's time and so counts as due at once.
        if (ts == AV_NOPTS_VALUE) return shown_ ? shownTime_ : 0.0;
        return double(ts - start_) * timeBase_;
    }
    void Rewind() {
        av_seek_frame(fmt_.get(), stream_, start_, AVSEEK_FLAG_BACKWARD);
        // Drops what the decoder still holds from the old place and ends its draining state, so
        // that it accepts packets again after the end was reached.
        avcodec_flush_buffers(ctx_.get());
        pending_.reset();
        shown_ = false;
        eof_ = false;
        flushed_ = false;
    }
    // Gives the next frame in display order, or null at the end, on a decoder fault or without
    // memory. Frames are asked for before packets are read, since one packet may give none at once
    // or several.
    FramePtr Next() {
        FramePtr frame(av_frame_alloc());
        if (!frame) return nullptr;
        for (;;) {
            const int r = avcodec_receive_frame(ctx_.get(), frame.get());
            if (r == 0) return frame;
            if (r != AVERROR(EAGAIN)) { // the end, or a broken stream
                if (r != AVERROR_EOF) Note("the decoder refused a frame", r);
                return nullptr;
            }
            // At the end of the file the decoder may still hold frames. One null packet makes it
            // give them out, and flushed_ keeps that packet from being sent twice.
            if (eof_) {
                if (flushed_) return nullptr;
                avcodec_send_packet(ctx_.get(), nullptr);
                flushed_ = true;
                continue;
            }
            const int rd = av_read_frame(fmt_.get(), packet_.get());
            if (rd < 0) {
                if (rd != AVERROR_EOF) Note("the stream cannot be read", rd);
                // A read error is handled like the end of the file, so frames already inside the
                // decoder still come out.
                eof_ = true;
                continue;
            }
            if (packet_->stream_index == stream_) {
                const int sent = avcodec_send_packet(ctx_.get(), packet_.get());
                // A refused packet is noted and skipped; reading goes on, so one damaged packet
                // does not end the video.
                if (sent < 0 && sent != AVERROR(EAGAIN)) Note("the decoder refused a frame", sent);
            }
            // The same packet object serves every read, so its data is released each time, also
            // for packets of other streams.
            av_packet_unref(packet_.get());
        }
    }
    // The last decoding fault, with FFmpeg's own words for it.
    void Note(const char* what, int code) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(code, text, sizeof(text));
        why_ = std::string(what) + " (" + text + ")";
    }

    // Members are destroyed in reverse order, so frames, packet and codec context go before the
    // container they came from.
    std::unique_ptr<AVFormatContext, FormatCloser> fmt_;
    std::unique_ptr<AVCodecContext, CodecCloser> ctx_;
    std::unique_ptr<AVPacket, PacketCloser> packet_;
    FramePtr pending_, current_;
    int stream_ = -1;
    int width_ = 0, height_ = 0;
    double timeBase_ = 0, duration_ = 0, frameRate_ = 0;
    int64_t start_ = 0;
    double shownTime_ = 0;
    // shown_ means a frame was taken since opening or the last rewind, eof_ that reading has
    // ended, flushed_ that draining has begun, fresh_ that Open's first picture is not yet handed
    // out.
    bool shown_ = false, eof_ = false, flushed_ = false, fresh_ = false;
    std::string why_;
};

// One object stands behind all the interfaces. The getters return it without adding a reference,
// so those pointers last only as long as the renderer.
class TextureRenderer final : public IBrelTextureRendererAbstractClass,
                              public IMediaControl,
                              public IMediaPosition,
                              public IVideoWindow,
                              public IMediaSeeking {
public:
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        // The count is kept in a local because refs_ no longer exists after the delete.
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT Init(IDirect3D9* d3d, IDirect3DDevice9* device) override {
        if (!device) return E_INVALIDARG;
        d3d_ = D3DRef<IDirect3D9>(d3d);
        device_ = D3DRef<IDirect3DDevice9>(device);
        return D3D_OK;
    }

    // The new decoder and texture are built in locals and take over only when both succeed, so a
    // failed Load leaves the previous video in place.
    HRESULT Load(const std::u16string& file) override {
        lastError.clear();
        if (!device_) return VFW_E_NOT_CONNECTED;
        const std::string name = platform::Utf16ToCp1251(file);
        if (!platform::FileExists(name)) {
            lastError = "file not found";
            return VFW_E_INVALID_FILE_FORMAT;
        }
        auto dec = std::make_unique<Decoder>();
        if (HRESULT hr = dec->Open(platform::ResolvePath(name))) return hr;
        D3DRef<IDirect3DTexture9> tex;
        // The texture must be dynamic because Upload locks it with D3DLOCK_DISCARD.
        if (HRESULT hr = device_->CreateTexture(uint32_t(dec->Width()), uint32_t(dec->Height()), 1,
                                                D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                                tex.ReleaseAndGetAddressOf())) {
            lastError = "no texture of the video's size";
            return hr;
        }
        scale_.reset();
        decoder_ = std::move(dec);
        texture_ = std::move(tex);
        // A loaded video stands at its start until Run is called.
        state_ = State_Stopped;
        base_ = 0;
        format_ = TIME_FORMAT_MEDIA_TIME;
        return D3D_OK;
    }

    IDirect3DTexture9* GetTexture() override { return texture_.Get(); }
    IMediaControl* GetMediaControl() override { return decoder_ ? this : nullptr; }
    IMediaPosition* GetMediaPosition() override { return decoder_ ? this : nullptr; }
    IVideoWindow* GetVideoWindow() override { return decoder_ ? this : nullptr; }
    IMediaSeeking* GetMediaSeeking() override { return decoder_ ? this : nullptr; }

    HRESULT Render() override {
        if (!decoder_ || !texture_) return VFW_E_NOT_CONNECTED;
        AVFrame* f = decoder_->FrameAt(Position());
        // S_FALSE means no new frame is due and the texture already holds the right picture.
        if (!f) return S_FALSE;
        return Upload(f);
    }

    // Media control.
    HRESULT Run() override {
        if (!decoder_) return VFW_E_NOT_CONNECTED;
        // Run on a running video changes nothing; a new runStart_ would throw away the time played
        // since the last start.
        if (state_ != State_Running) {
            runStart_ = Now();
            state_ = State_Running;
        }
        return D3D_OK;
    }
    HRESULT Pause() override {
        if (!decoder_) return VFW_E_NOT_CONNECTED;
        // The position must be saved before the state changes, because Position adds the elapsed
        // time only while running.
        base_ = Position();
        state_ = State_Paused;
        return D3D_OK;
    }
    HRESULT Stop() override {
        if (!decoder_) return VFW_E_NOT_CONNECTED;
        // Stopping keeps the position, so a later Run goes on from there and not from the start.
        base_ = Position();
        state_ = State_Stopped;
        return D3D_OK;
    }
    HRESULT StopWhenReady() override { return Stop(); }
    // The timeout is ignored because state changes take effect at once.
    HRESULT GetState(int32_t, FilterState* state) override {
        if (!state) return E_INVALIDARG;
        *state = state_;
        return D3D_OK;
    }

    // Media position.
    HRESULT get_Duration(double* length) override {
        if (!length) return E_INVALIDARG;
        *length = decoder_ ? decoder_->Duration() : 0;
        return D3D_OK;
    }
    HRESULT put_CurrentPosition(double t) override {
        if (!decoder_ || !std::isfinite(t)) return E_INVALIDARG;
        // Both values are set together, so a running video goes on from the new place. The picture
        // follows at the next Render.
        base_ = std::min(std::max(t, 0.0), decoder_->Duration());
        runStart_ = Now();
        return D3D_OK;
    }
    HRESULT get_CurrentPosition(double* t) override {
        if (!t) return E_INVALIDARG;
        *t = decoder_ ? Position() : 0;
        return D3D_OK;
    }
    HRESULT get_StopTime(double* t) override { return get_Duration(t); }

    // Video window.
    HRESULT get_Visible(int32_t* visible) override {
        // The picture goes to a texture and there is no window, hence never visible.
        if (!visible) return E_INVALIDARG;
        *visible = 0;
        return D3D_OK;
    }

    // Seeking.
    HRESULT SetTimeFormat(const VideoGUID* f) override {
        if (!f) return E_INVALIDARG;
        if (*f == TIME_FORMAT_MEDIA_TIME ||
            (*f == TIME_FORMAT_FRAME && decoder_ && decoder_->FrameRate() > 0)) {
            format_ = *f;
            return D3D_OK;
        }
        return E_NOTIMPL;
    }
    HRESULT GetTimeFormat(VideoGUID* f) override {
        if (!f) return E_INVALIDARG;
        *f = format_;
        return D3D_OK;
    }
    HRESULT GetCapabilities(uint32_t* caps) override {
        if (!caps) return E_INVALIDARG;
        *caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
        return D3D_OK;
    }

private:
    static double Now() {
        IClock& c = platform::Clock();
        return double(c.PerformanceCounter()) / double(c.PerformanceFrequency());
    }
    // The play position: where it was left, plus the clock's time while running,
    // never past the end.
    double Position() const {
        // With base_ = 2, three seconds of running and a length of 4, the sum 5 is cut to 4.
        double t = base_;
        if (state_ == State_Running) t += Now() - runStart_;
        return std::min(std::max(t, 0.0), decoder_ ? decoder_->Duration() : 0.0);
    }

    HRESULT Upload(AVFrame* f) {
        const int w = decoder_->Width(), h = decoder_->Height();
        if (f->width != w || f->height != h) return S_FALSE; // a size change mid-stream
        // release() hands over the old converter, which the call either returns for reuse or frees
        // and replaces; keeping ownership here would free it twice. BGRA bytes are what A8R8G8B8
        // holds in memory.
        scale_.reset(sws_getCachedContext(scale_.release(), w, h, AVPixelFormat(f->format), w, h,
                                          AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr));
        if (!scale_) return E_FAIL;
        D3DLOCKED_RECT lr{};
        if (HRESULT hr = texture_->LockRect(0, &lr, nullptr, D3DLOCK_DISCARD)) return hr;
        uint8_t* dst[4] = {static_cast<uint8_t*>(lr.pBits), nullptr, nullptr, nullptr};
        // The texture's rows may be wider than w * 4 bytes, so the locked pitch is used as the row
        // step.
        const int dstStride[4] = {lr.Pitch, 0, 0, 0};
        sws_scale(scale_.get(), f->data, f->linesize, 0, h, dst, dstStride);
        texture_->UnlockRect(0);
        return D3D_OK;
    }

    // Starts at 1, the reference that the caller of BrelCreateTexRen owns and must release.
    std::atomic<uint32_t> refs_{1};
    D3DRef<IDirect3D9> d3d_;
    D3DRef<IDirect3DDevice9> device_;
    std::unique_ptr<Decoder> decoder_;
    D3DRef<IDirect3DTexture9> texture_;
    std::unique_ptr<SwsContext, ScaleCloser> scale_;
    FilterState state_ = State_Stopped;
    // base_ is the position in seconds at the last pause, stop or jump; runStart_ is the clock
    // time from which running time is added.
    double base_ = 0, runStart_ = 0;
    VideoGUID format_ = TIME_FORMAT_MEDIA_TIME;
};

} // namespace

IBrelTextureRendererAbstractClass* BrelCreateTexRen() {
    // The decoder's reasons go to LastVideoError, not to the terminal.
    av_log_set_level(AV_LOG_QUIET);
    return new TextureRenderer();
}

// Returns a reference to the calling thread's own text, which changes with the next Load on that
// thread; copy it to keep it.
const std::string& LastVideoError() {
    return lastError;
}

} // namespace platform::video
