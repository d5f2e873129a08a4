// Regular expressions for the tests' checks of what programs print, compiled
// in this one file: std::regex is a large template, and each test file that
// instantiated it took some 10 s longer to compile, 26 s under the sanitizers.
// Patterns are ECMAScript, as std::regex's default.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace test {

// Whether the whole of text matches pattern.
bool matches(const std::string& text, const std::string& pattern);

// The first match of pattern within text, as its groups ([0] the whole match),
// or nothing.
std::optional<std::vector<std::string>> search(const std::string& text, const std::string& pattern);

// Every match of pattern within text, in order, each as its groups.
std::vector<std::vector<std::string>> search_all(const std::string& text, const std::string& pattern);

// text with every match of pattern replaced by with.
std::string replace_all(const std::string& text, const std::string& pattern, const std::string& with);

} // namespace test
