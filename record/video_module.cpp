// Finding and loading tubes-video.so, the recorder's libav module.
#include "record/video.hpp"

#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace record::video {

namespace {

const char* format_name(Format format) {
    switch (format) {
    case Format::gif: return "GIF";
    case Format::webm: return "WebM";
    case Format::mp4: return "MP4";
    }
    return "video";
}

// The folder the running program is in: /proc/self/exe names it even when it
// was started through a symlink or by PATH.
std::string executable_folder() {
    std::vector<char> path(4096);
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return ".";
    std::string folder(path.data(), static_cast<size_t>(length));
    const size_t slash = folder.rfind('/');
    return slash == std::string::npos ? "." : folder.substr(0, slash);
}

OpenFunction* load(Format format) {
    static OpenFunction* open = nullptr;
    if (open)
        return open;
    const std::string folder = executable_folder();
    const std::string places[] = {folder + "/" + MODULE_NAME, folder + "/" TUBES_MODULE_DIR "/" + MODULE_NAME};
    const std::string needs = std::string("writing ") + format_name(format) + " needs " + MODULE_NAME + " and libav";
    for (const std::string& place : places) {
        if (access(place.c_str(), F_OK) != 0)
            continue;
        // Kept loaded until the process ends; its encoders are deleted before.
        void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module)
            throw ModuleError(needs + ": " + dlerror()); // names the library that is missing
        auto* found = reinterpret_cast<OpenFunction*>(dlsym(module, OPEN_SYMBOL));
        if (!found)
            throw ModuleError(needs + ": " + place + " is from another version of tubes");
        open = found;
        return open;
    }
    throw ModuleError(needs + ": no " + MODULE_NAME + " in " + folder + " or " + folder + "/" TUBES_MODULE_DIR);
}

} // namespace

std::unique_ptr<Encoder> open_encoder(const Settings& settings) {
    OpenFunction* open = load(settings.format);
    return std::unique_ptr<Encoder>(open(settings));
}

} // namespace record::video
