// The page's record, written in order by this small JSON writer rather than by
// nlohmann-json: with nlohmann-json the page came to 196,905 bytes gzip, over
// its 192 KiB budget; with this writer to 167,779. Strings are escaped, numbers
// written in their shortest exact form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace inspect_web {

class Json {
public:
    Json& open(std::string_view key = {}); // {
    Json& close();                         // }
    Json& list(std::string_view key = {}); // [
    Json& end_list();                      // ]
    Json& text(std::string_view key, std::string_view value);
    Json& number(std::string_view key, double value);
    Json& flag(std::string_view key, bool value);
    Json& texts(std::string_view key, const std::vector<std::string>& values);
    const std::string& str() const { return out_; }
    void clear() { out_.clear(); }

private:
    void key(std::string_view key);
    void quoted(std::string_view value);
    std::string out_;
};

} // namespace inspect_web
