// The web page's sharp scaler, built natively: whole factors are pure
// nearest-neighbour, other sizes soften an edge by one output pixel at most, and
// redrawing only the changed rows gives the picture a full redraw gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "web/sharp_scaler.hpp"

namespace {

constexpr int W = pc::FRAME_WIDTH;
constexpr int H = pc::FRAME_HEIGHT;

// v must be 0 to 255, as a larger value would spill into the next channel. The three channels are
// equal, so a pixel can be judged by its low byte alone.
uint32_t grey(uint32_t v) { return 0xFF000000u | v << 16 | v << 8 | v; }

// Every pixel a different colour, so that any misplaced source pixel shows.
std::vector<uint32_t> distinct_frame(uint32_t seed) {
    std::vector<uint32_t> frame(W * H);
    for (int i = 0; i < W * H; ++i) {
        // The multiplier is odd, so modulo 2^24 no two indexes below 2^24 share a colour. Seeds 1
        // and 2 are one apart, so their frames differ at every pixel.
        frame[i] = 0xFF000000u | ((static_cast<uint32_t>(i) * 2654435761u + seed) & 0x00FFFFFF);
    }
    return frame;
}

// Draws the whole frame with a new scaler, which must report every output row as drawn. The pixels
// are copied out, since the scaler is gone once this returns.
std::vector<uint32_t> scaled(const std::vector<uint32_t>& frame, int width, int height) {
    web::SharpScaler scaler;
    scaler.resize(width, height);
    int first = 0, end = 0;
    scaler.scale(frame.data(), 0, H, &first, &end);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, height);
    return {scaler.pixels(), scaler.pixels() + static_cast<size_t>(width) * height};
}

TEST(SharpScaler, WholeFactorsAreNearestNeighbour) {
    const std::vector<uint32_t> frame = distinct_frame(1);
    for (const auto& [fx, fy] : {std::pair{1, 1}, {2, 2}, {2, 3}, {4, 5}}) {
        const int width = W * fx, height = H * fy;
        const std::vector<uint32_t> out = scaled(frame, width, height);
        int wrong = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Integer division finds the source pixel: at factors 2 and 3, output column 5 of
                // row 7 comes from source column 2 of row 2.
                wrong += out[static_cast<size_t>(y) * width + x] != frame[y / fy * W + x / fx];
            }
        }
        EXPECT_EQ(wrong, 0) << width << "x" << height;
    }
}

TEST(SharpScaler, AnEdgeIsAtMostOneOutputPixelSoft) {
    // Black and white columns and rows alternating in 7-pixel stripes: every
    // edge lands at a different phase of the output grid.
    std::vector<uint32_t> across(W * H), down(W * H);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            across[y * W + x] = grey(x / 7 % 2 ? 255 : 0);
            down[y * W + x] = grey(y / 7 % 2 ? 255 : 0);
        }
    }
    for (const auto& [width, height] : {std::pair{609, 456}, {800, 600}, {1170, 878}, {390, 292}}) {
        const std::vector<uint32_t> a = scaled(across, width, height);
        const std::vector<uint32_t> d = scaled(down, width, height);
        auto soft = [](uint32_t p) { return (p & 0xFF) != 0 && (p & 0xFF) != 255; };
        // At the smallest size, 390x292, a stripe from a 320x200 frame is still over 8 output
        // pixels wide, so two soft neighbours can only belong to one edge spread too far. The top
        // row is enough, as the source rows are all alike.
        for (int x = 1; x < width; ++x) {
            ASSERT_FALSE(soft(a[x]) && soft(a[x - 1])) << width << "x" << height << ": columns " << x - 1 << ", " << x;
        }
        for (int y = 1; y < height; ++y) {
            ASSERT_FALSE(soft(d[static_cast<size_t>(y) * width]) && soft(d[static_cast<size_t>(y - 1) * width]))
                << width << "x" << height << ": rows " << y - 1 << ", " << y;
        }
        for (int y = 0; y < height; ++y) { // the picture is uniform along each stripe
            ASSERT_EQ(a[static_cast<size_t>(y) * width + width / 2], a[width / 2]);
        }
    }
}

TEST(SharpScaler, RedrawingChangedRowsGivesTheFullPicture) {
    const std::vector<uint32_t> before = distinct_frame(1);
    for (const auto& [first, end] : {std::pair{0, 1}, {10, 21}, {57, 58}, {199, 200}, {0, 200}}) {
        std::vector<uint32_t> after = before;
        const std::vector<uint32_t> other = distinct_frame(2);
        std::copy(other.begin() + first * W, other.begin() + end * W, after.begin() + first * W);

        // With 456 rows for 200, a source row covers 2.28 output rows. Source rows 10 to 20 span
        // 22.8 to 47.88, so output rows 22 and 47 straddle changed and unchanged rows, where a
        // partial redraw is easiest to get wrong.
        const int width = 609, height = 456;
        web::SharpScaler scaler;
        scaler.resize(width, height);
        int out_first = 0, out_end = 0;
        scaler.scale(before.data(), 0, H, &out_first, &out_end);
        // This call gets the complete new frame but is told which source rows changed, end
        // excluded. Its output range replaces the first call's and is what the loop below checks.
        scaler.scale(after.data(), first, end, &out_first, &out_end);
        const std::vector<uint32_t> full = scaled(after, width, height);
        const std::vector<uint32_t> incremental(scaler.pixels(), scaler.pixels() + full.size());
        EXPECT_TRUE(incremental == full) << "rows " << first << " to " << end;

        // The rows reported are those that differ from the picture before.
        const std::vector<uint32_t> old = scaled(before, width, height);
        for (int y = 0; y < height; ++y) {
            const bool differs = !std::equal(old.begin() + y * width, old.begin() + (y + 1) * width,
                                             full.begin() + y * width);
            // Checked both ways: a changed row left out of the range fails, and so does an
            // unchanged row inside it.
            EXPECT_EQ(differs, y >= out_first && y < out_end) << "rows " << first << " to " << end << ": row " << y;
        }
    }
}

TEST(SharpScaler, NoChangedRowsDrawNothingUntilResized) {
    const std::vector<uint32_t> frame = distinct_frame(3);
    web::SharpScaler scaler;
    scaler.resize(640, 480);
    int first = 0, end = 0;
    scaler.scale(frame.data(), 0, H, &first, &end);
    scaler.scale(frame.data(), 0, 0, &first, &end);
    EXPECT_GE(first, end);
    scaler.resize(320, 240);
    // No source row changed, yet nothing has been drawn at the new size, so the whole picture is
    // due.
    scaler.scale(frame.data(), 0, 0, &first, &end);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, 240);
}

} // namespace
