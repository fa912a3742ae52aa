// The benchmark run: every case, then one line per ratio of our time to a peer's or to the
// limit's, "ratio <name> <ours/peer>" (below 1 means faster than the peer). The times compared
// are CPU times of one iteration: every case runs on one thread, and CPU time does not count
// the moments another process had the processor.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>

#include "bench.h"

namespace {

// The console output, and the CPU time of an iteration of each case that ran.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal, so that a log or a pipe gets plain text.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
                seconds_[run.benchmark_name()] =
                    run.cpu_accumulated_time / static_cast<double>(run.iterations);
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
            {"scaled1_rot0_text_vs_libyuv_box", "ours/scaled1_rot0/text",
             "peer/libyuv_ScalePlane_16_box"},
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
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::RegisterBlitBenchmarks();
    bench::RegisterPeerBenchmarks();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
