// tubes-video.so: GIF, WebM and MP4 through libavformat and libavcodec. The
// program loads it only to write one of these (see video.hpp).
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "pc/machine.hpp"
#include "record/colour_map.hpp"
#include "record/cores.hpp"
#include "record/video.hpp"

namespace record::video {

namespace {

// One frame of the emulated display lasts 800 dots x 449 lines of the 25.175 MHz
// dot clock: 359200/25175000 s. MP4 takes this time base as it stands; WebM keeps
// timestamps in milliseconds, so there the muxer puts each frame's start on the
// nearest millisecond.
constexpr int64_t PERIOD_NUM = int64_t{pc::DOTS_PER_LINE} * pc::LINES_PER_FRAME;
constexpr int64_t PERIOD_DEN = 25'175'000;
constexpr AVRational FRAME_PERIOD = {int(PERIOD_NUM), int(PERIOD_DEN)};

// GIF delays are whole centiseconds, and players (browsers, libavformat's own
// demuxer) show any delay under 2 cs as 10 cs. A frame lasts 1.4268 cs, so the
// GIF shows every second frame, each from the centisecond nearest the moment
// the display showed it: delays of 3 cs and now and then 2, whose running sum
// keeps within half a centisecond of the display's own time.
constexpr int GIF_STEP = 2;
constexpr int GIF_MIN_DELAY = 2;
int64_t centiseconds_at(uint64_t frames) {
    return (static_cast<int64_t>(frames) * PERIOD_NUM * 100 * 2 + PERIOD_DEN) / (2 * PERIOD_DEN);
}

// 320 x 200 fills a 4:3 screen: each pixel is 5/6 as wide as it is tall.
constexpr AVRational PIXEL_ASPECT = {5, 6};

std::string describe(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// libav's own lines ("[libx264 @ 0x55d0...] ...") are not the program's: they
// reach stderr only when asked for. The last error line is kept, since some
// wrappers report a failed allocation as "Invalid argument" and say what
// happened only there (libvpx: "Memory allocation error").
std::mutex log_mutex;
std::string last_error_line;
std::atomic<bool> log_shown{false};

extern "C" void log_line(void* context, int level, const char* format, va_list arguments) {
    if (level <= AV_LOG_ERROR) {
        char line[1024];
        int prefix = 1;
        va_list copy;
        va_copy(copy, arguments);
        av_log_format_line2(context, level, format, copy, line, sizeof line, &prefix);
        va_end(copy);
        std::lock_guard lock(log_mutex);
        last_error_line = line;
    }
    if (log_shown)
        av_log_default_callback(context, level, format, arguments);
}

bool memory_ran_out(int result) {
    std::lock_guard lock(log_mutex);
    const bool said = last_error_line.find("emory") != std::string::npos ||
                      last_error_line.find("alloc") != std::string::npos;
    last_error_line.clear();
    return result == AVERROR(ENOMEM) || said;
}

void check(int result, const char* what) {
    if (result < 0 && memory_ran_out(result))
        throw std::runtime_error(std::string(what) + ": out of memory");
    if (result < 0)
        throw std::runtime_error(std::string(what) + ": " + describe(result));
}

template <typename T>
T* check_allocated(T* p) {
    if (!p)
        throw std::runtime_error("out of memory");
    return p;
}

bool supports(const AVCodec* codec, AVPixelFormat pixels) {
    for (const AVPixelFormat* p = codec->pix_fmts; p && *p != AV_PIX_FMT_NONE; ++p)
        if (*p == pixels)
            return true;
    return false;
}

// VP9's lossless mode codes each 4x4 block, one frame after another, and its
// row threads only slowed it on a picture 320 pixels wide (2000 frames: 4.3 s
// on 8 threads, 3.1 s on one). So a WebM is encoded in runs of SEGMENT_FRAMES
// frames, each begun with a key frame by an encoder of its own on a thread of
// its own, and the runs' packets are written in order. Every run's encoder is single-threaded and sees the same
// frames on every run of the program, so the file's bytes are the same too.
// A key frame every 0.91 s: a minute's file is 5% larger than one encoder makes.
constexpr uint64_t SEGMENT_FRAMES = 64;
// What one VP9 encoder holds besides the frames waiting for it: its twelve
// reference and working pictures at 3 bytes a pixel with their borders, its
// tokens and block data, 100 to 130 bytes a pixel (measured with no frames
// held back: 0.2 GB at 1920x1080, 1.1 GB at 3840x2160, 6 GB at 8192x8192).
// The runs in flight are as many as ENCODERS_MEMORY holds, at least one.
constexpr size_t VP9_ENCODER_BYTES_PER_PIXEL = 130;
constexpr size_t ENCODERS_MEMORY = size_t{4} << 30;
// What libx264 holds besides its threads' frames and its look-ahead: the
// reference frames and B-frames of the medium preset, and the one being built.
constexpr size_t X264_OTHER_FRAMES = 6;

class Segment {
public:
    Segment(AVCodecContext* encoder, FrameBudget& budget, size_t frame_bytes)
        : encoder_(encoder), budget_(budget), frame_bytes_(frame_bytes), thread_([this] { work(); }) {}
    ~Segment() {
        close();
        if (thread_.joinable())
            thread_.join();
        for (AVFrame* frame : frames_) {
            av_frame_free(&frame);
            budget_.give(frame_bytes_);
        }
        for (AVPacket* packet : packets_)
            av_packet_free(&packet);
        avcodec_free_context(&encoder_);
    }

    // Takes the frame, once the budget has room for it: while the encoders
    // are behind, the emulation waits.
    void add(AVFrame* frame) {
        budget_.take(frame_bytes_);
        {
            std::lock_guard lock(mutex_);
            frames_.push_back(frame);
        }
        wake_.notify_one();
    }
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        wake_.notify_one();
    }
    // Waits for the run to be encoded; its packets, in order. Throws what the
    // encoder threw.
    const std::vector<AVPacket*>& packets() {
        close();
        thread_.join();
        if (error_)
            std::rethrow_exception(error_);
        return packets_;
    }
    const AVCodecContext* encoder() const { return encoder_; }

private:
    void work() {
        try {
            for (;;) {
                AVFrame* frame = nullptr;
                {
                    std::unique_lock lock(mutex_);
                    wake_.wait(lock, [this] { return closed_ || !frames_.empty(); });
                    if (!frames_.empty()) {
                        frame = frames_.front();
                        frames_.pop_front();
                    }
                }
                const int sent = avcodec_send_frame(encoder_, frame);
                if (frame) {
                    av_frame_free(&frame);
                    budget_.give(frame_bytes_);
                }
                check(sent, "encoding");
                for (;;) {
                    AVPacket* packet = check_allocated(av_packet_alloc());
                    const int result = avcodec_receive_packet(encoder_, packet);
                    if (result < 0)
                        av_packet_free(&packet);
                    if (result == AVERROR_EOF)
                        return;
                    if (result == AVERROR(EAGAIN))
                        break;
                    check(result, "encoding");
                    packets_.push_back(packet);
                }
            }
        } catch (...) {
            error_ = std::current_exception();
            // Frames still come until the run is closed: each is let go, so
            // that the budget they hold is free again.
            std::unique_lock lock(mutex_);
            for (;;) {
                for (AVFrame* frame : frames_) {
                    av_frame_free(&frame);
                    budget_.give(frame_bytes_);
                }
                frames_.clear();
                if (closed_)
                    return;
                wake_.wait(lock);
            }
        }
    }

    AVCodecContext* encoder_;
    FrameBudget& budget_;
    size_t frame_bytes_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<AVFrame*> frames_;
    bool closed_ = false;
    std::vector<AVPacket*> packets_;
    std::exception_ptr error_;
    std::thread thread_; // last: starts once the rest is made
};

class LibavEncoder final : public Encoder {
public:
    explicit LibavEncoder(const Settings& settings);
    ~LibavEncoder() override;
    bool add(const uint32_t* pixels) override;
    std::vector<uint32_t> colours() const override { return colours_.colours(); }
    void finish() override;

private:
    AVCodecContext* open_codec() const;
    void write(AVPacket* packet, const AVCodecContext* from);
    void encode(const AVFrame* frame); // nothing: the end
    void write_oldest_segment();
    bool fill_palette_frame(const uint32_t* pixels);
    void fill_planar_rgb(const uint32_t* pixels);
    // A frame as the encoder takes it: planar RGB or YUV 4:4:4, 3 bytes a pixel.
    size_t frame_bytes() const { return 3 * static_cast<size_t>(settings_.width) * settings_.height; }

