// Runs the benchmarks with the usual console output, then prints the figures as a
// Markdown table (the one the README carries), with the machine they came from
// and the two targets a run can check by itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/bench.hpp"

namespace {

// What each benchmark measures, in the words of the README's table: a family's
// words with its label after them in brackets, or words of their own for a
// family and label.
const std::map<std::string, std::string> FIGURES = {
    {"BM_ComposeFrame", "one composed frame"},
    {"BM_EmulatedFrame", "one whole emulated frame"},
    {"BM_EmulatedFrameObserved", "one whole emulated frame"},
    {"BM_Encode", "encoding one frame"},
    {"BM_WindowScale", "drawing one frame in the window by CPU"},
    {"BM_WindowFrame", "window frame with damage tracking"},
    {"BM_WindowStartUp", "start-up to the first frame of the window, whole process"},
    {"BM_StartUpToFirstFrame", "start-up to the first frame with the figure, in process"},
    {"BM_ProgramStartUp", "`tubes record --frames 2`, exec to the PNG written"},
    {"BM_Record", "recording one minute (4206 frames), whole program"},
    {"BM_InspectorTexts", "the inspector's model and panel texts for one picture"},
};
const std::map<std::pair<std::string, std::string>, std::string> LABELLED_FIGURES = {
    {{"BM_ScanOut", "moving"}, "one scan-out, every row new"},
    {{"BM_ScanOut", "still"}, "one scan-out, the same page again"},
};

struct Figure {
    std::string what;
    double seconds = 0;      // wall time of one iteration, or of one frame
    double frames_per_s = 0; // 0 where it does not apply
    double bus_ops = -1;     // -1 where it does not apply
};

std::string cpu_model() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                return line.substr(colon + 2);
            }
        }
    }
    return "unknown CPU";
}

std::string duration(double seconds) {
    char text[32];
    if (seconds >= 1e-3) {
        std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    } else if (seconds >= 1e-6) {
        std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.0f ns", seconds * 1e9);
    }
    return text;
}

class TableReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred && run.error_message.find(bench::OVER_BOUND) == 0) {
                over_bound_ = true;
            }
            if (run.error_occurred || run.run_type != Run::RT_Iteration) {
                continue;
            }
            std::string name = run.benchmark_name();
            const std::string family = name.substr(0, name.find('/'));
            const auto known = FIGURES.find(family);
            const auto labelled = LABELLED_FIGURES.find({family, run.report_label});
            Figure figure;
            if (labelled != LABELLED_FIGURES.end()) {
                figure.what = labelled->second;
            } else {
                figure.what = known != FIGURES.end() ? known->second : name;
                if (!run.report_label.empty()) {
                    figure.what += " (" + run.report_label + ")";
                }
            }
            figure.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (const auto fps = run.counters.find("frames/s"); fps != run.counters.end()) {
                // Benchmarks that handle frames in batches give the time of one.
                figure.frames_per_s = fps->second.value;
                if (figure.frames_per_s > 0) {
                    figure.seconds = 1.0 / figure.frames_per_s;
                }
            }
            if (const auto ops = run.counters.find("bus_ops/frame"); ops != run.counters.end()) {
                figure.bus_ops = ops->second.value;
            }
            figures_.push_back(figure);
            if (family == "BM_EmulatedFrame" && run.report_label == "isa8") {
                emulated_isa8_fps_ = figure.frames_per_s;
            }
            if (family == "BM_Record") {
                slowest_record_fps_ = slowest_record_fps_ > 0 ? std::min(slowest_record_fps_, figure.frames_per_s)
                                                              : figure.frames_per_s;
            }
            if (family == "BM_ProgramStartUp" || family == "BM_StartUpToFirstFrame") {
                start_up_s_ = std::max(start_up_s_, figure.seconds);
            }
        }
    }

    bool over_bound() const { return over_bound_; } // a measured figure broke a promised bound

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n| figure | time | frames a second | bus operations a frame |\n");
        std::printf("|---|---:|---:|---:|\n");
        for (const Figure& f : figures_) {
            std::string fps = "";
            std::string ops = "";
            if (f.frames_per_s > 0) {
                fps = std::to_string(static_cast<long long>(f.frames_per_s + 0.5));
            }
            if (f.bus_ops >= 0) {
                ops = std::to_string(static_cast<long long>(f.bus_ops + 0.5));
            }
            // Empty cells as the README writes them: "| |".
            const auto cell = [](const std::string& text) {
                return text.empty() ? std::string(" |") : " " + text + " |";
            };
            std::printf("|%s%s%s%s\n", cell(f.what).c_str(), cell(duration(f.seconds)).c_str(), cell(fps).c_str(),
                        cell(ops).c_str());
        }
        std::printf("\nFrom `make bench` on %s, %u hardware threads, one core used except by the recordings.\n",
                    cpu_model().c_str(), std::thread::hardware_concurrency());
        if (emulated_isa8_fps_ > 0) {
            std::printf("Whole emulated frame (isa8): %.0f frames a second, target 20000: %s.\n", emulated_isa8_fps_,
                        emulated_isa8_fps_ >= 20000 ? "met" : "MISSED");
        }
        if (slowest_record_fps_ > 0) {
            std::printf("Slowest recording format: %.0f frames a second, target %.0f (%.0fx real time): %s.\n",
                        slowest_record_fps_, SLOWEST_RECORD_TARGET, SLOWEST_RECORD_TARGET / DISPLAY_RATE,
                        slowest_record_fps_ >= SLOWEST_RECORD_TARGET ? "met" : "MISSED");
        }
        if (start_up_s_ > 0) {
            std::printf("Start-up to the first frame: %s, target under 100 ms: %s.\n", duration(start_up_s_).c_str(),
                        start_up_s_ < 0.1 ? "met" : "MISSED");
        }
    }

private:
    // Every format, the PNG sequence's file a frame included, records a minute
    // of the display (70.1 frames a second) in about four seconds.
    static constexpr double SLOWEST_RECORD_TARGET = 1000;
    static constexpr double DISPLAY_RATE = 70.086;

    bool over_bound_ = false;
    std::vector<Figure> figures_;
    double emulated_isa8_fps_ = 0;
    double start_up_s_ = 0;
    double slowest_record_fps_ = 0;
};

// A reporter of our own does not go by --benchmark_color: colours only on a
// terminal, and never when asked not to, so that a redirected file holds text.
bool colour(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        for (const char* off : {"--benchmark_color=false", "--benchmark_color=no", "--benchmark_color=0"}) {
            if (arg == off) {
                return false;
            }
        }
    }
    return isatty(STDOUT_FILENO) != 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool coloured = colour(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    TableReporter reporter(coloured ? benchmark::ConsoleReporter::OO_ColorTabular
                                    : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.over_bound() ? 1 : 0;
}
