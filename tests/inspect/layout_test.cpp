// The inspector's layout at sizes from a phone's to a large monitor's: every panel
// inside the window, none over another.
#include <gtest/gtest.h>

#include "inspect/panels.hpp"

namespace {

TEST(Layout, PanelsFitTheWindowAndNeverOverlapAtAnySize) {
    const ImVec2 sizes[] = {{1640, 960}, {1920, 1080}, {2560, 1440}, {1280, 720}, {1024, 768},
                            {900, 700},  {899, 700},   {800, 600},   {390, 844}};
    for (const ImVec2& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.x << "x" << size.y);
        const inspect::Layout l = inspect::layout_for(size);
        // Display memory and the registers by turns share one place.
        if (l.tabbed) {
            EXPECT_EQ(l.registers.pos.x, l.memory.pos.x);
            EXPECT_EQ(l.registers.pos.y, l.memory.pos.y);
        }
        const inspect::Place places[] = {l.screen, l.memory, l.events, l.cost, l.controls, l.source, l.registers};
        const size_t count = std::size(places) - (l.tabbed ? 1 : 0);
        float area = 0;
        for (size_t i = 0; i < count; ++i) {
            const inspect::Place& a = places[i];
            EXPECT_GE(a.pos.x, 0);
            EXPECT_GE(a.pos.y, 0);
            EXPECT_LE(a.pos.x + a.size.x, size.x + 0.5f);
            EXPECT_LE(a.pos.y + a.size.y, size.y + 0.5f);
            EXPECT_GT(a.size.x, 60);
            EXPECT_GT(a.size.y, 60);
            area += a.size.x * a.size.y;
            for (size_t j = i + 1; j < count; ++j) {
                const inspect::Place& b = places[j];
                const bool apart = a.pos.x + a.size.x <= b.pos.x + 0.5f || b.pos.x + b.size.x <= a.pos.x + 0.5f ||
                                   a.pos.y + a.size.y <= b.pos.y + 0.5f || b.pos.y + b.size.y <= a.pos.y + 0.5f;
                EXPECT_TRUE(apart) << i << " and " << j;
            }
        }
        EXPECT_NEAR(area, size.x * size.y, size.x * size.y * 0.01f); // and nothing of the window left over
    }
}

} // namespace
