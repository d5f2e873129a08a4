// The files a recording writes (--output, a sequence's frames, --trace,
// --events, and standard output for --stats) must be as many files, pipes or
// devices, whatever route leads to each.
#pragma once

#include <stdexcept>

#include "record/record.hpp"

namespace record {

// Two outputs lead to one place; the message names both, as the command line
// gave them.
struct OutputsClash : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Each output classified by files::destination(): two that are one file by
// device and inode, links followed (links to a file not made yet by the name
// they lead to), or one stream (standard output and a descriptor that is a
// copy of it), or a file that is one of the sequence's frames, throw
// OutputsClash, as does a stream that is standard error's file, pipe or
// device (the program's messages would go into it). An output that cannot be
// one (a block device, however reached) throws files::IoError. `stats`:
// standard output takes a line too.
void check_outputs_apart(const RecordOptions& options, bool stats);

} // namespace record
