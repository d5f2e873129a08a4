// What the host tests share.
#include "support/program.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include <png.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "control/effect.hpp"
#include "run/session.hpp"

// Runs programs and captures what they print, records reference frames from the emulated PC, and
// decodes the image and animation files that programs write. Pixels from the decoders are packed
// as 0x00RRGGBB, so pictures from different formats can be compared directly. APNG and GIF delays
// are read from the raw bytes, apart from the FFmpeg decoding, so they are the values stored in
// the file. Most failures to open or decode are thrown as std::runtime_error.
extern char** environ;

namespace test {

Run run_tubes(const std::vector<std::string>& args, const std::filesystem::path& cwd, bool stderr_terminal,
              unsigned short columns) {
    return run_program(TUBES_BINARY, args, cwd, stderr_terminal, columns);
}

// Both outputs are gathered while the program runs, and the call returns once both have been
// closed and the child is reaped. There is no time limit. The exit code follows the shell: 128
// plus the signal number for a killed program.
Run run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                const std::filesystem::path& cwd, bool stderr_terminal, unsigned short columns) {
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0)
        throw std::runtime_error("pipe");
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    // openpty fills in master and slave in the same places as a pipe's read and write ends, so the
    // code below treats both kinds alike. With columns 0 the terminal is given no size.
    if (stderr_terminal ? openpty(&err_pipe[0], &err_pipe[1], nullptr, nullptr, columns ? &size : nullptr) != 0
                        : pipe(err_pipe) != 0)
        throw std::runtime_error("pipe");

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0)
            env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{program.string()};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_strings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        close(out_pipe[0]);
        close(err_pipe[0]);
        if (chdir(cwd.c_str()) != 0)
            _exit(127);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The parent must let go of the write ends, or the reads below would never see the end of the
    // output.
    close(out_pipe[1]);
    close(err_pipe[1]);

    Run run;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open_pipes = 2;
    // Both outputs are drained in one loop: reading one to its end first could leave the child
    // blocked on the other once its buffer is full.
    while (open_pipes > 0) {
        // Interrupted by a signal: revents tells nothing new, so poll again.
        if (poll(fds, 2, -1) < 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP may come without POLLIN when the writer is gone, and the read is still
            // needed to find the end.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) { // a closed pseudo-terminal reads as EIO, a pipe as 0
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                // poll passes over a negative descriptor, so the other output can go on alone.
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

Reference reference_run(uint64_t count, pc::Timing timing) {
    Reference reference;
    pc::Machine machine(timing);
    machine.set_frame_hook([&](const pc::Frame& frame) {
        if (frame.number < 1 || frame.number > count)
            return;
        // Copied, together with the counters at the same index, so that the results outlive the
        // machine.
        reference.frames.emplace_back(frame.pixels.begin(), frame.pixels.end());
        reference.counters.push_back(machine.last_frame_counters());
        // The run does not stop at this very frame; the check at the top drops what still comes
        // after it.
        if (frame.number == count)
            machine.deliver_scan_code(SPACE_SCAN_CODE);
    });
    run::run_to_exit(machine);
    return reference;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Png decode_png(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw std::runtime_error("not a PNG: " + path.string());
    // libpng converts whatever the file holds, palette or grey included, to three bytes a pixel,
    // and the stride of 0 below means rows without padding.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
        throw std::runtime_error("bad PNG: " + path.string());
    Png png;
    png.width = static_cast<int>(image.width);
    png.height = static_cast<int>(image.height);
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        png.pixels.push_back(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    return png;
}

Decoded decode_animation(const std::filesystem::path& path) {
    Decoded decoded;
    AVFormatContext* format = nullptr;
    // The prefix makes FFmpeg take the rest as a file name even when it contains a colon, which
    // could otherwise read as a protocol.
    const std::string url = "file:" + path.string();
    if (avformat_open_input(&format, url.c_str(), nullptr, nullptr) < 0)
        throw std::runtime_error("cannot open " + path.string());
    avformat_find_stream_info(format, nullptr);
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0)
        throw std::runtime_error("no video in " + path.string());
    AVStream* stream = format->streams[index];
    // The timestamps in pts count in this unit: with 1/100, a pts of 7 is 0.07 s.
    decoded.time_base_num = stream->time_base.num;
    decoded.time_base_den = stream->time_base.den;
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, stream->codecpar);
    decoder->thread_count = 1;
    if (avcodec_open2(decoder, codec, nullptr) < 0)
        throw std::runtime_error("cannot decode " + path.string());

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    // One packet may yield no frame or several, so this receives until the decoder has no more to
    // give for now.
    const auto drain = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            decoded.width = frame->width;
            decoded.height = frame->height;
            decoded.pts.push_back(frame->best_effort_timestamp);
            // Back to 0x00RRGGBB; the colour details make YUV come back as it was made.
            scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                                          frame->width, frame->height, AV_PIX_FMT_0RGB32,
                                          SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
            // Four bytes a pixel with no padding, hence the stride of width * 4 below.
            Pixels pixels(static_cast<size_t>(frame->width) * frame->height);
            uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pixels.data())};
            const int stride[1] = {frame->width * 4};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, out, stride);
            // The format leaves the top byte unspecified; clearing it lets pixels be compared as
            // whole numbers.
            for (uint32_t& p : pixels)
                p &= 0xFFFFFF;
            decoded.frames.push_back(std::move(pixels));
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0)
            drain();
        av_packet_unref(packet);
    }
    // A null packet marks the end of the stream and makes the decoder release the frames it was
    // still holding back.
    avcodec_send_packet(decoder, nullptr);
    drain();

    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return decoded;
}

