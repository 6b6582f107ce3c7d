#include "Media/FFmpegVideoAsset.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include "Files/RegularFile.h"
#include "Util/UniqueFd.h"

namespace talonby {
namespace {

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct AvFreer {
    void operator()(std::uint8_t* p) const { av_free(p); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFreer>;

void silenceFFmpeg() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// A decoded frame with its presentation time and how long it is shown, in seconds from the
// start of the clip.
struct Decoded {
    FramePtr frame;
    double time = 0;
    double shownFor = 0;
};

// Clockwise quarter turns that stand a frame upright, from the stream's display matrix.
int quarterTurns(const AVStream* stream) {
    size_t size = 0;
    const std::uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(std::int32_t)) return 0;
    std::int32_t matrix[9];
    std::memcpy(matrix, data, sizeof matrix);
    // av_display_rotation_get gives the counter-clockwise angle the matrix turns the frame by.
    double clockwise = -av_display_rotation_get(matrix);
    if (!std::isfinite(clockwise)) return 0;
    clockwise -= 360.0 * std::floor(clockwise / 360.0 + 0.9 / 360.0);
    return static_cast<int>(std::lround(clockwise / 90.0)) % 4;
}

// Turns an interleaved RGB buffer of `w` x `h` by `turns` clockwise quarter turns.
Image rotated(const std::uint8_t* src, int stride, int w, int h, int turns) {
    Image out;
    const bool swap = turns % 2 == 1;
    out.width = swap ? h : w;
    out.height = swap ? w : h;
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y) {
        std::uint8_t* row = out.rgb.data() + static_cast<std::size_t>(y) * out.width * 3;
        for (int x = 0; x < out.width; ++x) {
            int sx = x, sy = y;
            switch (turns) {
                case 1: sx = y; sy = h - 1 - x; break;
                case 2: sx = w - 1 - x; sy = h - 1 - y; break;
                case 3: sx = w - 1 - y; sy = x; break;
                default: break;
            }
            std::memcpy(row + x * 3, src + static_cast<std::size_t>(sy) * stride + sx * 3, 3);
        }
    }
    return out;
}

bool isFullRangeFormat(int format) {
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
           format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P ||
           format == AV_PIX_FMT_YUVJ411P;
}

int swsColorspace(AVColorSpace space) {
    switch (space) {
        case AVCOL_SPC_BT709: return SWS_CS_ITU709;
        case AVCOL_SPC_FCC: return SWS_CS_FCC;
        case AVCOL_SPC_BT470BG: return SWS_CS_ITU601;
        case AVCOL_SPC_SMPTE170M: return SWS_CS_SMPTE170M;
        case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
        default: return SWS_CS_DEFAULT;
    }
}

class FFmpegVideoAsset final : public VideoAsset {
public:
    explicit FFmpegVideoAsset(FormatPtr format) : format_(std::move(format)) { findVideoStream(); }

    std::optional<double> duration() override {
        if (format_->duration == AV_NOPTS_VALUE) return std::nullopt;
        return static_cast<double>(format_->duration) / AV_TIME_BASE;
    }

    bool hasVideoTrack() override { return stream_ != nullptr && openDecoder(); }

    std::optional<Image> frame(double seconds, double tolerance, std::int64_t maxDimension) override {
        if (!std::isfinite(seconds) || !std::isfinite(tolerance) || !openDecoder()) return std::nullopt;
        const double lo = seconds - tolerance;
        const double hi = seconds + tolerance;
        const Decoded* shown = nullptr;  // the latest frame shown before `lo`
        std::optional<Decoded> kept;
        if (!keepDecoding(lo, hi)) {
            if (!seekBefore(hi)) return std::nullopt;
        } else if (last_ && last_->time <= hi) {
            shown = &*last_;
        }
        for (;;) {
            std::optional<Decoded> next = nextFrame();
            if (!next) {
                // The end: the last frame stays on screen for its own duration only.
                if (shown && shown->time + shown->shownFor >= lo - 1e-6) return toImage(*shown, maxDimension);
                return std::nullopt;
            }
            if (next->time < lo) {
                last_ = std::move(next);
                shown = &*last_;
                continue;
            }
            if (next->time <= hi) {
                last_ = std::move(next);
                return toImage(*last_, maxDimension);
            }
            // Past the window: the frame before it is the one on screen throughout the window.
            pending_ = std::move(next);
            if (shown) return toImage(*shown, maxDimension);
            return std::nullopt;
        }
    }

    std::optional<std::string> creationDate() override {
        // The QuickTime creation date written in local wall-clock time, else the user-data
        // date, else the movie header's creation time.
        for (const char* key : {"com.apple.quicktime.creationdate", "date", "creation_time"}) {
            if (const AVDictionaryEntry* e = av_dict_get(format_->metadata, key, nullptr, AV_DICT_MATCH_CASE))
                if (e->value) return std::string(e->value);
        }
        return std::nullopt;
    }

