// APNG, GIF, WebM and MP4 through libavformat and libavcodec.
#include "record/animation.hpp"

#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "run/png.hpp"

namespace record {

namespace {

constexpr int WIDTH = pc::FRAME_WIDTH;
constexpr int HEIGHT = pc::FRAME_HEIGHT;

// One frame of the emulated display lasts 800 dots x 449 lines of the 25.175 MHz
// dot clock: 359200/25175000 s. MP4 takes this time base as it stands; WebM keeps
// timestamps in milliseconds, so there the muxer puts each frame's start on the
// nearest millisecond.
constexpr AVRational FRAME_PERIOD = {pc::DOTS_PER_LINE * pc::LINES_PER_FRAME, 25'175'000};

// GIF delays are whole centiseconds, and players (browsers, libavformat's own
// demuxer) show any delay under 2 cs as 10 cs, so delays of 1 and 2 cs averaging
// 1.4268 would play at a crawl. Every frame is kept and shown 2 cs: the figure
// moves at 50 frames a second, 71% of the display's speed.
constexpr AVRational GIF_FRAME_PERIOD = {2, 100};

// An APNG frame's delay is a 16-bit numerator over a 16-bit denominator of
// seconds. 359200/25175000 reduces to 1796/125875, too big; the closest fraction
// that fits is 533/37356, 1.5 parts in 10^8 long (54 us an hour).
struct Fraction {
    int64_t num;
    int64_t den;
};

constexpr Fraction closest_16_bit_fraction(int64_t num, int64_t den) {
    Fraction best{0, 1};
    int64_t best_error = den; // |best - num/den| = best_error / (best.den * den)
    for (int64_t d = 1; d <= 0xFFFF; ++d) {
        const int64_t n = (2 * num * d + den) / (2 * den);
        if (n < 1 || n > 0xFFFF)
            continue;
        const int64_t error = n * den > num * d ? n * den - num * d : num * d - n * den;
        if (error * best.den < best_error * d) {
            best = {n, d};
            best_error = error;
        }
    }
    return best;
}

constexpr Fraction APNG_DELAY = closest_16_bit_fraction(FRAME_PERIOD.num, FRAME_PERIOD.den);
static_assert(APNG_DELAY.num == 533 && APNG_DELAY.den == 37356);

// 320 x 200 fills a 4:3 screen: each pixel is 5/6 as wide as it is tall.
constexpr AVRational PIXEL_ASPECT = {5, 6};

struct Setup {
    const char* muxer;
    const char* encoder;
    AVPixelFormat pixels;
    AVRational time_base;
};

Setup setup_for(AnimationFormat format) {
    switch (format) {
    case AnimationFormat::apng: return {"apng", "apng", AV_PIX_FMT_RGB24, {int(APNG_DELAY.num), int(APNG_DELAY.den)}};
    case AnimationFormat::gif: return {"gif", "gif", AV_PIX_FMT_PAL8, GIF_FRAME_PERIOD};
    // Planar RGB keeps VP9's lossless mode lossless end to end; YUV 4:4:4 would
    // round each grey on the way in.
    case AnimationFormat::webm: return {"webm", "libvpx-vp9", AV_PIX_FMT_GBRP, FRAME_PERIOD};
    case AnimationFormat::mp4: return {"mp4", "libx264", AV_PIX_FMT_YUV420P, FRAME_PERIOD};
    }
    std::abort();
}

std::string describe(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

bool supports(const AVCodec* codec, AVPixelFormat pixels) {
    for (const AVPixelFormat* p = codec->pix_fmts; p && *p != AV_PIX_FMT_NONE; ++p)
        if (*p == pixels)
            return true;
    return false;
}

uint8_t channel(uint32_t rgb, int shift) { return static_cast<uint8_t>(rgb >> shift); }

} // namespace

struct AnimationWriter::State {
    std::string path; // the destination, for messages
    AVFormatContext* muxer = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVFrame* picture = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    int64_t next_pts = 0;
    int width = WIDTH;
    int height = HEIGHT;
    // Pictures other than the display's (the inspector's) share one palette: the
    // first picture's colours, exact, and a 5x5x5 colour cube in the slots left,
    // to which later colours go by the nearest. The GIF encoder stores only what
    // changed between pictures with the same palette.
    bool stable_palette = false;
    std::unordered_map<uint32_t, uint8_t> indices;
    std::vector<uint32_t> colours;

    ~State() {
        if (muxer && muxer->pb)
            avio_closep(&muxer->pb);
        avformat_free_context(muxer);
        avcodec_free_context(&encoder);
        av_frame_free(&picture);
        av_packet_free(&packet);
        sws_freeContext(scaler);
    }

    void check(int result, const char* what) const {
        if (result < 0)
            throw run::IoError(path, std::string(what) + ": " + describe(result));
    }

