// The inspector's panels: plain functions, each drawing one thing with Dear ImGui
// from a read-only view of the machine and the inspector's model (explain/). None
// of them changes the machine; the controls only say what the user asked for, and
// the loop (inspect.cpp) acts on it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "explain/explain.hpp"
#include "pc/machine.hpp"
#include "run/stepper.hpp"

struct SDL_Renderer;
struct SDL_Texture;

namespace inspect {

// ---- What the user asked for ---------------------------------------------------------

enum class Step { none, operation, mark, band, frame, tour, tour_back };
enum class Export { none, csv, json };

struct Controls {
    bool paused = false;
    Step step = Step::none;      // a step to take now (set by a button or key, taken by the loop)
    int slow_down = 1;           // run at 1/slow_down of real speed, 1 to 1000
    int plane_view = -1;         // display memory through the palette (-1), or plane 0-3 alone
    int tour = -1;               // the tour's stop on screen, -1 when not on the tour
    bool previous_frame = false; // the event plot shows the whole previous frame
    std::array<bool, run::OP_KINDS> visible = [] {
        std::array<bool, run::OP_KINDS> v{};
        for (int k = 0; k < run::OP_KINDS; ++k) {
            v[k] = run::OP_KIND_TABLE[k].visible;
        }
        return v;
    }();
    int fade = 400; // recent writes shown brighter for this many operations
    // The event plot's window onto the period: lines from the retrace, and dots.
    float plot_top = 0;
    float plot_lines = pc::LINES_PER_FRAME;
    float plot_left = 0;
    float plot_dots = pc::DOTS_PER_LINE;
    // The page views' window onto a page: its top-left pixel and its width.
    float page_x = 0;
    float page_y = 0;
    float page_width = pc::FRAME_WIDTH;
    Export export_now = Export::none;
    std::string message; // the last export's or screenshot's result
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
    Picture screen;  // 320 x 200
    Picture shown;   // the page on screen, 320 x 200
    Picture drawn;   // the page being drawn, 320 x 200
    Picture pattern; // row 200 of each page, where the drawers copy from: 9 bytes, 72 x 2
    Picture events;  // 800 dots x 449 lines, from the retrace down
};

// ---- The panels ----------------------------------------------------------------------------

struct View {
    const run::Stepper& stepper;
    Controls& controls;
    Pictures& pictures;
    const explain::Registers& before; // the registers at the stop before this one
    bool recording = false;           // a picture for a recording: no controls, no key hints
};

// What one drawing of the layout shares between its panels: the operation the
// pointer is over in the event plot, if any, else the one that ran last.
struct Focus {
    std::optional<explain::Details> hovered;
    explain::LastStep last;
};

void screen_panel(const View& view);
void memory_panel(const View& view, const Focus& focus);
void events_panel(const View& view, Focus& focus);
void registers_panel(const View& view, const Focus& focus);
void cost_panel(const View& view);
void controls_panel(const View& view, const Focus& focus);

// Where each panel goes in a layout of the given size: side by side, none over
// another, whatever the size.
struct Place {
    ImVec2 pos;
    ImVec2 size;
};
struct Layout {
    Place screen, memory, events, registers, cost, controls;
};
Layout layout_for(ImVec2 size);

// All of them, each in its window at its place in the layout. The same layout is
// drawn on screen and, by the recorder, off screen.
void draw_layout(const View& view, ImVec2 size);

// The size the window opens at when the screen has room for it.
constexpr int LAYOUT_WIDTH = 1640;
constexpr int LAYOUT_HEIGHT = 960;

// ---- Pixels the pictures are made of (pictures.cpp) -----------------------------------

// Bytes in a row of a page: 8 pixels a byte.
constexpr int ROW_BYTES = pc::FRAME_WIDTH / 8;
// explain::page_pixels() as opaque ARGB8888 for an SDL texture.
void page_pixels(const pc::Machine& machine, uint16_t start, int plane, uint32_t* out);
// The beam line an operation ended on, as a row of the plot: lines from the
// retrace that begins the period (line 412 is row 0).
int plot_row(int line);
// The plot of a period's operations of the visible kinds, each over the dots the
// beam crossed while it lasted, on blanking and retrace shading, rows from the
// retrace down. With `before`, the period before shows faintly where this one
// has not got to yet.
void event_pixels(const run::FrameLog& now, const run::FrameLog* before, const pc::TimingPreset& cost,
                  const std::array<bool, run::OP_KINDS>& visible, uint32_t* out);

} // namespace inspect