    std::vector<MetadataItem> metadataItems() override {
        std::vector<MetadataItem> items;
        const AVDictionaryEntry* e = nullptr;
        while ((e = av_dict_get(format_->metadata, "", e, AV_DICT_IGNORE_SUFFIX)))
            items.push_back({e->key ? e->key : "", e->value ? std::optional<std::string>(e->value) : std::nullopt});
        return items;
    }

private:
    void findVideoStream() {
        for (unsigned i = 0; i < format_->nb_streams; ++i) {
            AVStream* s = format_->streams[i];
            if (s->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
            if (s->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;  // cover art
            if (!avcodec_find_decoder(s->codecpar->codec_id)) continue;
            stream_ = s;
            break;
        }
        if (!stream_) return;
        timeBase_ = av_q2d(stream_->time_base);
        if (format_->start_time != AV_NOPTS_VALUE)
            origin_ = static_cast<double>(format_->start_time) / AV_TIME_BASE;
        if (stream_->avg_frame_rate.num > 0 && stream_->avg_frame_rate.den > 0)
            frameInterval_ = av_q2d(av_inv_q(stream_->avg_frame_rate));
        turns_ = quarterTurns(stream_);
    }

    bool openDecoder() {
        if (codec_) return true;
        if (!stream_ || decoderFailed_) return false;
        decoderFailed_ = true;
        const AVCodec* decoder = avcodec_find_decoder(stream_->codecpar->codec_id);
        if (!decoder) return false;
        CodecPtr ctx(avcodec_alloc_context3(decoder));
        if (!ctx || avcodec_parameters_to_context(ctx.get(), stream_->codecpar) < 0) return false;
        // Decoded on the caller's thread: a run already decodes several shots at once, and
        // decoder threads started for every clip would each take an allocator arena of their
        // own, so memory would climb with every clip of a long run.
        ctx->thread_count = 1;
        ctx->pkt_timebase = stream_->time_base;
        if (avcodec_open2(ctx.get(), decoder, nullptr) < 0) return false;
        packet_.reset(av_packet_alloc());
        if (!packet_) return false;
        codec_ = std::move(ctx);
        decoderFailed_ = false;
        return true;
    }

    // Whether decoding on from where the decoder stands reaches the window [lo, hi] no later
    // than seeking to the keyframe before `hi` would.
    bool keepDecoding(double lo, double hi) {
        if (!positioned_ || ended_ || !last_) return false;
        const double at = last_->time;
        if (at > hi) return false;
        if (at >= lo) return true;
        const std::int64_t ts = toStreamTime(hi);
        if (const AVIndexEntry* key = avformat_index_get_entry_from_timestamp(stream_, ts, AVSEEK_FLAG_BACKWARD))
            return at >= (key->timestamp * timeBase_ - origin_);
        return lo - at < 1.0;  // no index: go on over short gaps only
    }

    // Positions the reader at the keyframe at or before `time`.
    bool seekBefore(double time) {
        std::int64_t ts = toStreamTime(time);
        if (av_seek_frame(format_.get(), stream_->index, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
            av_seek_frame(format_.get(), stream_->index, toStreamTime(0), AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        avcodec_flush_buffers(codec_.get());
        positioned_ = true;
        ended_ = false;
        draining_ = false;
        pending_.reset();
        last_.reset();
        return true;
    }

    std::int64_t toStreamTime(double seconds) const {
        double ts = (seconds + origin_) / timeBase_;
        ts = std::clamp(ts, -9.0e18, 9.0e18);
        return static_cast<std::int64_t>(std::floor(ts));
    }

    // The next decoded frame in presentation order, or nothing at the end of the stream.
    std::optional<Decoded> nextFrame() {
        if (pending_) {
            std::optional<Decoded> d = std::move(pending_);
            pending_.reset();
            return d;
        }
        if (ended_) return std::nullopt;
        FramePtr frame(av_frame_alloc());
        if (!frame) return std::nullopt;
        constexpr int maxFailures = 256;
        int failures = 0;
        for (;;) {
            int r = avcodec_receive_frame(codec_.get(), frame.get());
            if (r == 0) {
                std::int64_t pts = frame->best_effort_timestamp;
                if (pts == AV_NOPTS_VALUE) pts = frame->pts;
                if (pts == AV_NOPTS_VALUE) {
                    av_frame_unref(frame.get());
                    continue;
                }
                Decoded d;
                d.time = static_cast<double>(pts) * timeBase_ - origin_;
                d.shownFor = frame->pkt_duration > 0 ? frame->pkt_duration * timeBase_ : frameInterval_;
                d.frame = std::move(frame);
                return d;
            }
            if (r == AVERROR(EAGAIN) && !draining_) {
                feedPacket();
                continue;
            }
            // A frame the decoder could not make is skipped; the end, or an endless run of
            // failures, ends the stream.
            if (r == AVERROR_EOF || r == AVERROR(EAGAIN) || ++failures > maxFailures) {
                ended_ = true;
                return std::nullopt;
            }
        }
    }

    // Sends the next packet of the video stream to the decoder, or starts draining it at the
    // end of the file. Packets the decoder refuses are dropped.
    void feedPacket() {
        for (;;) {
            if (av_read_frame(format_.get(), packet_.get()) < 0) {
                avcodec_send_packet(codec_.get(), nullptr);
                draining_ = true;
                return;
            }
            const bool ours = packet_->stream_index == stream_->index;
            if (ours) avcodec_send_packet(codec_.get(), packet_.get());
            av_packet_unref(packet_.get());
            if (ours) return;
        }
    }

    std::optional<Image> toImage(const Decoded& d, std::int64_t maxDimension) {
        const AVFrame* f = d.frame.get();
        const int w = f->width, h = f->height;
        if (w <= 0 || h <= 0) return std::nullopt;

        // Displayed size: the pixel aspect ratio applied to the width (ignored when absurd).
        double shownW = w;
        AVRational sar = f->sample_aspect_ratio;
        if (sar.num <= 0 || sar.den <= 0) sar = stream_->codecpar->sample_aspect_ratio;
        if (sar.num > 0 && sar.den > 0) {
            const double ratio = av_q2d(sar);
            if (ratio >= 0.125 && ratio <= 8.0) shownW = w * ratio;
        }
        const bool swap = turns_ % 2 == 1;
        const double uprightW = swap ? h : shownW;
        const double uprightH = swap ? shownW : h;
        double scale = 1.0;
        if (maxDimension > 0)
            scale = std::min(1.0, static_cast<double>(maxDimension) / std::max(uprightW, uprightH));
        const int outW = std::max(1, static_cast<int>(std::lround(uprightW * scale)));
        const int outH = std::max(1, static_cast<int>(std::lround(uprightH * scale)));
        const int scaledW = swap ? outH : outW;  // size before turning
        const int scaledH = swap ? outW : outH;

        SwsContext* sws = sws_getCachedContext(sws_.release(), w, h, static_cast<AVPixelFormat>(f->format),
                                               scaledW, scaledH, AV_PIX_FMT_RGB24, SWS_BICUBIC,
                                               nullptr, nullptr, nullptr);
        sws_.reset(sws);
        if (!sws) return std::nullopt;
        const int srcRange = (f->color_range == AVCOL_RANGE_JPEG || isFullRangeFormat(f->format)) ? 1 : 0;
        sws_setColorspaceDetails(sws, sws_getCoefficients(swsColorspace(f->colorspace)), srcRange,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);

        const int stride = FFALIGN(scaledW * 3, 64);
        std::unique_ptr<std::uint8_t, AvFreer> buffer(
            static_cast<std::uint8_t*>(av_malloc(static_cast<std::size_t>(stride) * scaledH + 64)));
        if (!buffer) return std::nullopt;
        std::uint8_t* dst[4] = {buffer.get(), nullptr, nullptr, nullptr};
        int dstStride[4] = {stride, 0, 0, 0};
        if (sws_scale(sws, f->data, f->linesize, 0, h, dst, dstStride) != scaledH) return std::nullopt;
        return rotated(buffer.get(), stride, scaledW, scaledH, turns_);
    }

    FormatPtr format_;
    AVStream* stream_ = nullptr;
    CodecPtr codec_;
    PacketPtr packet_;
    SwsPtr sws_;
    bool decoderFailed_ = false;
    double timeBase_ = 0;
    double origin_ = 0;
    double frameInterval_ = 0;
    int turns_ = 0;

    bool positioned_ = false;  // a seek has placed the reader; decoding may go on from there
    bool ended_ = false;       // the decoder has given its last frame since the last seek
    bool draining_ = false;
    std::optional<Decoded> pending_;  // decoded but not yet handed out
    std::optional<Decoded> last_;     // the last frame handed out
};

}  // namespace

std::unique_ptr<VideoAsset> openFFmpegVideoAsset(const std::filesystem::path& path) {
    silenceFFmpeg();
    // Only regular files: opening a FIFO or a device could block for ever. FFmpeg opens the
    // regular file held open here by a name of its own, before it is let go.
    const UniqueFd held = RegularFile::open(path);
    if (!held.valid()) return nullptr;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, RegularFile::nameOf(held.get()).c_str(), nullptr, nullptr) < 0) return nullptr;
    FormatPtr format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return nullptr;
    return std::make_unique<FFmpegVideoAsset>(std::move(format));
}

}  // namespace talonby
