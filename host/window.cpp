// Stand-in until the SDL2 window lands.
#include "host/frontends.hpp"

namespace host {
std::optional<int> run_window(const ViewOptions&) { return std::nullopt; }
} // namespace host
