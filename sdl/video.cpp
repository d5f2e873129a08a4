// Opening SDL's video on a driver that shows something to a person, and
// noticing when another X client takes a window away.
#include "sdl/video.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace sdl {

namespace {

// SDL sets text input up when its video starts, whatever the program reads.
// On X11 that opens an input method, and Xlib's own (the one used unless an
// input method server is named) reads the locale's whole Compose table then:
// 5,700 lines for a UTF-8 locale, about 7 ms of CPU, a third of the window's
// start-up. A program that reads keys and no text never uses the table, so
// for the time the video starts XCOMPOSEFILE names an empty one. This runs
// before the program has a second thread, as setenv needs.
//
// Once the video is up, text input stops: an input method on D-Bus (IBus,
// Fcitx) is otherwise offered every key first, and keeps those it composes
// with, which would then never reach the PC.
bool init_video(Keyboard keyboard) {
    if (keyboard == Keyboard::text) {
        return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
    const char* set = std::getenv("XCOMPOSEFILE");
    const std::optional<std::string> previous = set != nullptr ? std::optional<std::string>(set) : std::nullopt;
    setenv("XCOMPOSEFILE", "/dev/null", 1);
    const bool opened = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (previous) {
        setenv("XCOMPOSEFILE", previous->c_str(), 1);
    } else {
        unsetenv("XCOMPOSEFILE");
    }
    if (opened) {
        SDL_StopTextInput();
    }
    return opened;
}

// An X server that ends (or a connection that breaks) mid-run is fatal to
// Xlib: it calls this, and ends the process itself should this return. The
// default prints Xlib's own two lines; ours is one line of the program's, and
// exit status 1 as for any display that cannot show the effect. Nothing more
// can be asked of the display, so nothing is tidied that would ask it.
int on_x_connection_lost(Display* display) {
    char line[512];
    const int length = std::snprintf(line, sizeof line,
                                     "tubes: the connection to X display '%s' was lost (its server ended, or the "
                                     "connection broke)\n",
                                     display != nullptr ? DisplayString(display) : "");
    if (length > 0) {
        const ssize_t ignored = write(STDERR_FILENO, line,
                                      std::min<size_t>(static_cast<size_t>(length), sizeof line - 1));
        (void)ignored;
    }
    _exit(1);
}

// Once SDL's video runs on X11: every connection of the process (SDL's, and
// the shared-memory presenter's own) has the one handler.
void handle_lost_connections() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::string(driver) == "x11") {
        XSetIOErrorHandler(on_x_connection_lost);
    }
}

} // namespace

// SDL falls back to its "offscreen" and "dummy" drivers when the display named by
// DISPLAY does not answer (a stale DISPLAY in tmux or over SSH, a dead Wayland
// socket): the window then opens, nobody sees it, and the effect runs until
// killed. Those drivers are used only when the user names one in SDL_VIDEODRIVER.
bool open_video(std::string& why, Keyboard keyboard) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); // signals end the program as they end any other
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (chosen != nullptr && *chosen != '\0') {
        if (init_video(keyboard)) {
            handle_lost_connections();
            return true;
        }
        why = std::string("SDL_VIDEODRIVER=") + chosen + ": " + SDL_GetError();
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
        if (init_video(keyboard)) {
            handle_lost_connections();
            return true;
        }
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

// SDL draws on 15-, 16- and 24-bit TrueColor visuals; at 8 bits (a palette)
// or 30 it makes the window and then cannot make its surface ("Unknown window
// pixel format"), which tells a user nothing about what to change.
std::string unsupported_depth(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return {};
    }
    Display* display = info.info.x11.display;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, info.info.x11.window, &attributes) == 0) {
        return {};
    }
    const int depth = attributes.depth;
    const bool true_colour = attributes.visual != nullptr && attributes.visual->c_class == TrueColor;
    if ((depth == 15 || depth == 16 || depth == 24) && true_colour) {
        return {};
    }
    return "X display '" + std::string(DisplayString(display)) + "' is " + std::to_string(depth) + " bits deep" +
           (true_colour ? "" : ", not TrueColor") +
           "; the window draws at a depth of 15, 16 or 24 bits, TrueColor (Xvfb: -screen 0 1024x768x24)";
}