    void check_allocated(const void* p) const {
        if (!p)
            throw run::IoError(path, "out of memory");
    }

    // The palette entry of rgb: its own, or the closest, remembered.
    uint8_t nearest(uint32_t rgb) {
        if (const auto known = indices.find(rgb); known != indices.end())
            return known->second;
        int best = 0;
        int best_distance = 1 << 30;
        for (size_t i = 0; i < colours.size(); ++i) {
            const int dr = int(rgb >> 16 & 0xFF) - int(colours[i] >> 16 & 0xFF);
            const int dg = int(rgb >> 8 & 0xFF) - int(colours[i] >> 8 & 0xFF);
            const int db = int(rgb & 0xFF) - int(colours[i] & 0xFF);
            const int distance = dr * dr + dg * dg + db * db;
            if (distance < best_distance) {
                best = static_cast<int>(i);
                best_distance = distance;
            }
        }
        indices.emplace(rgb, static_cast<uint8_t>(best));
        return static_cast<uint8_t>(best);
    }

    // Feeds one picture (nothing: the end) to the encoder and muxes what comes out.
    void encode(const AVFrame* frame) {
        check(avcodec_send_frame(encoder, frame), "encoding");
        for (;;) {
            const int result = avcodec_receive_packet(encoder, packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return;
            check(result, "encoding");
            packet->stream_index = stream->index;
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            check(av_interleaved_write_frame(muxer, packet), "writing");
        }
    }
};

AnimationWriter::AnimationWriter(run::PendingFile& file, AnimationFormat format)
    : AnimationWriter(file, format, WIDTH, HEIGHT) {}

AnimationWriter::AnimationWriter(run::PendingFile& file, AnimationFormat format, int width, int height)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.width = width;
    s.height = height;
    s.stable_palette = width != WIDTH || height != HEIGHT;
    s.path = file.path();
    av_log_set_level(AV_LOG_ERROR); // no encoder banners; errors reach the message

    Setup setup = setup_for(format);
    const AVCodec* codec = avcodec_find_encoder_by_name(setup.encoder);
    if (!codec)
        throw run::IoError(s.path, std::string("this libavcodec has no ") + setup.encoder + " encoder");
    if (format == AnimationFormat::webm && !supports(codec, setup.pixels))
        setup.pixels = AV_PIX_FMT_YUV444P;

    s.check(avformat_alloc_output_context2(&s.muxer, nullptr, setup.muxer, nullptr), "setting up the muxer");
    s.stream = avformat_new_stream(s.muxer, nullptr);
    s.check_allocated(s.stream);
    s.encoder = avcodec_alloc_context3(codec);
    s.check_allocated(s.encoder);

    AVCodecContext& e = *s.encoder;
    e.width = s.width;
    e.height = s.height;
    e.pix_fmt = setup.pixels;
    e.time_base = setup.time_base;
    e.framerate = av_inv_q(setup.time_base);
    if ((format == AnimationFormat::webm || format == AnimationFormat::mp4) && s.width == WIDTH && s.height == HEIGHT)
        e.sample_aspect_ratio = PIXEL_ASPECT;
    if (setup.pixels == AV_PIX_FMT_GBRP)
        e.colorspace = AVCOL_SPC_RGB;
    if (setup.pixels == AV_PIX_FMT_YUV420P || setup.pixels == AV_PIX_FMT_YUV444P) {
        // swscale's default: BT.601 coefficients, studio range.
        e.colorspace = AVCOL_SPC_SMPTE170M;
        e.color_primaries = AVCOL_PRI_SMPTE170M;
        e.color_trc = AVCOL_TRC_SMPTE170M;
        e.color_range = AVCOL_RANGE_MPEG;
    }
    if (s.muxer->oformat->flags & AVFMT_GLOBALHEADER)
        e.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* codec_options = nullptr;
    if (format == AnimationFormat::webm) {
        // Lossless whatever the speed; the real-time settings encode 1000 frames
        // in under 2 s instead of 11, and the flat greys compress as well.
        av_dict_set(&codec_options, "lossless", "1", 0);
        av_dict_set(&codec_options, "deadline", "realtime", 0);
        av_dict_set(&codec_options, "cpu-used", "6", 0);
        av_dict_set(&codec_options, "row-mt", "1", 0);
    } else if (format == AnimationFormat::mp4) {
        // Visually transparent for these flat greys, and playable everywhere;
        // lossless H.264 needs a profile few players have.
        av_dict_set(&codec_options, "crf", "16", 0);
        av_dict_set(&codec_options, "preset", "medium", 0);
    }
    const int opened = avcodec_open2(s.encoder, codec, &codec_options);
    av_dict_free(&codec_options);
    s.check(opened, "opening the encoder");

    s.check(avcodec_parameters_from_context(s.stream->codecpar, s.encoder), "setting up the stream");
    s.stream->time_base = e.time_base;
    s.stream->avg_frame_rate = e.framerate;
    s.stream->sample_aspect_ratio = e.sample_aspect_ratio;

