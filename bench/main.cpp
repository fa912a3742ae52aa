// The benchmark run: every case, then one line per ratio of our time to a peer's or to the
// limit's, "ratio <name> <ours/peer>" (below 1 means faster than the peer). The times compared
// are CPU times of one iteration: every case runs on one thread (the pipeline cases count the
// whole process, whose refresh thread may take a share of the work), and CPU time does not
// count the moments another process had the processor. Unless told otherwise, each case runs
// in five short repetitions interleaved at random with the other cases', and a ratio takes each
// case's fastest repetition: a shared machine slows whole stretches of a run, and a ratio of
// two times taken in different stretches would measure the machine rather than the code.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "bench.h"

namespace {

// The console output, and the CPU time of an iteration of each case that ran.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal, so that a log or a pipe gets plain text.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    // Prints a case once: its median over the repetitions, or its one run without repetitions.
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
                const double seconds =
                    run.cpu_accumulated_time / static_cast<double>(run.iterations);
                const auto [kept, added] = seconds_.emplace(run.benchmark_name(), seconds);
                if (!added && seconds < kept->second)
                    kept->second = seconds;
            }
            const bool repeated = run.repetitions > 1;
            if (repeated ? run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"
                         : run.run_type == Run::RT_Iteration)
                shown.push_back(run);
        }
        shown_.insert(shown_.end(), shown.begin(), shown.end());
    }

    // The cases in the order they were registered (interleaving runs them in a random order).
    void Finalize() override {
        std::stable_sort(shown_.begin(), shown_.end(), [](const Run& a, const Run& b) {
            return a.family_index != b.family_index
                       ? a.family_index < b.family_index
                       : a.per_family_instance_index < b.per_family_instance_index;
        });
        if (!shown_.empty())
            ConsoleReporter::ReportRuns(shown_);
        ConsoleReporter::Finalize();
    }

    // Ratios whose two cases both ran (a filter may have left some out).
    void PrintRatios() const {
        const struct {
            const char* name;
            const char* ours;
            const char* peer;
        } ratios[] = {
            {"scaled16_rot0_vs_libyuv_box", "ours/scaled16_rot0/random",
             "peer/libyuv_ScalePlane_16_box"},
            {"scaled16_rot90_vs_libyuv_box", "ours/scaled16_rot90/random",
             "peer/libyuv_ScalePlane_16_box"},
            {"1to1_16_rot90_vs_libyuv_rotate", "ours/1to1_16_rot90/random",
             "peer/libyuv_RotatePlane_16_rot90"},
            {"scaled16_rot0_vs_memcpy", "ours/scaled16_rot0/random", "limit/memcpy_480x640x16"},
            {"scaled16_rot90_vs_memcpy", "ours/scaled16_rot90/random", "limit/memcpy_480x640x16"},
            {"scaled16_rot0_vs_pixman_bilinear", "ours/scaled16_rot0/random",
             "peer/pixman_scale_r5g6b5_bilinear"},
            {"1to1_16_rot0_vs_memcpy_panel", "ours/1to1_16_rot0/random", "limit/memcpy_240x320x16"},
            {"scaled16_rot0_text_vs_libyuv_box", "ours/scaled16_rot0/text",
             "peer/libyuv_ScalePlane_16_box"},
            {"scaled16_rot90_text_vs_libyuv_box", "ours/scaled16_rot90/text",
             "peer/libyuv_ScalePlane_16_box"},
            {"1to1_16_rot90_text_vs_libyuv_rotate", "ours/1to1_16_rot90/text",
             "peer/libyuv_RotatePlane_16_rot90"},
            {"scaled8pal_rot0_text_vs_libyuv_box", "ours/scaled8pal_rot0/text",
             "peer/libyuv_ScalePlane_16_box"},
            {"scaled4_rot0_text_vs_libyuv_box", "ours/scaled4_rot0/text",
             "peer/libyuv_ScalePlane_16_box"},
            {"scaled2_rot0_text_vs_libyuv_box", "ours/scaled2_rot0/text",
             "peer/libyuv_ScalePlane_16_box"},
            {"scaled1_rot0_text_vs_libyuv_box", "ours/scaled1_rot0/text",
             "peer/libyuv_ScalePlane_16_box"},
            {"scaled8pal_rot90_text_vs_libyuv_box", "ours/scaled8pal_rot90/text",
             "peer/libyuv_ScalePlane_16_box"},
            // The whole drawing pipeline with the filter against the device driver alone.
            {"pipeline_scaled_vs_device", "pipeline/filter_scaled16/process_time",
             "pipeline/device16_480x640/process_time"},
            {"pipeline_1to1_rot90_vs_device", "pipeline/filter_1to1_16_rot90/process_time",
             "pipeline/device16_640x480/process_time"},
            // A game's refresh of the whole canvas through the escape against the blitter alone.
            {"gx_canvas_refresh_vs_blit", "gx/canvas_refresh_scaled16/process_time",
             "ours/scaled16_rot0/random"},
        };
        std::cout.flush();
        for (const auto& ratio : ratios) {
            const auto ours = seconds_.find(ratio.ours);
            const auto peer = seconds_.find(ratio.peer);
            if (ours != seconds_.end() && peer != seconds_.end() && peer->second > 0)
                std::printf("ratio %s %.3f\n", ratio.name, ours->second / peer->second);
        }
        std::fflush(stdout);
    }

  private:
    std::map<std::string, double> seconds_;
    std::vector<Run> shown_;
};

} // namespace

int main(int argc, char** argv) {
    // The defaults go first, so that the same options given on the command line win.
    char repetitions[] = "--benchmark_repetitions=5";
    char minTime[] = "--benchmark_min_time=0.1";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args{argv[0], repetitions, minTime, interleaving};
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    argc = static_cast<int>(args.size()) - 1;
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::RegisterBlitBenchmarks();
    bench::RegisterPeerBenchmarks();
    bench::RegisterPipelineBenchmarks();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
