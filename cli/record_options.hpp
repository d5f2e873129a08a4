// What `tubes record` asks of the recorder, checked against the files it names.
#pragma once

#include <memory>

#include "cli/cli.hpp"
#include "record/record.hpp"

namespace inspect {
class OffscreenLayout;
}

namespace cli {

// The recorder's options for line. Throws UsageError for what cannot be
// recorded as asked (an output of no known format, a format that cannot be
// streamed, a trace that is the output); `layout` is given the inspector's
// panels to draw for record --inspect, and must outlive the recording.
record::RecordOptions record_options(const CommandLine& line, pc::Timing timing,
                                     std::shared_ptr<inspect::OffscreenLayout>& layout);

} // namespace cli
