/*
 * Encodes solid colours as MJPEG frames and muxes them into an AVI file. Each colour fills a BGRA
 * frame, which swscale converts to the encoder's YUV format; Drain then sends it to the encoder
 * and writes the packets that come out. A last Drain with a null frame flushes the encoder before
 * the trailer is written. One `ok` flag carries failure through the stages to a shared clean-up.
 */
#include "support/TestVideo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace testsupport {

namespace {

// Sends one frame (or the flush when null) and writes every packet it gives.
bool Drain(AVCodecContext* enc, AVFormatContext* fmt, AVStream* st, AVFrame* frame) {
    if (avcodec_send_frame(enc, frame) < 0) return false;
    AVPacket* pkt = av_packet_alloc();
    bool ok = true;
    for (;;) {
        const int r = avcodec_receive_packet(enc, pkt);
        // EAGAIN means that the encoder wants another frame, EOF that the flush is complete; both
        // end the loop normally.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
        if (r < 0) {
            ok = false;
            break;
        }
        // The muxer may have chosen another time base for the stream when the header was written,
        // so the encoder's times are converted.
        av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
        pkt->stream_index = st->index;
        // The write takes over the packet's reference and leaves it blank, so the same packet can
        // be received into again.
        if (av_interleaved_write_frame(fmt, pkt) < 0) ok = false;
    }
    av_packet_free(&pkt);
    return ok;
}

} // namespace

bool MakeSolidColourAvi(const std::string& path, int width, int height, int fps,
                        const std::vector<uint32_t>& colours) {
    // This setting is process-wide and stays in force after the return.
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, "avi", path.c_str()) < 0) return false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    AVStream* st = codec ? avformat_new_stream(fmt, nullptr) : nullptr;
    AVCodecContext* enc = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame* frame = av_frame_alloc();
    AVFrame* rgb = av_frame_alloc();
    SwsContext* sws = nullptr;
    bool ok = st && enc && frame && rgb;
    if (ok) {
        enc->width = width;
        enc->height = height;
        enc->pix_fmt = AV_PIX_FMT_YUVJ420P;
        enc->time_base = AVRational{1, fps};
        enc->framerate = AVRational{fps, 1};
        // Equal limits pin the quantiser at a low value, which keeps the colours close to those
        // asked for.
        enc->qmin = enc->qmax = 2;
        enc->flags |= AV_CODEC_FLAG_QSCALE;
        enc->global_quality = FF_QP2LAMBDA * 2;
        // Encoder flags have to be set before avcodec_open2.
        if (fmt->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(enc, codec, nullptr) >= 0 &&
             avcodec_parameters_from_context(st->codecpar, enc) >= 0;
        st->time_base = enc->time_base;
    }
    if (ok) {
        frame->format = enc->pix_fmt;
        frame->width = width;
        frame->height = height;
        rgb->format = AV_PIX_FMT_BGRA;
        rgb->width = width;
        rgb->height = height;
        ok = av_frame_get_buffer(frame, 0) >= 0 && av_frame_get_buffer(rgb, 0) >= 0;
        sws = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUVJ420P,
                             SWS_POINT, nullptr, nullptr, nullptr);
        ok = ok && sws && avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
             avformat_write_header(fmt, nullptr) >= 0;
    }
    for (size_t i = 0; ok && i < colours.size(); ++i) {
        // The encoder may still hold a reference to the previous frame's buffer; this gives a
        // fresh one if so.
        ok = av_frame_make_writable(frame) >= 0;
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(rgb->data[0] + y * rgb->linesize[0]);
            // A little-endian 0xAARRGGBB word lies in memory as B, G, R, A, the BGRA layout; alpha
            // is set to opaque.
            for (int x = 0; x < width; ++x)
                row[x] = 0xFF000000u | colours[i];
        }
        sws_scale(sws, rgb->data, rgb->linesize, 0, height, frame->data, frame->linesize);
        // Counted in units of 1 / fps: at 25 fps frame 50 is shown at 2 seconds.
        frame->pts = int64_t(i);
        ok = ok && Drain(enc, fmt, st, frame);
    }
    if (ok) ok = Drain(enc, fmt, st, nullptr) && av_write_trailer(fmt) >= 0;
    // Reached on failure too, where a partly written file may remain. The frees below accept null,
    // so stages that never ran need no checks.
    if (fmt && fmt->pb) avio_closep(&fmt->pb);
    sws_freeContext(sws);
    av_frame_free(&rgb);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    avformat_free_context(fmt);
    return ok;
}

} // namespace testsupport
