// What the command line's files share: a command line that parsed but asks for
// something impossible, and how that is said.
#pragma once

#include <stdexcept>
#include <string>

namespace cli {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Prints "tubes: MESSAGE (see 'tubes SUBCOMMAND --help')" on stderr, the
// message as one line; returns EXIT_USAGE.
int usage_error(const std::string& message, const std::string& subcommand);

// Writes out what is buffered for standard output and returns code, or
// EXIT_IO_ERROR with a message when the device could not take it.
int finish_stdout(int code);

} // namespace cli
