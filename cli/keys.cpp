// tubes-keys: the inspector's keys as the docs and the man page give them, made
// from the inspectors' one table of commands (explain/commands.cpp), so that
// --help, docs/keys.md, docs/inspector.md and tubes(1) cannot disagree.
// tools/docs_figures.py writes its output into them, and a test checks they
// hold it.
//
//   tubes-keys markdown | man
#include <cstdio>
#include <string>

#include "explain/controller.hpp"

int main(int argc, char** argv) {
    const std::string form = argc > 1 ? argv[1] : "markdown";
    if (form != "markdown" && form != "man") {
        std::fprintf(stderr, "tubes-keys: say markdown or man\n");
        return 2;
    }
    if (form == "markdown")
        std::printf("| key | in the inspector |\n|---|---|\n");
    for (const explain::CommandInfo& info : explain::COMMANDS) {
        if (*info.desktop_key == '\0')
            continue;
        const std::string key = explain::desktop_key_text(info);
        const std::string held = info.repeats ? " Held, it does it again." : "";
        if (form == "markdown")
            std::printf("| %s | %s%s |\n", key.c_str(), info.description, held.c_str());
        else
            std::printf(".TP\n.B %s\n%s%s\n", key.c_str(), info.description, held.c_str());
    }
    return 0;
}
