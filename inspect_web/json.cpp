// The page's JSON writer.
#include "inspect_web/json.hpp"

#include <fmt/format.h>

namespace inspect_web {

// A comma before every value but a container's first.
void Json::key(std::string_view name) {
    // The last character written decides the comma. A text value that ends in a brace cannot
    // mislead it, because quoted() always finishes with a quote mark.
    if (!out_.empty() && out_.back() != '{' && out_.back() != '[') {
        out_ += ',';
    }
    // An empty name stands for no name, as list elements and the outermost container need, so a
    // member whose key is the empty string cannot be written.
    if (!name.empty()) {
        quoted(name);
        out_ += ':';
    }
}

void Json::quoted(std::string_view value) {
    out_ += '"';
    for (const char c : value) {
        switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\n': out_ += "\\n"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out_ += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
            } else {
                out_ += c;
            }
        }
    }
    out_ += '"';
}

Json& Json::open(std::string_view name) {
    key(name);
    out_ += '{';
    return *this;
}

Json& Json::close() {
    out_ += '}';
    return *this;
}

Json& Json::list(std::string_view name) {
    key(name);
    out_ += '[';
    return *this;
}

Json& Json::end_list() {
    out_ += ']';
    return *this;
}

Json& Json::text(std::string_view name, std::string_view value) {
    key(name);
    quoted(value);
    return *this;
}

Json& Json::number(std::string_view name, double value) {
    key(name);
    out_ += fmt::format("{}", value); // the shortest form that reads back as the same double
    return *this;
}

Json& Json::flag(std::string_view name, bool value) {
    key(name);
    out_ += value ? "true" : "false";
    return *this;
}

Json& Json::texts(std::string_view name, const std::vector<std::string>& values) {
    // An empty vector still gives the key, with [] as its value.
    list(name);
    for (const std::string& v : values) {
        text({}, v);
    }
    return end_list();
}

} // namespace inspect_web
