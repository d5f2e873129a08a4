// A fresh temporary directory for a test, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    std::vector<std::string> names() const { return names_in(path_); } // what is in it, sorted, hidden files too
    static std::vector<std::string> names_in(const std::filesystem::path& directory);

private:
    std::filesystem::path path_;
};

} // namespace test
