// The inspector's layout at the screen sizes people have: at every tour stop,
// every panel whole in its window (nothing below the fold of one that would
// scroll), the tour's text, every register field shown, the cost tables' last
// columns, the buttons (Leave the tour among them), the fade slider and the
// colour swatches each whole and in view, measured with Dear ImGui's own text
// metrics as it lays them out.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "explain/controller.hpp"
#include "inspect/panels.hpp"
#include "pc/machine.hpp"
#include "run/stepper.hpp"

namespace {

const ImVec2 SIZES[] = {{1024, 768}, {1280, 720}, {1366, 768}, {1920, 1080}, {2560, 1440}};
constexpr float SLACK = 0.5f; // a rounding of ImGui's own

class Layouts {
public:
    Layouts() {
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ARGB8888);
        renderer_ = surface_ ? SDL_CreateSoftwareRenderer(surface_) : nullptr;
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DeltaTime = 1.0f / 70;
        ImGui::StyleColorsDark();
        unsigned char* pixels = nullptr;
        int w = 0;
        int h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h); // laid out, not drawn: the font's metrics only
        pictures_ = std::make_unique<inspect::Pictures>(renderer_);
    }
    ~Layouts() {
        pictures_.reset();
        ImGui::DestroyContext(context_);
        SDL_DestroyRenderer(renderer_);
        SDL_FreeSurface(surface_);
    }
    Layouts(const Layouts&) = delete;
    Layouts& operator=(const Layouts&) = delete;

    bool ready() const { return renderer_ != nullptr; }

    // The layout at a size, drawn twice (tables settle their widths in the
    // first), and what it measured the second time.
    std::vector<inspect::View::Measured> measure(const run::Stepper& stepper, explain::Controller& controller,
                                                 ImVec2 size) {
        ImGui::GetIO().DisplaySize = size;
        std::vector<inspect::View::Measured> measured;
        for (int pass = 0; pass < 2; ++pass) {
            measured.clear();
            std::vector<inspect::Issued> issued;
            ImGui::NewFrame();
            inspect::View view{stepper, controller, *pictures_, issued};
            view.measured = &measured;
            inspect::draw_layout(view, size);
            ImGui::Render();
        }
        return measured;
    }

private:
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    ImGuiContext* context_ = nullptr;
    std::unique_ptr<inspect::Pictures> pictures_;
};

TEST(InspectLayout, EveryTourStopsTextIsWholeAndEveryValueWithinItsWindowAtEachScreenSize) {
    Layouts layouts;
    ASSERT_TRUE(layouts.ready()) << SDL_GetError();
    pc::Machine machine(pc::Timing::isa8);
    explain::Controller controller;
    int stops = 0;
    run::Stepper stepper(machine, run::Until::operations(1), [&](run::Stepper& s) {
        if (const auto next = controller.arrive(s)) {
            return *next;
        }
        if (controller.tour() >= 0) {
            ++stops;
            for (const ImVec2 size : SIZES) {
                SCOPED_TRACE(std::to_string(static_cast<int>(size.x)) + "x" + std::to_string(static_cast<int>(size.y)) +
                             ", tour stop " + std::to_string(controller.tour() + 1));
                const std::vector<inspect::View::Measured> measured = layouts.measure(s, controller, size);
                int tour = 0;
                int registers = 0;
                int swatches = 0;
                int panels = 0;
                bool fade = false;
                bool leave = false;
                bool registers_shown = false;
                for (const inspect::View::Measured& m : measured) {
                    SCOPED_TRACE(m.what);
                    // Whole: not cut at either side, nor below the fold of a window that scrolls.
                    EXPECT_GE(m.min.x, m.clip_min.x - SLACK);
                    EXPECT_LE(m.max.x, m.clip_max.x + SLACK);
                    EXPECT_GE(m.min.y, m.clip_min.y - SLACK);
                    EXPECT_LE(m.max.y, m.clip_max.y + SLACK);
                    tour += m.what.rfind("tour ", 0) == 0;
                    registers += m.what.rfind("CRTC start address", 0) == 0;
                    swatches += m.what.rfind("swatch ", 0) == 0;
                    panels += m.what.rfind("panel ", 0) == 0;
                    fade = fade || m.what == "fade slider";
                    leave = leave || m.what == "button tour-off";
                    registers_shown = registers_shown || m.what == "panel Registers";
                }
                EXPECT_EQ(tour, 2);
                // The tour's and the seven others, or six with display memory and the registers by turns.
                EXPECT_EQ(panels, inspect::layout_for(size).tabbed ? 7 : 8);
                EXPECT_TRUE(fade);
                EXPECT_TRUE(leave);
                // Where a stop speaks of the registers they are in view, the start address among them.
                if (explain::TOUR[static_cast<size_t>(controller.tour())].panel == explain::Panel::registers) {
                    EXPECT_TRUE(registers_shown);
                }
                if (registers_shown) {
                    EXPECT_EQ(registers, 1);
                    EXPECT_EQ(swatches, 8);
                }
            }
        }
        if (stops == static_cast<int>(explain::TOUR.size())) {
            s.deliver_scan_code(0x39); // Space: the effect ends through its own exit
            return run::Until::end();
        }
        return *controller.obey(explain::Command::tour_next, s);
    });
    EXPECT_EQ(stepper.run(), 0);
    EXPECT_EQ(stops, static_cast<int>(explain::TOUR.size()));
}

} // namespace
