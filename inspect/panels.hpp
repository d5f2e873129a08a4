// The inspector's panels: plain functions, each drawing one thing with Dear ImGui
// from a read-only view of the machine and the inspector's model (explain/). None
// of them changes the machine; the controls only say what the user asked for, and
// the loop (inspect.cpp) acts on it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "explain/controller.hpp"
#include "explain/explain.hpp"
#include "explain/texts.hpp"
#include "inspect/imgui_sdl.hpp"
#include "pc/machine.hpp"
#include "run/scaler.hpp"
#include "run/stepper.hpp"

struct SDL_Renderer;
struct SDL_Texture;

namespace inspect {

// ---- What the user asked for ---------------------------------------------------------

// A command a button, a slider or a key gave, taken by the loop (inspect.cpp)
// once the layout is drawn: the Controller's (explain/controller.hpp) or, for a
// host's command, the loop's own.
struct Issued {
    explain::Command command;
    int value = -2; // see explain::Command
};

// ---- Pictures the panels show ----------------------------------------------------------

// A streaming texture of a fixed size, refilled from 0x00RRGGBB pixels (the
// top byte is not read).
// Only the rectangle that differs from the last fill goes to the texture, and
// it is noted on the texture (TextureDamage, imgui_sdl.hpp), so that the
// window redraws only where the picture shows it.
class Picture {
public:
    Picture(SDL_Renderer* renderer, int width, int height);
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    void update(const uint32_t* pixels);
    // Only the rectangles given, from a picture of the texture's own size.
    void update(const uint32_t* pixels, const std::vector<run::Rect>& rects);
    // Rows [first, end) of a picture of the texture's own size; every row the
    // first time, when the texture holds nothing yet.
    void update_rows(const uint32_t* pixels, int first, int end);
    ImTextureID id() const;
    int width() const { return width_; }
    int height() const { return height_; }

private:
    SDL_Texture* texture_;
    int width_;
    int height_;
    std::vector<uint32_t> last_; // what the texture holds; empty before the first fill
    bool filled_ = false;        // the texture holds a picture
    TextureDamage damage_;
};

// The screen as the window shows it, at 4:3 with sharp scaling, made at the
// size it is shown at, so that it is drawn one picture pixel to a window pixel.
class ScreenPicture {
public:
    explicit ScreenPicture(SDL_Renderer* renderer) : renderer_(renderer) {}
    void update(const pc::Frame& frame, int width, int height);
    ImTextureID id() const { return picture_ ? picture_->id() : ImTextureID{}; }

private:
    SDL_Renderer* renderer_;
    std::unique_ptr<Picture> picture_;
    run::SharpScaler scaler_;
    std::vector<uint32_t> pixels_;
};

struct Pictures {
    explicit Pictures(SDL_Renderer* renderer);
    ScreenPicture screen; // at 4:3, the size it is shown at
    Picture shown;        // the page on screen, 320 x 200
    Picture drawn;        // the page being drawn, 320 x 200
    Picture pattern;      // row 200 of each page, where the drawers copy from: 9 bytes, 72 x 2
    Picture events;       // 800 dots x 449 lines, from the retrace down
    Picture whatif_real;  // the What-if panel's two monitors, 320 x 200
    Picture whatif;
    Picture sine; // the sine and the mirror, explain::SINE_WIDTH x SINE_HEIGHT
    // Where the screen's picture was last laid out in the window, for a picture
    // that redraws it alone.
    ImVec2 screen_pos;
    ImVec2 screen_size;
};

// ---- The panels ----------------------------------------------------------------------------

struct View {
    const run::Stepper& stepper;
    explain::Controller& controller; // read; the pointer's zoom and pan go to it directly
    Pictures& pictures;
    std::vector<Issued>& issued;     // what the controls asked for while drawing
    bool recording = false;          // a picture for a recording: no controls, no key hints
    explain::Texts* texts = nullptr; // if given, what the panels said, for a test to read
    // If given, where the items a reader must see were laid out (a text, a
    // register's field, a button, each panel's content as a whole), against the
    // part of their window that shows them (ImGui's own text metrics), for a
    // test to hold each to every screen size.
    struct Measured {
        std::string what;
        ImVec2 min, max;           // the item
        ImVec2 clip_min, clip_max; // what its window shows of it
    };
    std::vector<Measured>* measured = nullptr;
    // The window puts the screen's picture where the panel leaves room for it,
    // scaled as the `tubes` window scales it (playing, at full speed, where it
    // draws on the CPU): the panel lays it out and draws nothing there.
    bool screen_by_host = false;
};

// What one drawing of the layout shares between its panels: the operation the
// pointer is over in the event plot, if any, else the one that ran last.
// What the panels say, made once a picture.
struct Focus {
    std::optional<explain::Details> hovered;
    std::optional<explain::OpAt> hovered_at; // where it is in the logs
    explain::LastStep last;
    explain::Texts texts;
};

void screen_panel(const View& view, const Focus& focus);
void memory_panel(const View& view, const Focus& focus);
void events_panel(const View& view, Focus& focus);
void registers_panel(const View& view, const Focus& focus);
void cost_table(const View& view, const Focus& focus);      // by mark and by band
void band_arithmetic(const View& view, const Focus& focus); // why the grey band is as tall as it is
void controls_panel(const View& view, const Focus& focus);
void what_if_panel(const View& view); // explainers.cpp
void sine_panel(const View& view);
// What made what (source_panel.cpp): the Source panel with the line's
// instructions, the operation list with conditions and steps back, a pixel's
// chain and a write's data path, as tabs of one panel.
void source_panel(const View& view, const Focus& focus);

// Where each panel goes in a layout of the given size: side by side, none over
// another, whatever the size.
struct Place {
    ImVec2 pos;
    ImVec2 size;
};
struct Layout {
    Place screen, memory, events, registers, cost, controls, source;
    Place tour; // on the tour: the stop's text, whole
    // Too short a left column for both whole: display memory and the registers
    // are two tabs of one window, at `memory` (and `registers`, the same place).
    bool tabbed = false;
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
// The plot's picture as the controller has it, as opaque ARGB8888.
void plot_picture(const run::Stepper& stepper, const explain::Controller& controller, uint32_t* out);
// The plot's kept picture into its texture, only the rows it drew again since
// it was last taken.
void update_plot(const run::Stepper& stepper, const explain::Controller& controller, Picture& picture);
// The Sine and mirror tab's picture, as the panel shows it (opaque ARGB8888).
void sine_picture(const run::Stepper& stepper, const explain::SineView& view, uint32_t* out);

} // namespace inspect
