// The sharp scaler that the window, the recorder and the web page share: where
// the 4:3 picture goes, the whole factors, the picture it makes against sharp
// scaling's definition, what it redraws, and the same picture in any order of
// channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "run/scaler.hpp"
#include "support/effect_frames.hpp"
#include "support/frames.hpp"

namespace {

using frames::random_frame;

uint32_t channel(uint32_t rgb, int shift) { return (rgb >> shift) & 0xFF; }

TEST(ScalerLayout, PictureIsTheLargestCentred4By3Rectangle) {
    struct Case {
        int width, height;
        run::Rect shown;
    };
    const Case cases[] = {
        {1024, 768, {0, 0, 1024, 768}}, {1920, 1080, {240, 0, 1440, 1080}}, // pillarboxed
        {800, 800, {0, 100, 800, 600}},                                     // letterboxed
        {641, 480, {0, 0, 640, 480}},                                       // the odd column goes to the right
        {1000, 751, {0, 0, 1000, 750}}, {1366, 768, {171, 0, 1024, 768}},   {0, 480, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run::fit_4_3(c.width, c.height), c.shown) << c.width << "x" << c.height;
    }
}

TEST(ScalerLayout, PrescaleIsTheSmallestWholeFactorCoveringTheShownSize) {
    struct Case {
        int width, height, max_texture;
        run::Prescale factors;
    };
    const Case cases[] = {
        {320, 240, 8192, {1, 2}},    {960, 720, 8192, {3, 4}}, // exactly 3 across, 3.6 down
        {1024, 768, 8192, {4, 4}},                             // 3.2 and 3.84
        {1440, 1080, 8192, {5, 6}},                            // 4.5 and 5.4
        {2880, 2160, 2048, {6, 10}},                           // limited by the largest texture: 2048 / 320, 2048 / 200
        {200, 150, 8192, {1, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run::prescale_for({0, 0, c.width, c.height}, c.max_texture), c.factors) << c.width << "x" << c.height;
    }
}

// The CPU path must show what nearest-neighbour then linear shows: inside every
// pixel's block its own colour, only ever a blend of neighbours across an edge.
// Random rows, and rows repeated in runs as the effect's vertical tubes make them
// (the scaler copies a repeated row rather than scale it again).
std::unique_ptr<pc::Frame> banded_frame(uint32_t seed) {
    auto frame = random_frame(seed);
    std::mt19937 random(seed);
    for (int y = 1; y < 200; ++y) {
        if (random() % 8 != 0) {
            std::copy_n(&frame->pixels[(y - 1) * 320], 320, &frame->pixels[y * 320]);
        }
    }
    return frame;
}

TEST(SharpScaler, BlocksKeepTheirPixelsColourAndEdgesBlendOnlyNeighbours) {
    struct Size {
        int width, height;
    };
    for (const bool banded : {false, true})
        for (const Size size : {Size{320, 200}, Size{960, 600}, Size{1024, 768}, Size{1440, 1080}, Size{640, 480}}) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + (banded ? " banded" : ""));
            const auto frame = banded ? banded_frame(9) : random_frame(7);
            run::SharpScaler scaler;
            scaler.resize(size.width, size.height);
            const int pitch = size.width + 3; // rows need not be packed
            std::vector<uint32_t> out(static_cast<size_t>(pitch) * size.height, 0xDEAD);
            scaler.scale(*frame, out.data(), pitch);
            const bool whole = size.width % 320 == 0 && size.height % 200 == 0;
            int mismatches = 0;
            for (int y = 0; y < size.height; ++y) {
                for (int x = 0; x < size.width; ++x) {
                    const uint32_t got = out[static_cast<size_t>(y) * pitch + x];
                    // The source pixels under this output pixel's centre and its
                    // neighbours on each side.
                    const double sx = (x + 0.5) * 320 / size.width, sy = (y + 0.5) * 200 / size.height;
                    const int x0 = std::max(0, static_cast<int>(sx - 0.5)),
                              x1 = std::min(319, static_cast<int>(sx + 0.5));
                    const int y0 = std::max(0, static_cast<int>(sy - 0.5)),
                              y1 = std::min(199, static_cast<int>(sy + 0.5));
                    const uint32_t centre =
                        frame->pixels[static_cast<size_t>(static_cast<int>(sy)) * 320 + static_cast<int>(sx)];
                    if (whole) {
                        mismatches += got != centre;
                        continue;
                    }
                    for (int shift : {0, 8, 16}) {
                        uint32_t low = 255, high = 0;
                        for (int yy : {y0, y1}) {
                            for (int xx : {x0, x1}) {
                                const uint32_t c = channel(frame->pixels[static_cast<size_t>(yy) * 320 + xx], shift);
                                low = std::min(low, c);
                                high = std::max(high, c);
                            }
                        }
                        const uint32_t c = channel(got, shift);
                        mismatches += c < low || c > high;
                    }
                }
                EXPECT_EQ(out[static_cast<size_t>(y) * pitch + size.width], 0xDEADu) << "wrote past the row";
            }
            EXPECT_EQ(mismatches, 0);
            // And the middle of each pixel's footprint is exactly that pixel.
            for (int py = 0; py < 200; ++py) {
                for (int px = 0; px < 320; ++px) {
                    const int x = static_cast<int>((px + 0.5) * size.width / 320);
                    const int y = static_cast<int>((py + 0.5) * size.height / 200);
                    ASSERT_EQ(out[static_cast<size_t>(y) * pitch + x],
                              frame->pixels[static_cast<size_t>(py) * 320 + px])
                        << "pixel " << px << "," << py;
                }
            }
        }
}