bool window_manager_running(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return true;
    }
    Display* display = info.info.x11.display;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) {
        return false; // no client has ever named the atom
    }
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool named = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &items, &after, &data) == Success &&
                       type == XA_WINDOW && items == 1;
    if (data != nullptr) {
        XFree(data);
    }
    return named;
}

// ---- A window destroyed by another X client -------------------------------------
// `xdotool windowclose` and some window managers destroy a client's window
// outright instead of asking it to close. SDL's next drawing then draws on a
// window that no longer exists, and Xlib's default handler for that error ends
// the process with exit 1. Errors about the window are noted instead, and the
// front end ends the effect as if its window had been closed.

namespace {

// SDL makes a new X window for the same SDL_Window when a renderer needs
// another visual (OpenGL's), so every X window the SDL window has had counts.
SDL_Window* watched_window = nullptr;
Display* watched_display = nullptr;
::Window watched[4] = {};
int watched_count = 0;
bool destroyed = false;
XErrorHandler previous_handler = nullptr;
bool handler_installed = false;

bool is_watched(::Window window) {
    for (int i = 0; i < watched_count; ++i) {
        if (watched[i] == window) {
            return true;
        }
    }
    return false;
}

// Notes the X window the SDL window has now. Reads SDL's own record; no request
// goes to the X server.
void note_current_window() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (watched_window == nullptr || !SDL_GetWindowWMInfo(watched_window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    watched_display = info.info.x11.display;
    if (!is_watched(info.info.x11.window)) {
        watched[watched_count % 4] = info.info.x11.window;
        watched_count = watched_count < 4 ? watched_count + 1 : 4;
    }
}

// A window that is gone shows as BadWindow or BadDrawable to core requests, and
// as an extension's own error to its requests (GLXBadDrawable to a swap).
int on_x_error(Display* display, XErrorEvent* error) {
    const bool about_a_window = error->error_code == BadWindow || error->error_code == BadDrawable ||
                                error->error_code == BadMatch || error->error_code >= FirstExtensionError;
    if (is_watched(error->resourceid) && about_a_window) {
        destroyed = true;
        return 0;
    }
    return previous_handler != nullptr ? previous_handler(display, error) : 0;
}

} // namespace

void watch_for_destruction(SDL_Window* window) {
    if (window != watched_window) {
        watched_window = window;
        watched_count = 0;
        destroyed = false;
    }
    note_current_window();
    if (watched_display != nullptr && !handler_installed) {
        previous_handler = XSetErrorHandler(on_x_error);
        handler_installed = true;
    }
}

bool destroyed_from_outside() {
    note_current_window();
    return destroyed;
}

// SDL_DestroyWindow's request fails for a window already destroyed, and the
// error would come back only in SDL_Quit, after SDL has put the default
// handler back: it is collected here instead.
void stop_watching() {
    watched_window = nullptr;
    if (watched_display == nullptr) {
        return;
    }
    XSync(watched_display, False);
    if (handler_installed) {
        XSetErrorHandler(previous_handler);
        handler_installed = false;
    }
    watched_display = nullptr;
    watched_count = 0;
}

bool events_waiting() {
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) {
        return true;
    }
    if (watched_display == nullptr) {
        return true;
    }
    if (XEventsQueued(watched_display, QueuedAlready) > 0) {
        return true;
    }
    pollfd connection{ConnectionNumber(watched_display), POLLIN, 0};
    return poll(&connection, 1, 0) != 0; // an error too: let SDL find out what it is
}

bool gpu_device_present() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) {
            return true;
        }
    }
    return std::filesystem::exists("/dev/nvidiactl", error);
}

} // namespace sdl
