// Stand-in until the terminal view lands.
#include "host/frontends.hpp"

namespace host {
std::optional<int> run_terminal(const ViewOptions&) { return std::nullopt; }
} // namespace host