    // "file:" makes libavformat take the rest as a plain path, whatever it
    // contains; the muxer may reopen it by this name (MP4's faststart pass).
    // A stream goes to descriptor 1 through "pipe:", which cannot seek.
    const std::string url = file.streamed() ? "pipe:1" : "file:" + file.temp_path();
    s.muxer->url = av_strdup(url.c_str());
    s.check_allocated(s.muxer->url);
    s.check(avio_open(&s.muxer->pb, s.muxer->url, AVIO_FLAG_WRITE), "opening");

    AVDictionary* muxer_options = nullptr;
    if (format == AnimationFormat::apng)
        av_dict_set(&muxer_options, "plays", "0", 0); // loop forever, as GIFs do
    if (format == AnimationFormat::mp4)
        av_dict_set(&muxer_options, "movflags", "+faststart", 0);
    const int header = avformat_write_header(s.muxer, &muxer_options);
    av_dict_free(&muxer_options);
    s.check(header, "writing the header");

    s.picture = av_frame_alloc();
    s.packet = av_packet_alloc();
    s.check_allocated(s.picture);
    s.check_allocated(s.packet);
    s.picture->format = setup.pixels;
    s.picture->width = s.width;
    s.picture->height = s.height;
    s.check(av_frame_get_buffer(s.picture, 0), "allocating a picture");
    if (setup.pixels != AV_PIX_FMT_RGB24 && setup.pixels != AV_PIX_FMT_PAL8) {
        s.scaler = sws_getContext(s.width, s.height, AV_PIX_FMT_0RGB32, s.width, s.height, setup.pixels,
                                  SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
        s.check_allocated(s.scaler);
    }
}

AnimationWriter::~AnimationWriter() = default;

void AnimationWriter::add(const pc::Frame& frame) { add(frame.pixels.data()); }

void AnimationWriter::add(const uint32_t* pixels) {
    State& s = *state_;
    AVFrame& p = *s.picture;
    const int width = s.width;
    const int height = s.height;
    const size_t count = static_cast<size_t>(width) * height;
    s.check(av_frame_make_writable(s.picture), "allocating a picture");
    if (p.format == AV_PIX_FMT_RGB24) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t rgb = pixels[y * width + x];
                uint8_t* out = p.data[0] + y * p.linesize[0] + 3 * x;
                out[0] = channel(rgb, 16);
                out[1] = channel(rgb, 8);
                out[2] = channel(rgb, 0);
            }
    } else if (p.format == AV_PIX_FMT_PAL8) {
        // Each frame's own colours, exact; beyond 256 (never in the effect) a
        // 3-3-2 palette.
        std::vector<uint32_t> colours = s.stable_palette ? std::vector<uint32_t>{} : run::pixel_palette(pixels, count);
        if (s.stable_palette) {
            if (s.colours.empty()) {
                s.colours = run::pixel_palette(pixels, count);
                for (int i = 0; i < 125 && !s.colours.empty() && s.colours.size() < 256; ++i)
                    s.colours.push_back(uint32_t(i / 25 * 255 / 4) << 16 | uint32_t(i / 5 % 5 * 255 / 4) << 8 |
                                        uint32_t(i % 5 * 255 / 4));
                for (size_t i = 0; i < s.colours.size(); ++i)
                    s.indices.emplace(s.colours[i], static_cast<uint8_t>(i));
            }
            colours = s.colours;
        }
        auto* palette = reinterpret_cast<uint32_t*>(p.data[1]);
        for (int i = 0; i < 256; ++i) {
            const uint32_t rgb = !colours.empty() ? (i < int(colours.size()) ? colours[i] : 0)
                                                  : uint32_t((i >> 5) * 255 / 7) << 16 | uint32_t((i >> 2 & 7) * 255 / 7) << 8 |
                                                        uint32_t((i & 3) * 255 / 3);
            palette[i] = 0xFF000000u | rgb;
        }
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t rgb = pixels[y * width + x];
                p.data[0][y * p.linesize[0] + x] =
                    !colours.empty() ? (s.stable_palette ? s.nearest(rgb) : run::palette_index(colours, rgb))
                                     : uint8_t((rgb >> 16 & 0xE0) | (rgb >> 11 & 0x1C) | (rgb >> 6 & 0x03));
            }
    } else {
        const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(pixels)};
        const int stride[1] = {width * 4};
        sws_scale(s.scaler, source, stride, 0, height, p.data, p.linesize);
    }
    p.pts = s.next_pts++;
    s.encode(s.picture);
}

void AnimationWriter::finish() {
    State& s = *state_;
    s.encode(nullptr);
    s.check(av_write_trailer(s.muxer), "finishing");
    s.check(avio_closep(&s.muxer->pb), "closing");
}

} // namespace record
