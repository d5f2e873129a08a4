// Two outputs that would be one file: found before anything is written.
#include "record/outputs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "files/output_file.hpp"

namespace record {

namespace {

struct Output {
    std::string option; // "--trace"
    std::string path;   // as given
    files::Destination where;
};

// How the command line names an output in a message.
std::string named(const Output& output) {
    if (output.option == "--stats")
        return output.option;
    return output.path == "-" ? output.option + " -" : output.option + " '" + output.path + "'";
}

std::string kind_of(mode_t type) {
    switch (type) {
    case S_IFREG: return "file";
    case S_IFIFO: return "pipe";
    case S_IFSOCK: return "socket";
    case S_IFCHR: return "device";
    default: return "file";
    }
}

// `later` and `earlier`, given in that order, lead to one place.
[[noreturn]] void clash(const Output& later, const Output& earlier) {
    const std::string both = named(later) + " and " + named(earlier);
    using Kind = files::Destination::Kind;
    const Kind a = later.where.kind, b = earlier.where.kind;
    if (later.option == "--stats" || earlier.option == "--stats")
        throw OutputsClash(both + " both want standard output");
    if (a == Kind::descriptor && b == Kind::descriptor && later.where.descriptor == earlier.where.descriptor)
        throw OutputsClash(both + " both write descriptor " + std::to_string(later.where.descriptor) +
                           (later.where.descriptor == STDOUT_FILENO ? ", standard output" : ""));
    if (a != Kind::descriptor && b != Kind::descriptor && (a == Kind::file || later.path == earlier.path))
        throw OutputsClash(both + " name the same file");
    throw OutputsClash(both + " lead to the same " + kind_of(later.where.type));
}

// The frames of the sequence `names` writes, first to last, against the
// other outputs: by name for those not made yet, and, for those that exist,
// by what each frame's name in the folder leads to.
void check_sequence(const FrameNames& names, const std::string& pattern, uint64_t first, uint64_t last,
                    const std::vector<Output>& others) {
    if (others.empty())
        return;
    const std::string folder = names.folder();
    const Output frames{"--output", pattern, {}};
    const auto frame_clash = [&](const Output& other, uint64_t number) {
        throw OutputsClash(named(other) + " and " + named(frames) + ": frame " + std::to_string(number) +
                           " of the sequence is the same file");
    };
    const auto in_range = [&](std::optional<uint64_t> number) { return number && *number >= first && *number <= last; };
    struct stat here {};
    const bool folder_known = stat(folder.empty() ? "." : folder.c_str(), &here) == 0;
    for (const Output& other : others) {
        const files::Destination& where = other.where;
        if (!where.exists && where.kind == files::Destination::Kind::file && folder_known &&
            where.device == here.st_dev && where.inode == here.st_ino) {
            const auto number = names.number_of(folder + where.name);
            if (in_range(number))
                frame_clash(other, *number);
        }
    }
    // The frames already there: a hard link or a symbolic link to another
    // output, or a link to the name another output will take.
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return; // making the frames fails, saying why
    struct Closer {
        DIR* dir;
        ~Closer() { closedir(dir); }
    } closer{dir};
    while (const dirent* entry = readdir(dir)) {
        const auto number = names.number_of(folder + entry->d_name);
        if (!in_range(number))
            continue;
        files::Destination where;
        try {
            where = files::destination(folder + entry->d_name);
        } catch (const files::IoError&) {
            continue; // writing that frame fails, saying why
        }
        for (const Output& other : others)
            if (where.same_as(other.where))
                frame_clash(other, *number);
    }
}

} // namespace

void check_outputs_apart(const RecordOptions& options, bool stats) {
    const FrameNames names(options.output);
    const bool sequence = options.format == OutputFormat::png && names.numbered();
    std::vector<Output> outputs;
    if (!sequence)
        outputs.push_back({"--output", options.output, files::destination(options.output)});
    if (!options.trace.empty())
        outputs.push_back({"--trace", options.trace, files::destination(options.trace)});
    if (!options.events.empty())
        outputs.push_back({"--events", options.events, files::destination(options.events)});
    if (stats)
        outputs.push_back({"--stats", "-", files::destination("-")});
    for (size_t later = 1; later < outputs.size(); ++later)
        for (size_t earlier = 0; earlier < later; ++earlier)
            if (outputs[later].where.same_as(outputs[earlier].where))
                clash(outputs[later], outputs[earlier]);
    if (sequence)
        check_sequence(names, options.output, options.view ? 1 : options.first, options.frames, outputs);
}

} // namespace record
