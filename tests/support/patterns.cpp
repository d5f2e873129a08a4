// The tests' regular expressions, over std::regex.
#include "support/patterns.hpp"

#include <regex>

namespace test {

namespace {

// Wraps std::regex, compiling the pattern on each call and returning matches as plain strings. A
// group that took no part becomes an empty string, so indices hold: (a)|(b) on "b" gives "b", "",
// "b".
std::vector<std::string> groups(const std::smatch& match) {
    std::vector<std::string> all;
    all.reserve(match.size());
    for (const auto& group : match)
        all.push_back(group.str());
    return all;
}

} // namespace

bool matches(const std::string& text, const std::string& pattern) {
    return std::regex_match(text, std::regex(pattern));
}

std::optional<std::vector<std::string>> search(const std::string& text, const std::string& pattern) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(pattern)))
        return std::nullopt;
    return groups(match);
}

std::vector<std::vector<std::string>> search_all(const std::string& text, const std::string& pattern) {
    // Needs a name of its own, because the iterators keep a pointer to it.
    const std::regex compiled(pattern);
    std::vector<std::vector<std::string>> all;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), compiled); it != std::sregex_iterator(); ++it)
        all.push_back(groups(*it));
    return all;
}

// In the replacement $1 and $& stand for a group and the whole match, and $$ for a dollar sign.
std::string replace_all(const std::string& text, const std::string& pattern, const std::string& with) {
    return std::regex_replace(text, std::regex(pattern), with);
}

} // namespace test