    Settings settings_;
    AVFormatContext* muxer_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    uint64_t added_ = 0;
    ColourMap colours_{256};
    size_t first_colours_ = 0; // in the first frame's palette
    bool header_written_ = false;
    bool finished_ = false; // the trailer written, or tried
    std::vector<uint8_t> indices_;
    const AVCodec* codec_ = nullptr;
    AVPixelFormat pixels_ = AV_PIX_FMT_NONE;
    AVRational time_base_{};
    std::deque<std::unique_ptr<Segment>> segments_; // WebM: the runs not yet written, oldest first
    size_t most_segments_ = 1;
    FrameBudget own_budget_;
};

LibavEncoder::LibavEncoder(const Settings& settings) : settings_(settings) {
    log_shown = settings.verbose; // --verbose or TUBES_VERBOSE, as the command line read them
    av_log_set_level(log_shown ? AV_LOG_INFO : AV_LOG_ERROR);
    av_log_set_callback(log_line);
    if (!settings_.budget)
        settings_.budget = &own_budget_;

    const char* muxer_name = "webm";
    const char* encoder_name = "libvpx-vp9";
    pixels_ = AV_PIX_FMT_GBRP;
    time_base_ = FRAME_PERIOD;
    switch (settings.format) {
    case Format::gif:
        muxer_name = encoder_name = "gif";
        pixels_ = AV_PIX_FMT_PAL8;
        time_base_ = {1, 100};
        break;
    case Format::webm:
        // Planar RGB keeps VP9's lossless mode lossless end to end; YUV 4:4:4
        // would round each grey on the way in.
        break;
    case Format::mp4:
        muxer_name = "mp4";
        encoder_name = "libx264";
        pixels_ = AV_PIX_FMT_YUV420P;
        break;
    }
    codec_ = avcodec_find_encoder_by_name(encoder_name);
    if (!codec_)
        throw std::runtime_error(std::string("this libavcodec has no ") + encoder_name + " encoder");
    if (settings.format == Format::webm && !supports(codec_, pixels_))
        pixels_ = AV_PIX_FMT_YUV444P;

    check(avformat_alloc_output_context2(&muxer_, nullptr, muxer_name, nullptr), "setting up the muxer");
    // No random segment id or library version in the file: the same recording
    // gives the same bytes.
    muxer_->flags |= AVFMT_FLAG_BITEXACT;
    stream_ = check_allocated(avformat_new_stream(muxer_, nullptr));
    encoder_ = open_codec();
    check(avcodec_parameters_from_context(stream_->codecpar, encoder_), "setting up the stream");
    stream_->time_base = encoder_->time_base;
    stream_->avg_frame_rate = encoder_->framerate;
    stream_->sample_aspect_ratio = encoder_->sample_aspect_ratio;
    if (settings.format == Format::webm) {
        // Runs in flight: twice the cores, so that while the oldest is awaited
        // the others keep every core busy; fewer when their frames are large.
        const size_t encoder_bytes = VP9_ENCODER_BYTES_PER_PIXEL * static_cast<size_t>(settings.width) *
                                     settings.height;
        most_segments_ = std::clamp<size_t>(ENCODERS_MEMORY / encoder_bytes, 1, 2 * usable_cores());
        segments_.push_back(std::make_unique<Segment>(encoder_, *settings_.budget, frame_bytes()));
        encoder_ = nullptr; // the segment owns it
    }

    // "file:" makes libavformat take the rest as a plain path, whatever it
    // contains; the muxer may reopen it by this name (MP4's faststart pass).
    // A stream goes to its descriptor through "pipe:", which cannot seek.
    const std::string url = settings.path ? std::string("file:") + settings.path
                                          : "pipe:" + std::to_string(settings.fd);
    muxer_->url = check_allocated(av_strdup(url.c_str()));
    check(avio_open(&muxer_->pb, muxer_->url, AVIO_FLAG_WRITE), "opening");

    AVDictionary* muxer_options = nullptr;
    if (settings.format == Format::gif) {
        // The last frame lasts until the recording's end, but never under 2 cs.
        const uint64_t last = (settings.frames - 1) / GIF_STEP * GIF_STEP;
        const int64_t delay = std::max<int64_t>(GIF_MIN_DELAY,
                                                centiseconds_at(settings.frames) - centiseconds_at(last));
        av_dict_set_int(&muxer_options, "final_delay", delay, 0);
    }
    if (settings.format == Format::mp4)
        av_dict_set(&muxer_options, "movflags", "+faststart", 0);
    const int header = avformat_write_header(muxer_, &muxer_options);
    av_dict_free(&muxer_options);
    check(header, "writing the header");
    header_written_ = true;

    picture_ = check_allocated(av_frame_alloc());
    packet_ = check_allocated(av_packet_alloc());
    picture_->format = pixels_;
    picture_->width = settings.width;
    picture_->height = settings.height;
    check(av_frame_get_buffer(picture_, 0), "allocating a picture");
    if (pixels_ == AV_PIX_FMT_YUV420P || pixels_ == AV_PIX_FMT_YUV444P) {
        scaler_ = check_allocated(sws_getContext(settings.width, settings.height, AV_PIX_FMT_0RGB32, settings.width,
                                                 settings.height, pixels_, SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT,
                                                 nullptr, nullptr, nullptr));
    }
    indices_.resize(static_cast<size_t>(settings.width) * settings.height);
    std::vector<uint8_t> seeded(settings.palette_size);
    colours_.map(settings.palette, settings.palette_size, seeded.data());
}

AVCodecContext* LibavEncoder::open_codec() const {
    AVCodecContext* encoder = check_allocated(avcodec_alloc_context3(codec_));
    AVCodecContext& e = *encoder;
    e.width = settings_.width;
    e.height = settings_.height;
    e.pix_fmt = pixels_;
    e.time_base = time_base_;
    e.framerate = av_inv_q(FRAME_PERIOD);
    if (settings_.format != Format::gif)
        e.sample_aspect_ratio = settings_.square_pixels ? AVRational{1, 1} : PIXEL_ASPECT;
    if (pixels_ == AV_PIX_FMT_GBRP)
        e.colorspace = AVCOL_SPC_RGB;
    if (pixels_ == AV_PIX_FMT_YUV420P || pixels_ == AV_PIX_FMT_YUV444P) {
        // swscale's default: BT.601 coefficients, studio range.
        e.colorspace = AVCOL_SPC_SMPTE170M;
        e.color_primaries = AVCOL_PRI_SMPTE170M;
        e.color_trc = AVCOL_TRC_SMPTE170M;
        e.color_range = AVCOL_RANGE_MPEG;
    }
    if (muxer_->oformat->flags & AVFMT_GLOBALHEADER)
        e.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* codec_options = nullptr;
    if (settings_.format == Format::webm) {
        // Lossless whatever the speed: the real-time settings change only how
        // hard the encoder searches. Speed 6 of 8: 8 is 5% quicker and makes
        // the file 29% larger.
        e.thread_count = 1;
        av_dict_set(&codec_options, "lossless", "1", 0);
        av_dict_set(&codec_options, "deadline", "realtime", 0);
        av_dict_set(&codec_options, "cpu-used", "6", 0);
        // No frames held back to look ahead (libvpx's default is 25): a real-time
        // encoder gains nothing by them, and each is a picture at 3 bytes a
        // pixel.
        av_dict_set(&codec_options, "lag-in-frames", "0", 0);
    } else if (settings_.format == Format::mp4) {
        // Visually transparent for these flat greys, and playable everywhere;
        // lossless H.264 needs a profile few players have.
        av_dict_set(&codec_options, "crf", "16", 0);
        av_dict_set(&codec_options, "preset", "medium", 0);
        // libx264 holds a frame for each of its threads and each frame of its
        // look-ahead, about 2 bytes a pixel each (the picture in 4:2:0, its
        // quarter-size copy, the motion search's planes): at 8192x8192 its
        // defaults (1.5 threads a core, 40 frames ahead) took 23 GB. Both
        // shrink with the frame to keep within the budget; at 1920x1080 and
        // below nothing changes.
        const size_t x264_frame = 2 * static_cast<size_t>(settings_.width) * settings_.height;
        const size_t held = std::max<size_t>(settings_.budget->total() / x264_frame, 8);
        if (held < 3 * size_t{usable_cores()} / 2 + 40 + X264_OTHER_FRAMES) {
            const size_t threads = std::clamp<size_t>((held - X264_OTHER_FRAMES) / 3, 1, usable_cores());
            const size_t ahead = std::min<size_t>(held - X264_OTHER_FRAMES - threads, 40);
            e.thread_count = static_cast<int>(threads);
            av_dict_set_int(&codec_options, "rc-lookahead", static_cast<int64_t>(ahead), 0);
        }
    }
    const int opened = avcodec_open2(encoder, codec_, &codec_options);
    av_dict_free(&codec_options);
    if (opened < 0) {
        avcodec_free_context(&encoder);
        check(opened, "opening the encoder");
    }
    return encoder;
}

LibavEncoder::~LibavEncoder() {
    // A recording given up (an error, or a GIF starting again) still ends its
    // file, which is deleted, so that muxers free what they hold (the GIF
    // muxer keeps a packet until its trailer).
    if (header_written_ && !finished_)
        av_write_trailer(muxer_);
    if (muxer_ && muxer_->pb)
        avio_closep(&muxer_->pb);
    avformat_free_context(muxer_);
    avcodec_free_context(&encoder_);
    av_frame_free(&picture_);
    av_packet_free(&packet_);
    sws_freeContext(scaler_);
}

void LibavEncoder::write(AVPacket* packet, const AVCodecContext* from) {
    packet->stream_index = stream_->index;
    av_packet_rescale_ts(packet, from->time_base, stream_->time_base);
    check(av_interleaved_write_frame(muxer_, packet), "writing");
}

void LibavEncoder::encode(const AVFrame* frame) {
    check(avcodec_send_frame(encoder_, frame), "encoding");
    for (;;) {
        const int result = avcodec_receive_packet(encoder_, packet_);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return;
        check(result, "encoding");
        write(packet_, encoder_);
    }
}

void LibavEncoder::write_oldest_segment() {
    const std::unique_ptr<Segment> oldest = std::move(segments_.front());
    segments_.pop_front();
    for (AVPacket* packet : oldest->packets())
        write(packet, oldest->encoder());
}

bool LibavEncoder::fill_palette_frame(const uint32_t* pixels) {
    // Each colour keeps the index it first had, and a pixel's index is a table
    // look-up. libavcodec writes the first frame's palette as the GIF's own and
    // gives later frames with the same palette only the rectangle that changed,
    // so every frame must bring its colours in the first; beyond 256 colours
    // (the effect has 9, a larger size's blends rarely 256) frames fall back to
    // 3-3-2, each with its own palette.
    AVFrame& p = *picture_;
    auto* palette = reinterpret_cast<uint32_t*>(p.data[1]);
    const int width = settings_.width;
    const size_t count = static_cast<size_t>(width) * settings_.height;
    if (colours_.map(pixels, count, indices_.data())) {
        const std::vector<uint32_t>& colours = colours_.colours();
        if (added_ == 1)
            first_colours_ = colours.size();
        else if (colours.size() > first_colours_ && first_colours_ < 256)
            return false;
        for (size_t i = 0; i < 256; ++i)
            palette[i] = 0xFF000000u | (i < colours.size() ? colours[i] : 0);
    } else {
        for (uint32_t i = 0; i < 256; ++i)
            palette[i] = 0xFF000000u | ((i >> 5) * 255 / 7) << 16 | ((i >> 2 & 7) * 255 / 7) << 8 | (i & 3) * 255 / 3;
        for (size_t i = 0; i < count; ++i) {
            const uint32_t rgb = pixels[i];
            indices_[i] = uint8_t((rgb >> 16 & 0xE0) | (rgb >> 11 & 0x1C) | (rgb >> 6 & 0x03));
        }
    }
    for (int y = 0; y < settings_.height; ++y)
        std::copy_n(&indices_[static_cast<size_t>(y) * width], width,
                    p.data[0] + static_cast<ptrdiff_t>(y) * p.linesize[0]);
    return true;
}

void LibavEncoder::fill_planar_rgb(const uint32_t* pixels) {
    AVFrame& p = *picture_;
    for (int y = 0; y < settings_.height; ++y) {
        const uint32_t* in = pixels + static_cast<size_t>(y) * settings_.width;
        uint8_t* g = p.data[0] + static_cast<ptrdiff_t>(y) * p.linesize[0];
        uint8_t* b = p.data[1] + static_cast<ptrdiff_t>(y) * p.linesize[1];
        uint8_t* r = p.data[2] + static_cast<ptrdiff_t>(y) * p.linesize[2];
        for (int x = 0; x < settings_.width; ++x) {
            g[x] = static_cast<uint8_t>(in[x] >> 8);
            b[x] = static_cast<uint8_t>(in[x]);
            r[x] = static_cast<uint8_t>(in[x] >> 16);
        }
    }
}

bool LibavEncoder::add(const uint32_t* pixels) {
    const uint64_t index = added_++;
    if (settings_.format == Format::gif && index % GIF_STEP != 0)
        return true;
    AVFrame& p = *picture_;
    if (settings_.format == Format::webm) {
        if (index > 0 && index % SEGMENT_FRAMES == 0) {
            segments_.back()->close();
            if (segments_.size() == most_segments_)
                write_oldest_segment();
            segments_.push_back(std::make_unique<Segment>(open_codec(), *settings_.budget, frame_bytes()));
        }
        // A picture of its own, handed to the run's thread.
        av_frame_unref(picture_);
        p.format = pixels_;
        p.width = settings_.width;
        p.height = settings_.height;
        check(av_frame_get_buffer(picture_, 0), "allocating a picture");
        if (pixels_ == AV_PIX_FMT_GBRP) {
            fill_planar_rgb(pixels);
        } else {
            const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(pixels)};
            const int stride[1] = {settings_.width * 4};
            sws_scale(scaler_, source, stride, 0, settings_.height, p.data, p.linesize);
        }
        p.pts = static_cast<int64_t>(index);
        segments_.back()->add(check_allocated(av_frame_clone(picture_)));
        return true;
    }
    check(av_frame_make_writable(picture_), "allocating a picture");
    if (p.format == AV_PIX_FMT_PAL8) {
        if (!fill_palette_frame(pixels))
            return false;
    } else {
        const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(pixels)};
        const int stride[1] = {settings_.width * 4};
        sws_scale(scaler_, source, stride, 0, settings_.height, p.data, p.linesize);
    }
    p.pts = settings_.format == Format::gif ? centiseconds_at(index) : static_cast<int64_t>(index);
    encode(picture_);
    return true;
}

void LibavEncoder::finish() {
    if (settings_.format == Format::webm) {
        while (!segments_.empty())
            write_oldest_segment();
    } else {
        encode(nullptr);
    }
    finished_ = true;
    check(av_write_trailer(muxer_), "finishing");
    check(avio_closep(&muxer_->pb), "closing");
}

} // namespace

} // namespace record::video

extern "C" __attribute__((visibility("default"))) record::video::Encoder*
tubes_video_open_3(const record::video::Settings& settings) {
    return new record::video::LibavEncoder(settings);
}
