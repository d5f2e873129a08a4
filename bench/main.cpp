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
#include <vector>

namespace {

// What each benchmark measures, in the table's words.
const std::map<std::string, std::string> FIGURES = {
    {"BM_ComposeFrame", "one composed frame"},
    {"BM_ScanOut", "one scan-out"},
    {"BM_EmulatedFrame", "one whole emulated frame"},
    {"BM_Encode", "encoding one frame"},
    {"BM_WindowFrame", "window frame with damage tracking"},
    {"BM_WindowStartUp", "start-up to the first frame of the window, whole process"},
    {"BM_StartUpToFirstFrame", "start-up to the first frame, in process"},
    {"BM_ProgramStartUp", "start-up to the first frame, whole program"},
};

struct Figure {
    std::string what;
    double seconds = 0;        // wall time of one iteration, or of one frame
    double frames_per_s = 0;   // 0 where it does not apply
    double bus_ops = -1;       // -1 where it does not apply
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
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) {
                continue;
            }
            std::string name = run.benchmark_name();
            const std::string family = name.substr(0, name.find('/'));
            const auto known = FIGURES.find(family);
            Figure figure;
            figure.what = known != FIGURES.end() ? known->second : name;
            if (!run.report_label.empty()) {
                figure.what += " (" + run.report_label + ")";
            }
            figure.seconds = run.GetAdjustedRealTime() /
                             benchmark::GetTimeUnitMultiplier(run.time_unit);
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
            if (family == "BM_ProgramStartUp" || family == "BM_StartUpToFirstFrame") {
                start_up_s_ = std::max(start_up_s_, figure.seconds);
            }
        }
    }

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
            std::printf("| %s | %s | %s | %s |\n", f.what.c_str(), duration(f.seconds).c_str(),
                        fps.c_str(), ops.c_str());
        }
        std::printf("\nFrom `make bench` on %s, %u hardware threads, one core used.\n",
                    cpu_model().c_str(), std::thread::hardware_concurrency());
        if (emulated_isa8_fps_ > 0) {
            std::printf("Whole emulated frame (isa8): %.0f frames a second, target 20000: %s.\n",
                        emulated_isa8_fps_, emulated_isa8_fps_ >= 20000 ? "met" : "MISSED");
        }
        if (start_up_s_ > 0) {
            std::printf("Start-up to the first frame: %s, target under 100 ms: %s.\n",
                        duration(start_up_s_).c_str(), start_up_s_ < 0.1 ? "met" : "MISSED");
        }
    }

private:
    std::vector<Figure> figures_;
    double emulated_isa8_fps_ = 0;
    double start_up_s_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
