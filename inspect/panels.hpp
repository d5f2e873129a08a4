// The inspector's panels: plain functions, each drawing one thing with Dear ImGui
// from a read-only view of the machine. None of them changes the machine; the
// controls only say what the user asked for, and the loop (inspect.cpp) acts on it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <imgui.h>

#include "pc/machine.hpp"
#include "run/stepper.hpp"

struct SDL_Renderer;
struct SDL_Texture;

namespace inspect {

// ---- What the user asked for ---------------------------------------------------------

enum class Step { none, operation, mark, band, frame };

struct Controls {
    bool paused = false;
    Step step = Step::none;  // a step to take now (set by a button or key, taken by the loop)
    int slow_down = 1;       // run at 1/slow_down of real speed, 1 to 1000
    int plane_view = -1;     // display memory through the palette (-1), or plane 0-3 alone
};

// ---- Pictures the panels show ----------------------------------------------------------

// A streaming texture of a fixed size, refilled from 0x00RRGGBB pixels.
class Picture {
public:
    Picture(SDL_Renderer* renderer, int width, int height);
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    void update(const uint32_t* pixels);
    ImTextureID id() const;
    int width() const { return width_; }
    int height() const { return height_; }

private:
    SDL_Texture* texture_;
    int width_;
    int height_;
};

struct Pictures {
    explicit Pictures(SDL_Renderer* renderer);
    Picture screen;   // 320 x 200
    Picture shown;    // the page on screen, 320 x 200
    Picture drawn;    // the page being drawn, 320 x 200
    Picture pattern;  // row 200 of each page, where the drawers copy from: 9 bytes, 72 x 2
    Picture events;   // 800 dots x 449 lines
};

// ---- The panels ----------------------------------------------------------------------------

struct View {
    const run::Stepper& stepper;
    Controls& controls;
    Pictures& pictures;
};

void screen_panel(const View& view);
void memory_panel(const View& view);
void events_panel(const View& view);
void registers_panel(const View& view);
void counters_panel(const View& view);
void controls_panel(const View& view);

// All of them, each in its window at its place in a layout of the given size. The
// same layout is drawn on screen and, by the recorder, off screen.
void draw_layout(const View& view, ImVec2 size, bool fixed);

// The recommended size of the layout.
constexpr int LAYOUT_WIDTH = 1640;
constexpr int LAYOUT_HEIGHT = 960;

// ---- Pixels the pictures are made of (pictures.cpp) -----------------------------------

// The 16 colour indices as the attribute palette and the DAC show them now.
std::array<uint32_t, 16> index_colours(const pc::Machine& machine);
// 320 x 200 rows of display memory from window offset `start`, through colours,
// or one plane's bits in white when plane is 0-3.
void page_pixels(const pc::Machine& machine, uint16_t start, int plane, uint32_t* out);
// The plot of the period's operations, each over the dots the beam crossed while
// it lasted, on blanking and retrace shading; the period before shows faintly
// where this one has not got to yet.
void event_pixels(const run::FrameLog& now, const run::FrameLog& before, const pc::TimingPreset& cost,
                  uint32_t* out);

} // namespace inspect
