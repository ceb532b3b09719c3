/*
 * Makes sound data in memory as byte strings and passes it on by value, with no state kept between
 * calls. Tone and Ramp fill a Pcm with interleaved samples; WaveOf wraps one in RIFF chunks, while
 * OggOf feeds it block by block through the Vorbis encoder and collects the finished Ogg pages.
 * Only WriteFileBytes touches the disk.
 */
#include "SoundGen.h"

#include <cmath>
#include <cstdio>

#include <vorbis/vorbisenc.h>

namespace soundgen {

namespace {

// Splitting by shifts gives little-endian output on any host: 0x1234 becomes 34 12.
void Put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, static_cast<uint16_t>(v & 0xFFFF));
    Put16(s, static_cast<uint16_t>(v >> 16));
}

} // namespace

// `bits` must be 8 or 16: any other value writes 16-bit samples, which BlockAlign would then not
// match.
Pcm Tone(uint16_t channels, uint32_t rate, uint16_t bits, double frequency, double amplitude,
         uint32_t frames) {
    Pcm p;
    p.channels = channels;
    p.rate = rate;
    p.bits = bits;
    const double pi = std::acos(-1.0);
    for (uint32_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * pi * frequency * i / rate);
        for (uint16_t c = 0; c < channels; ++c) {
            // 8-bit wave samples are unsigned around 128, so amplitude 127 spans 1 to 255; 16-bit
            // ones are signed around 0.
            if (bits == 8)
                p.bytes.push_back(static_cast<char>(128 + static_cast<int>(std::lround(v))));
            else
                Put16(p.bytes, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v))));
        }
    }
    return p;
}

Pcm Ramp(uint16_t channels, uint32_t rate, uint32_t frames) {
    Pcm p;
    p.channels = channels;
    p.rate = rate;
    for (uint32_t i = 0; i < frames; ++i)
        for (uint16_t c = 0; c < channels; ++c) {
            const auto v = static_cast<uint16_t>(i & 0xFFFF);
            // Frame 5 holds 5 in even channels and 65531, the 16 bits of -5, in odd ones. The
            // pattern repeats after 65536 frames.
            Put16(p.bytes, c % 2 ? static_cast<uint16_t>(-v) : v);
        }
    return p;
}

// The body is built first because its size precedes it. That size counts "WAVE" and the chunks but
// not the 8 bytes before them: 100 data bytes with a 16-byte format give 4 + 24 + 108 = 136, in a
// file of 144.
std::string WaveFile(const std::vector<Chunk>& chunks) {
    std::string body = "WAVE";
    for (const Chunk& c : chunks) {
        // A longer id is cut, but a shorter one is not padded and would shift the size field.
        body += c.id.substr(0, 4);
        Put32(body, static_cast<uint32_t>(c.body.size()));
        body += c.body;
    }
    std::string out = "RIFF";
    Put32(out, static_cast<uint32_t>(body.size()));
    return out + body;
}

// The fields are written as given, with no check that byteRate or blockAlign agree with the
// others.
std::string FormatChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t byteRate,
                        uint16_t blockAlign, uint16_t bits, size_t extra) {
    std::string s;
    Put16(s, tag);
    Put16(s, channels);
    Put32(s, rate);
    Put32(s, byteRate);
    Put16(s, blockAlign);
    Put16(s, bits);
    s.append(extra, '\0');
    return s;
}

std::string WaveOf(const Pcm& pcm) {
    return WaveFile({{"fmt ", FormatChunk(1, pcm.channels, pcm.rate, pcm.ByteRate(),
                                          pcm.BlockAlign(), pcm.bits)},
                     {"data", pcm.bytes}});
}

// Needs 16-bit samples; the result is empty when the encoder rejects the channels or rate.
std::string OggOf(const Pcm& pcm) {
    std::string out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, pcm.channels, static_cast<long>(pcm.rate), 0.4f) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1);
    ogg_page og;
    ogg_packet op;
    auto page = [&out](const ogg_page& g) {
        out.append(reinterpret_cast<const char*>(g.header), static_cast<size_t>(g.header_len));
        out.append(reinterpret_cast<const char*>(g.body), static_cast<size_t>(g.body_len));
    };
    {
        ogg_packet h, hc, hb;
        vorbis_analysis_headerout(&vd, &vc, &h, &hc, &hb);
        ogg_stream_packetin(&os, &h);
        ogg_stream_packetin(&os, &hc);
        ogg_stream_packetin(&os, &hb);
        // Flushing forces the three header packets out, so that audio starts on a fresh page, as
        // Vorbis in Ogg requires.
        while (ogg_stream_flush(&os, &og))
            page(og);
    }
    // Takes out every block the encoder has ready. Only full pages are written here; the rest
    // waits in the stream.
    auto drain = [&] {
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og))
                    page(og);
            }
        }
    };
    // An incomplete frame at the end is dropped.
    const size_t frames = pcm.bytes.size() / pcm.BlockAlign();
    const auto* s = reinterpret_cast<const unsigned char*>(pcm.bytes.data());
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min<size_t>(4096, frames - done);
        float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < pcm.channels; ++c) {
                const size_t at = ((done + i) * pcm.channels + c) * 2;
                // The cast restores the sign: FF FF is 65535, then -1. Dividing by 32768 maps
                // samples to -1.0 up to just below 1.0.
                const auto v = static_cast<int16_t>(s[at] | (s[at + 1] << 8));
                buf[c][i] = v / 32768.0f;
            }
        vorbis_analysis_wrote(&vd, static_cast<int>(n));
        drain();
        done += n;
    }
    // Zero frames marks the end of the stream and releases the last blocks, so one more drain and
    // a flush of the partly filled page must follow.
    vorbis_analysis_wrote(&vd, 0);
    drain();
    while (ogg_stream_flush(&os, &og))
        page(og);
    // Torn down in reverse order; vi goes last because the encoder state refers to it.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed even after a short write, and a failing close counts as failure since
    // buffered bytes may be lost then.
    return std::fclose(f) == 0 && ok;
}

} // namespace soundgen
