// The `tubes` command line: show the effect, or record it.
#pragma once

namespace host {

// Exit codes: the effect's own when it ran to its end; 1 when a file could not
// be written or nothing could show the effect; 2 for a bad command line.
constexpr int EXIT_IO_ERROR = 1;
constexpr int EXIT_USAGE = 2;

// Parses the command line and runs what it asks for; returns the exit code.
int run_cli(int argc, char** argv);

} // namespace host
