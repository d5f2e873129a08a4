// Two outputs that would be one file: found before anything is written.
#include "record/outputs.hpp"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <tuple>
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
// other outputs and each other: by name for those not made yet, and, for
// those that exist, by what each frame's name in the folder leads to (a
// frame's name that is a link to another frame's would take both frames).
void check_sequence(const FrameNames& names, const std::string& pattern, uint64_t first, uint64_t last,
                    const std::vector<Output>& others) {
    const std::string folder = names.folder();
    const Output frames{"--output", pattern, {}};
    const auto frame_clash = [&](const Output& other, uint64_t number) {
        throw OutputsClash(named(other) + " and " + named(frames) + ": frame " + std::to_string(number) +
                           " of the sequence is the same file");
    };
    const auto in_range = [&](std::optional<uint64_t> number) { return number && *number >= first && *number <= last; };
    struct stat here {};
    const bool folder_known = stat(folder.empty() ? "." : folder.c_str(), &here) == 0;
    // The frame whose name a file not made yet will have, if any.
    const auto frame_named = [&](const files::Destination& where) -> std::optional<uint64_t> {
        if (where.exists || where.kind != files::Destination::Kind::file || !folder_known ||
            where.device != here.st_dev || where.inode != here.st_ino)
            return std::nullopt;
        const auto number = names.number_of(folder + where.name);
        return in_range(number) ? number : std::nullopt;
    };
    for (const Output& other : others)
        if (const auto number = frame_named(other.where))
            frame_clash(other, *number);
    const auto frames_clash = [&](uint64_t a, uint64_t b) {
        throw OutputsClash(named(frames) + ": frames " + std::to_string(std::min(a, b)) + " and " +
                           std::to_string(std::max(a, b)) + " of the sequence are the same file");
    };
    // Where each frame's name that is a symbolic link has its file replaced:
    // the folder (by device and inode) and the name there. (Frames that are
    // hard links of each other are apart: each name is replaced on its own.)
    std::map<std::tuple<dev_t, ino_t, std::string>, uint64_t> linked;
    // The frames already there: a hard link or a symbolic link to another
    // output, or a link to the name another output or frame will take.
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
        struct stat entry_info {};
        const bool is_link = entry->d_type == DT_LNK ||
                             (entry->d_type == DT_UNKNOWN &&
                              lstat((folder + entry->d_name).c_str(), &entry_info) == 0 && S_ISLNK(entry_info.st_mode));
        if (others.empty() && !is_link)
            continue; // a file of its own: replaced by its name alone
        files::Destination where;
        try {
            where = files::destination(folder + entry->d_name);
        } catch (const files::IoError&) {
            continue; // writing that frame fails, saying why
        }
        for (const Output& other : others)
            if (where.same_as(other.where))
                frame_clash(other, *number);
        if (!is_link || where.kind != files::Destination::Kind::file)
            continue;
        const size_t slash = where.target.rfind('/');
        const std::string target_folder = slash == std::string::npos ? "." : where.target.substr(0, slash + 1);
        struct stat there {};
        if (stat(target_folder.c_str(), &there) != 0)
            continue;
        const std::string target_name = where.target.substr(slash + 1);
        if (there.st_dev == here.st_dev && there.st_ino == here.st_ino) {
            const auto taken = names.number_of(folder + target_name);
            if (in_range(taken) && *taken != *number)
                frames_clash(*number, *taken);
        }
        const auto [at, fresh] = linked.try_emplace({there.st_dev, there.st_ino, target_name}, *number);
        if (!fresh)
            frames_clash(*number, at->second);
    }
}

// The program's messages go to standard error, as it goes: a stream of the
// recording's that is the same file, pipe or device (`--output - > f 2>&1`)
// would have them in its bytes. --stats's line is text beside them, as a log
// holds both. The null device keeps nothing to spoil, and a terminal is
// refused as an output on its own.
void check_apart_from_messages(const std::vector<Output>& outputs) {
    struct stat messages {};
    if (fstat(STDERR_FILENO, &messages) != 0 || isatty(STDERR_FILENO) ||
        (S_ISCHR(messages.st_mode) && messages.st_rdev == makedev(1, 3)))
        return;
    for (const Output& output : outputs)
        if (output.option != "--stats" && output.where.kind != files::Destination::Kind::file && output.where.exists &&
            output.where.device == messages.st_dev && output.where.inode == messages.st_ino)
            throw OutputsClash(named(output) + " and standard error lead to the same " + kind_of(output.where.type) +
                               ": the program's messages would go into it");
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
    check_apart_from_messages(outputs);
    if (sequence)
        check_sequence(names, options.output, options.view ? 1 : options.first, options.frames, outputs);
}

} // namespace record
