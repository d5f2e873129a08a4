// Opening SDL's video for a front end that reads keys and no text: the Compose
// file it names to start faster is the environment's again once the video is
// up, and text input is off.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "sdl/video.hpp"
#include "support/harness.hpp"

namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

TEST(OpenVideo, ForKeysTakesNoTextAndPutsTheEnvironmentBack) {
    const harness::VirtualDisplay display(320, 240);
    setenv("DISPLAY", display.name().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");

    const std::optional<std::string> compose_files[] = {std::nullopt, std::string("/home/someone/.XCompose")};
    for (const auto& compose_file : compose_files) {
        SCOPED_TRACE(compose_file.value_or("XCOMPOSEFILE unset"));
        if (compose_file) {
            setenv("XCOMPOSEFILE", compose_file->c_str(), 1);
        } else {
            unsetenv("XCOMPOSEFILE");
        }
        std::string why;
        ASSERT_TRUE(sdl::open_video(why, sdl::Keyboard::keys)) << why;
        EXPECT_FALSE(SDL_IsTextInputActive());
        EXPECT_EQ(variable("XCOMPOSEFILE"), compose_file);
        SDL_Quit();
    }

    // Text, as SDL sets it up by itself.
    std::string why;
    ASSERT_TRUE(sdl::open_video(why, sdl::Keyboard::text)) << why;
    EXPECT_TRUE(SDL_IsTextInputActive());
    SDL_Quit();
}

} // namespace