// Sharp scaling as its definition reads, for the look to stay exactly what it
// is: the frame blown up by whole factors into a large picture, then sampled
// linearly at each output pixel's centre with weights in 256ths, across then
// down, each channel rounded down.
std::vector<uint32_t> nearest_then_linear(const pc::Frame& frame, int width, int height) {
    const run::Prescale f = run::prescale_for({0, 0, width, height}, 1 << 16);
    const int pw = 320 * f.x, ph = 200 * f.y;
    const auto big = [&](int x, int y) { return frame.pixels[static_cast<size_t>(y / f.y) * 320 + x / f.x]; };
    struct Sample {
        int p;
        uint32_t weight;
    };
    const auto sample = [](int o, int size, int prescaled) {
        const double u = (o + 0.5) * prescaled / size - 0.5;
        if (u <= 0) {
            return Sample{0, 0};
        }
        const int p = static_cast<int>(std::floor(u));
        if (p >= prescaled - 1) {
            return Sample{prescaled - 1, 0};
        }
        return Sample{p, static_cast<uint32_t>(std::lround((u - p) * 256))};
    };
    const auto mix = [](uint32_t a, uint32_t b, uint32_t w) {
        uint32_t out = 0;
        for (int shift : {0, 8, 16}) {
            out |= ((channel(a, shift) * (256 - w) + channel(b, shift) * w) >> 8) << shift;
        }
        return out;
    };
    std::vector<uint32_t> out(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const Sample sy = sample(y, height, ph);
        const int y1 = std::min(sy.p + 1, ph - 1);
        for (int x = 0; x < width; ++x) {
            const Sample sx = sample(x, width, pw);
            const int x1 = std::min(sx.p + 1, pw - 1);
            const uint32_t upper = mix(big(sx.p, sy.p), big(x1, sy.p), sx.weight);
            const uint32_t lower = mix(big(sx.p, y1), big(x1, y1), sx.weight);
            out[static_cast<size_t>(y) * width + x] = mix(upper, lower, sy.weight);
        }
    }
    return out;
}

TEST(SharpScaler, IsExactlyNearestNeighbourByWholeFactorsThenLinear) {
    const auto frame = banded_frame(21);
    for (const auto& [width, height] : {std::pair{1024, 768}, std::pair{1440, 1080}, std::pair{701, 526},
                                        std::pair{320, 240}, std::pair{2560, 1920}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        run::SharpScaler scaler;
        scaler.resize(width, height);
        std::vector<uint32_t> out(static_cast<size_t>(width) * height);
        scaler.scale(*frame, out.data(), width);
        const std::vector<uint32_t> expected = nearest_then_linear(*frame, width, height);
        size_t differing = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            differing += out[i] != expected[i];
        }
        EXPECT_EQ(differing, 0u);
    }
}

// What a display shows when handed only the rectangles the scaler says it
// wrote: those copied from the scaler's buffer, the rest as it was.
void hand_over(const std::vector<run::Rect>& rects, const std::vector<uint32_t>& drawn, std::vector<uint32_t>& shown,
               int width, int height) {
    for (const run::Rect& r : rects) {
        ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.x + r.w <= width && r.y + r.h <= height)
            << r.x << "," << r.y << " " << r.w << "x" << r.h;
        for (int y = r.y; y < r.y + r.h; ++y) {
            const size_t at = static_cast<size_t>(y) * width + r.x;
            std::copy_n(drawn.begin() + static_cast<ptrdiff_t>(at), r.w, shown.begin() + static_cast<ptrdiff_t>(at));
        }
    }
}