ApngTiming read_apng_timing(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = read_file(path);
    // PNG stores its numbers with the high byte first, whatever the order of the host.
    const auto be32 = [&](size_t at) {
        return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    const auto be16 = [&](size_t at) { return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]); };
    ApngTiming timing;
    // After the 8-byte signature: length, type, data, CRC, chunk after chunk.
    for (size_t at = 8; at + 12 <= bytes.size();) {
        const uint32_t length = be32(at);
        const std::string type(bytes.begin() + at + 4, bytes.begin() + at + 8);
        const size_t data = at + 8;
        if (type == "acTL") {
            timing.num_frames = be32(data);
            timing.num_plays = be32(data + 4);
        } else if (type == "fcTL") {
            // The delay is a fraction of a second, numerator then denominator, after 20 bytes of
            // sequence number, size and offset.
            timing.delays.emplace_back(be16(data + 20), be16(data + 22));
        } else if (type == "pHYs") {
            timing.phys_x = be32(data);
            timing.phys_y = be32(data + 4);
            timing.phys_unit = bytes[data + 8];
        }
        // Steps over the data and the 4-byte CRC: the header chunk at 8 has 13 bytes of data from
        // 16, so the next chunk starts at 33.
        at = data + length + 4;
    }
    return timing;
}

std::vector<int> read_gif_delays(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = read_file(path);
    std::vector<int> delays;
    // The top bit says whether a table follows and the low three bits its size, three bytes a
    // colour: flags 0xF7 give 3 << 8 = 768 bytes, or 256 colours.
    const auto colour_table = [&](uint8_t flags) { return flags & 0x80 ? 3 << ((flags & 7) + 1) : 0; };
    // Each sub-block is a length byte and that many bytes, and a zero length ends the chain. With
    // a 3 at position 20 and a 0 at 24, the result is 25, just past the terminator.
    const auto skip_sub_blocks = [&](size_t at) {
        while (at < bytes.size() && bytes[at] != 0)
            at += bytes[at] + 1;
        return at + 1;
    };
    // Header, logical screen descriptor and its colour table, then blocks.
    size_t at = 13 + colour_table(bytes.at(10));
    while (at < bytes.size() && bytes[at] != 0x3B) {
        if (bytes[at] == 0x21) { // extension: label, then sub-blocks
            // Only the graphic control extension carries a delay, in hundredths of a second with
            // the low byte first: 0x2C, 0x01 is 300. Other extensions are skipped.
            if (bytes.at(at + 1) == 0xF9)
                delays.push_back(bytes.at(at + 4) | bytes.at(at + 5) << 8);
            at = skip_sub_blocks(at + 2);
        } else if (bytes[at] == 0x2C) { // image: descriptor, colour table, LZW code size, data
            // The descriptor is 10 bytes with its marker, and the last of them holds the flags of
            // the local colour table; the final 1 is the code size byte before the sub-blocks.
            at = skip_sub_blocks(at + 10 + colour_table(bytes.at(at + 9)) + 1);
        } else {
            throw std::runtime_error("not a GIF block in " + path.string());
        }
    }
    return delays;
}

} // namespace test
