// What the inspector page's panels say, written as one JSON record that the
// page's script puts into the DOM as it stands. The facts come from the
// inspector's model (explain/); this file only puts them into words and JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "explain/explain.hpp"
#include "pc/machine.hpp"
#include "run/stepper.hpp"

namespace inspect_web {

// A JSON text built up in order; strings are escaped.
class Json {
public:
    Json& open(std::string_view key = {}); // {
    Json& close();                         // }
    Json& list(std::string_view key = {}); // [
    Json& end_list();                      // ]
    Json& text(std::string_view key, std::string_view value);
    Json& number(std::string_view key, double value);
    Json& flag(std::string_view key, bool value);
    const std::string& str() const { return out_; }
    void clear() { out_.clear(); }

private:
    void key(std::string_view key);
    std::string out_;
};

// The index within its log of the operation whose dots on the event plot cover
// (line, dot): this period's first, then the period before's. False for none.
bool op_at(const run::FrameLog& now, const run::FrameLog& before, const pc::TimingPreset& cost, int line, int dot,
           const run::FrameLog*& log, size_t& index);

// One operation's details as {title, line, where, latches?, source?, destination?}.
void details_json(const explain::Details& details, Json& json);

// The registers as a list of [block, name, value, changed].
void registers_json(const explain::Registers& registers, const std::vector<size_t>& changed, Json& json);

// The cost table of one frame log, its band's arithmetic and the same counts
// priced at every timing, as {rows, bands, total, arithmetic, presets}.
void cost_json(const run::FrameLog& log, pc::Timing timing, Json& json);

} // namespace inspect_web