TEST(SharpScaler, RedrawingOnlyWhatChangedGivesTheSamePictureAsDrawingAll) {
    const auto first = banded_frame(11);
    auto second = std::make_unique<pc::Frame>(*first);
    std::mt19937 random(5);
    for (int y = 0; y < 200; ++y) { // some rows change in part, some whole; equal neighbours split or join
        if (random() % 3 == 0) {
            const int begin = static_cast<int>(random() % 320),
                      end = begin + 1 + static_cast<int>(random() % (320 - begin));
            for (int x = begin; x < end; ++x) {
                second->pixels[static_cast<size_t>(y) * 320 + x] = random() % 4 == 0 ? 0 : x * 0x010101;
            }
        }
    }
    for (const auto& [width, height] : {std::pair{1024, 768}, std::pair{700, 525}, std::pair{320, 240}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        run::SharpScaler incremental, fresh;
        incremental.resize(width, height);
        fresh.resize(width, height);
        std::vector<uint32_t> screen(static_cast<size_t>(width) * height), shown(screen.size()),
            expected(screen.size());
        const auto whole = incremental.scale(*first, screen.data(), width);
        EXPECT_EQ(whole, (std::vector<run::Rect>{{0, 0, width, height}})) << "the first call writes everything";
        hand_over(whole, screen, shown, width, height);
        hand_over(incremental.scale(*second, screen.data(), width), screen, shown, width, height);
        fresh.scale(*second, expected.data(), width);
        EXPECT_TRUE(screen == expected);
        EXPECT_TRUE(shown == expected) << "a pixel that changed lies outside the rectangles";
        EXPECT_TRUE(incremental.scale(*second, screen.data(), width).empty()) << "the same frame again changes nothing";
        incremental.forget();
        std::fill(screen.begin(), screen.end(), 0);
        EXPECT_EQ(incremental.scale(*second, screen.data(), width), (std::vector<run::Rect>{{0, 0, width, height}}));
        EXPECT_TRUE(screen == expected) << "forget() must make the next call draw everything";
    }
}

// A whole period of the effect's motion, each frame drawn over the last and
// handed over by its rectangles, against each frame drawn afresh: nothing stale
// anywhere, at a whole-number scale, at the default window's and at an odd one.
// And the rectangles stay a small part of the window, or there was no point.
TEST(SharpScaler, AWholePeriodDrawnByChangesMatchesEachFrameDrawnAfresh) {
    for (const auto& size : {std::pair{1024, 768}, std::pair{640, 400}, std::pair{701, 526}}) {
        const int width = size.first, height = size.second; // (named, for the lambda below)
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        run::SharpScaler incremental, fresh;
        incremental.resize(width, height);
        fresh.resize(width, height);
        std::vector<uint32_t> screen(static_cast<size_t>(width) * height), shown(screen.size()),
            expected(screen.size());
        int stale_frames = 0;
        int64_t handed = 0;
        frames::for_each_frame(frames::PERIOD + 1, [&](const pc::Frame& frame) {
            const auto rects = incremental.scale(frame, screen.data(), width);
            hand_over(rects, screen, shown, width, height);
            if (frame.number > 1) { // the first draws everything
                for (const run::Rect& r : rects) {
                    handed += static_cast<int64_t>(r.w) * r.h;
                }
            }
            fresh.forget();
            fresh.scale(frame, expected.data(), width);
            stale_frames += shown != expected;
        });
        EXPECT_EQ(stale_frames, 0);
        EXPECT_LT(static_cast<double>(handed) / (static_cast<double>(width) * height * frames::PERIOD), 0.25);
    }
}

// The web page scales a copy of the frame in RGBA, as its canvas takes it,
// through the same scaler: its picture is the window's and the recorder's,
// channel for channel, with alpha 255, and it redraws the same rectangles.
uint32_t rgba(uint32_t rgb) { return 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF); }

std::unique_ptr<pc::Frame> in_rgba(const pc::Frame& frame) {
    auto copy = std::make_unique<pc::Frame>(frame);
    for (uint32_t& p : copy->pixels) {
        p = rgba(p);
    }
    return copy;
}

TEST(SharpScaler, RgbaFramesComeOutAsTheSamePictureInRgba) {
    const auto first = banded_frame(31);
    auto second = std::make_unique<pc::Frame>(*first);
    for (int y = 40; y < 90; ++y) {
        for (int x = 100 + y; x < 180 + y; ++x) {
            second->pixels[static_cast<size_t>(y) * 320 + x] = 0xFFFFFF -
                                                               second->pixels[static_cast<size_t>(y) * 320 + x];
        }
    }
    for (const auto& [width, height] :
         {std::pair{800, 600}, std::pair{1440, 1080}, std::pair{389, 292}, std::pair{640, 400}, std::pair{1017, 763}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        run::SharpScaler xrgb_scaler, rgba_scaler;
        xrgb_scaler.resize(width, height);
        rgba_scaler.resize(width, height);
        std::vector<uint32_t> xrgb(static_cast<size_t>(width) * height), out(xrgb.size());
        for (const pc::Frame* frame : {first.get(), second.get()}) { // afresh, then by changes
            const auto expected_rects = xrgb_scaler.scale(*frame, xrgb.data(), width);
            const auto rects = rgba_scaler.scale(*in_rgba(*frame), out.data(), width);
            EXPECT_EQ(rects, expected_rects);
            size_t differing = 0;
            for (size_t i = 0; i < out.size(); ++i) {
                differing += out[i] != rgba(xrgb[i]);
            }
            EXPECT_EQ(differing, 0u) << "frame " << (frame == first.get() ? "first" : "second");
        }
    }
}

} // namespace
