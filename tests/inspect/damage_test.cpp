// The inspector's window redrawn only where a picture changed: after every
// picture of a session (steps, running slices, a new view, a tooltip coming and
// going), what the changed rectangles left on the surface is exactly the whole
// picture drawn afresh; and a step paused redraws only a part of the window.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "explain/controller.hpp"
#include "inspect/imgui_sdl.hpp"
#include "inspect/panels.hpp"
#include "pc/machine.hpp"
#include "run/stepper.hpp"

namespace {

constexpr int WIDTH = inspect::LAYOUT_WIDTH;
constexpr int HEIGHT = inspect::LAYOUT_HEIGHT;

class Surface {
public:
    Surface() {
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, WIDTH, HEIGHT, 32, SDL_PIXELFORMAT_ARGB8888);
        renderer_ = surface_ ? SDL_CreateSoftwareRenderer(surface_) : nullptr;
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(WIDTH, HEIGHT);
        io.DeltaTime = 1.0f / 70;
        ImGui::StyleColorsDark();
        draw_ = std::make_unique<inspect::ImGuiSdlRenderer>(renderer_);
        pictures_ = std::make_unique<inspect::Pictures>(renderer_);
    }
    ~Surface() {
        pictures_.reset();
        draw_.reset();
        ImGui::DestroyContext(context_);
        SDL_DestroyRenderer(renderer_);
        SDL_FreeSurface(surface_);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    bool ready() const { return renderer_ != nullptr; }

    // One picture drawn by its changes, checked against the same one drawn whole;
    // returns the share of the window that was drawn again.
    double picture(const run::Stepper& stepper, explain::Controller& controller, ImVec2 mouse) {
        ImGui::GetIO().MousePos = mouse;
        std::vector<inspect::Issued> issued;
        ImGui::NewFrame();
        inspect::draw_layout(inspect::View{stepper, controller, *pictures_, issued}, ImVec2(WIDTH, HEIGHT));
        ImGui::Render();
        const std::vector<SDL_Rect>& rects = draw_->render_changes(ImGui::GetDrawData(), first_, {});
        first_ = false;
        double area = 0;
        for (const SDL_Rect& r : rects) {
            area += static_cast<double>(r.w) * r.h;
        }
        const std::vector<uint32_t> changed = pixels();
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        draw_->render(ImGui::GetDrawData());
        const std::vector<uint32_t> whole = pixels();
        size_t differ = 0;
        size_t first = 0;
        for (size_t i = 0; i < whole.size(); ++i) {
            if (whole[i] != changed[i] && differ++ == 0) {
                first = i;
            }
        }
        EXPECT_EQ(differ, 0u) << "first at x " << first % WIDTH << ", y " << first / WIDTH;
        return area / (static_cast<double>(WIDTH) * HEIGHT);
    }

private:
    std::vector<uint32_t> pixels() {
        SDL_RenderFlush(renderer_);
        std::vector<uint32_t> out(static_cast<size_t>(WIDTH) * HEIGHT);
        SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(), WIDTH * 4);
        return out;
    }

    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    ImGuiContext* context_ = nullptr;
    std::unique_ptr<inspect::ImGuiSdlRenderer> draw_;
    std::unique_ptr<inspect::Pictures> pictures_;
    bool first_ = true;
};

TEST(Damage, ChangedRectanglesLeaveTheWholePictureThroughASession) {
    Surface surface;
    ASSERT_TRUE(surface.ready()) << SDL_GetError();
    using explain::Command;
    struct Step {
        Command command;
        int value;
        ImVec2 mouse; // where the pointer is for the picture after it
    };
    const ImVec2 away(-1, -1);
    const ImVec2 over_plot(900, 250); // a tooltip of the operation under it
    const Step script[] = {
        {Command::step_operation, -2, away}, {Command::step_operation, -2, over_plot},
        {Command::step_operation, -2, away}, {Command::step_mark, -2, away},
        {Command::step_band, -2, away},      {Command::plane_view, 2, away},
        {Command::step_frame, -2, away},     {Command::plane_view, -1, away},
        {Command::previous_frame, 1, away},  {Command::zoom_in, -2, away},
        {Command::previous_frame, 0, away},  {Command::zoom_whole, -2, away},
        {Command::run_pause, -2, away}, // running from here: a slice a picture
    };
    pc::Machine machine(pc::Timing::isa8);
    explain::Controller controller;
    size_t next = 0;
    int running = 0;
    std::vector<double> paused_shares;
    run::Stepper stepper(machine, run::Until::operations(1), [&](run::Stepper& s) {
        if (const auto until = controller.arrive(s)) {
            return *until;
        }
        for (;;) {
            const ImVec2 mouse = next > 0 ? script[next - 1].mouse : away;
            const double share = surface.picture(s, controller, mouse);
            if (next > 0 && controller.paused() && mouse.x < 0) {
                paused_shares.push_back(share);
            }
            if (!controller.paused()) {
                if (++running == 20) {
                    return controller.obey(Command::end, s).value_or(run::Until::end());
                }
                return controller.slice(s, 1.0 / 70);
            }
            if (next == std::size(script)) {
                return controller.obey(Command::end, s).value_or(run::Until::end());
            }
            const Step& step = script[next++];
            if (const auto until = controller.obey(step.command, s, step.value)) {
                return *until;
            }
        }
    });
    machine.set_frame_hook([&](const pc::Frame&) {
        if (controller.ending()) {
            machine.deliver_scan_code(0x39); // Space: the effect ends through its own exit
        }
    });
    explain::Goal goal;
    goal.moment = {100, 1, pc::Timing::isa8, -1};
    goal.op = true;
    controller.go_to(goal, &stepper);
    EXPECT_EQ(stepper.run(), 0);
    EXPECT_EQ(running, 20);
    ASSERT_FALSE(paused_shares.empty());
    // A step's picture changes the numbers, the pages and the plot, not the window.
    EXPECT_LT(paused_shares[1], 0.6) << "one operation's step redrew most of the window";
}

} // namespace
