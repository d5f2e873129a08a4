// Opening SDL's video on a driver that shows something to a person, and
// noticing when the X server takes our window away.
#include "window/window.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

namespace window {

// SDL falls back to its "offscreen" and "dummy" drivers when the display named by
// DISPLAY does not answer (a stale DISPLAY in tmux or over SSH, a dead Wayland
// socket): the window then opens, nobody sees it, and the effect runs until
// killed. Those drivers are used only when the user names one in SDL_VIDEODRIVER.
bool open_video(std::string& why) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); // signals end the program as they end any other
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (chosen != nullptr && *chosen != '\0') {
        if (SDL_Init(SDL_INIT_VIDEO) == 0) {
            return true;
        }
        why = std::string("SDL_VIDEODRIVER=") + chosen + ": " + SDL_GetError();
        SDL_Quit();
        return false;
    }
    why.clear();
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value != nullptr ? value : "");
    };
    const auto add = [&](const std::string& reason) { why += (why.empty() ? "" : ", ") + reason; };
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const std::string name = SDL_GetVideoDriver(i);
        if (name == "offscreen" || name == "dummy" || name == "evdev") {
            continue;
        }
        // Drivers with nothing to connect to are not tried: libwayland would
        // print its own complaint about a missing runtime directory.
        const std::string display = name == "x11" ? variable("DISPLAY") : variable("WAYLAND_DISPLAY");
        if (name == "x11" && display.empty()) {
            continue;
        }
        if (name == "wayland" && (display.empty() || (display[0] != '/' && variable("XDG_RUNTIME_DIR").empty()))) {
            if (!display.empty()) {
                add("Wayland display '" + display + "' with no XDG_RUNTIME_DIR");
            }
            continue;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, name.c_str());
        if (SDL_Init(SDL_INIT_VIDEO) == 0) {
            return true;
        }
        SDL_Quit();
        if (name == "x11") {
            add("X display '" + display + "' does not answer");
        } else if (name == "wayland") {
            add("Wayland display '" + display + "' does not answer");
        }
    }
    if (why.empty()) {
        why = "no video driver that shows a window";
    }
    return false;
}

// ---- A window destroyed by another X client -------------------------------------
// `xdotool windowclose` and some window managers destroy a client's window
// outright instead of asking it to close. SDL's next drawing then draws on a
// window that no longer exists, and Xlib's default handler for that error ends
// the process with exit 1. Errors about our window are noted instead, and the
// view ends the effect as if its window had been closed.

namespace {

Display* watched_display = nullptr;
::Window watched = 0;
bool destroyed = false;
XErrorHandler previous_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* error) {
    if (watched != 0 && error->resourceid == watched &&
        (error->error_code == BadWindow || error->error_code == BadDrawable || error->error_code == BadMatch)) {
        destroyed = true;
        return 0;
    }
    return previous_handler != nullptr ? previous_handler(display, error) : 0;
}

} // namespace

void watch_for_destruction(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    watched_display = info.info.x11.display;
    watched = info.info.x11.window;
    destroyed = false;
    previous_handler = XSetErrorHandler(on_x_error);
}

// SDL_DestroyWindow's request fails for a window already destroyed, and the
// error would come back only in SDL_Quit, after SDL has put the default
// handler back: it is collected here instead.
void stop_watching() {
    if (watched_display == nullptr) {
        return;
    }
    XSync(watched_display, False);
    XSetErrorHandler(previous_handler);
    watched_display = nullptr;
    watched = 0;
}

bool destroyed_from_outside() { return destroyed; }

} // namespace window
