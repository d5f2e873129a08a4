// What the front ends on SDL share: its video opened on a driver that shows a
// window to a person, with signals left to end the program as they end any
// other, and a window that another X client destroys noticed, not fatal.
#pragma once

#include <string>

struct SDL_Window;

namespace sdl {

// What a front end reads from the keyboard: only which keys go down and up, or
// text as well (compose sequences, an input method's compositions).
enum class Keyboard { keys, text };

// SDL_InitSubSystem for video on the first driver that shows a window to a
// person (never offscreen or dummy, unless SDL_VIDEODRIVER names one). False,
// with the reason in why, when none opens. With Keyboard::keys no text input
// is set up, and keys go to the program, never to an input method first.
bool open_video(std::string& why, Keyboard keyboard = Keyboard::text);

// Why a window could not be drawn on when the display's depth is one the
// front ends do not draw at (they draw at 15, 16 and 24 bits, TrueColor):
// "the display's depth is 8 bits ...". Empty when the depth is one of those,
// or the display is not X11.
std::string unsupported_depth(SDL_Window* window);

// Whether the machine has a GPU that OpenGL could run on: on Linux a hardware
// driver works through a DRM device (Mesa's drivers) or NVIDIA's own nodes.
// Without one, OpenGL is Mesa's llvmpipe on the CPU.
bool gpu_device_present();

// Whether a window manager runs on the window's X display (one that says so,
// as EWMH asks, on the root window). True where it cannot tell (not X11).
// Without one, nobody grants full screen: SDL still believes it has it and
// reports the screen's size while the window keeps its own.
bool window_manager_running(SDL_Window* window);

// Notes when another X client destroys the window, instead of dying of the X
// error SDL's next drawing raises. Nothing on a display other than X11. Call it
// again once a renderer is made: for OpenGL SDL replaces the X window.
void watch_for_destruction(SDL_Window* window);
bool destroyed_from_outside(); // ask once a frame, while the window lives
void stop_watching();          // once the window is destroyed, before SDL_Quit

// Whether SDL may have an event to give: one in its queue, or input waiting on
// the watched window's X connection, read by Xlib and not yet taken or still in
// the socket. Asking SDL itself (SDL_PollEvent) costs a round of Xlib calls and
// system calls; this costs one poll(2). True where it cannot tell (not X11).
bool events_waiting();

} // namespace sdl
