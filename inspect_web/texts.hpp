// What the inspector page's panels say, as text: the operations and marks, the
// registers, the counters, written into one JSON record that the page's script
// puts into the DOM as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/machine.hpp"
#include "run/stepper.hpp"

namespace inspect_web {

std::string describe_op(const pc::BusOperation& op, pc::Ticks period_start);
std::string describe_mark(const pc::Mark& mark);

// The operation whose dots on the plot cover (line, dot), this period's first,
// then the period before's; nullptr when there is none.
const pc::BusOperation* op_at(const run::FrameLog& now, const run::FrameLog& before, const pc::TimingPreset& cost,
                              int line, int dot, const run::FrameLog** in);

// A JSON text built up in order; strings are escaped.
class Json {
public:
    Json& open(std::string_view key = {});        // {
    Json& close();                                  // }
    Json& list(std::string_view key = {});         // [
    Json& end_list();                               // ]
    Json& text(std::string_view key, std::string_view value);
    Json& number(std::string_view key, double value);
    Json& flag(std::string_view key, bool value);
    const std::string& str() const { return out_; }
    void clear() { out_.clear(); }

private:
    void key(std::string_view key);
    std::string out_;
};

// Writes the registers as a list of [text, changed, heading] lists; when
// highlight, a line is changed if it differs from last_lines, the lines of the
// last stop, which it then replaces (REGISTER_LINES of them).
void registers_json(const pc::Machine& machine, std::string* last_lines, bool highlight, Json& json);
constexpr int REGISTER_LINES = 24;

} // namespace inspect_web
