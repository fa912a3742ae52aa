// What the blitters are measured against: libyuv's and pixman's scaling and rotation of 16-bit
// planes of the same sizes (peers), and plain copies of the bytes a refresh reads (the limit).
#include <benchmark/benchmark.h>
#include <libyuv/rotate.h>
#include <libyuv/scale.h>
#include <pixman.h>

#include <cstring>

#include "bench.h"

namespace bench {

namespace {

constexpr size_t kVirtualPixels = size_t{kVirtualWidth} * kVirtualHeight;
constexpr size_t kPanelPixels = size_t{kPanelWidth} * kPanelHeight;

// 16-bit pixels of seeded random content.
std::vector<uint16_t> RandomPixels(size_t count) {
    const std::vector<uint8_t> bytes = RandomBytes(2 * count, 1);
    std::vector<uint16_t> pixels(count);
    std::memcpy(pixels.data(), bytes.data(), bytes.size());
    return pixels;
}

void MemoryCopy(benchmark::State& state, size_t bytes) {
    const std::vector<uint8_t> source = RandomBytes(bytes, 1);
    std::vector<uint8_t> target(bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

// 480 x 640 onto 240 x 320, each target pixel the average of its 2 x 2 block.
void LibyuvScaleBox(benchmark::State& state) {
    const std::vector<uint16_t> source = RandomPixels(kVirtualPixels);
    std::vector<uint16_t> target(kPanelPixels);
    for (auto _ : state) {
        libyuv::ScalePlane_16(source.data(), kVirtualWidth, kVirtualWidth, kVirtualHeight,
                              target.data(), kPanelWidth, kPanelWidth, kPanelHeight,
                              libyuv::kFilterBox);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(2 * kVirtualPixels));
}

// A 240 x 320 plane turned by 90 degrees into 320 x 240.
void LibyuvRotate90(benchmark::State& state) {
    const std::vector<uint16_t> source = RandomPixels(kPanelPixels);
    std::vector<uint16_t> target(kPanelPixels);
    for (auto _ : state) {
        libyuv::RotatePlane_16(source.data(), kPanelWidth, target.data(), kPanelHeight, kPanelWidth,
                               kPanelHeight, libyuv::kRotate90);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(2 * kPanelPixels));
}

// 480 x 640 RGB 5-6-5 onto 240 x 320 through a scale transform. Bilinear sampling at a factor
// of two lands between four source pixels, so each target pixel averages a 2 x 2 block.
void PixmanScale(benchmark::State& state) {
    std::vector<uint16_t> source = RandomPixels(kVirtualPixels);
    std::vector<uint16_t> target(kPanelPixels);
    pixman_image_t* from =
        pixman_image_create_bits(PIXMAN_r5g6b5, kVirtualWidth, kVirtualHeight,
                                 reinterpret_cast<uint32_t*>(source.data()), 2 * kVirtualWidth);
    pixman_image_t* to =
        pixman_image_create_bits(PIXMAN_r5g6b5, kPanelWidth, kPanelHeight,
                                 reinterpret_cast<uint32_t*>(target.data()), 2 * kPanelWidth);
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(2.0),
                                pixman_double_to_fixed(2.0));
    pixman_image_set_transform(from, &transform);
    pixman_image_set_filter(from, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, 0, 0, 0, 0, 0, 0, kPanelWidth,
                                 kPanelHeight);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    pixman_image_unref(to);
    pixman_image_unref(from);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(2 * kVirtualPixels));
}

} // namespace

void RegisterPeerBenchmarks() {
    benchmark::RegisterBenchmark("limit/memcpy_480x640x16", MemoryCopy, 2 * kVirtualPixels)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("limit/memcpy_240x320x16", MemoryCopy, 2 * kPanelPixels)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("peer/libyuv_ScalePlane_16_box", LibyuvScaleBox)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("peer/libyuv_RotatePlane_16_rot90", LibyuvRotate90)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("peer/pixman_scale_r5g6b5_bilinear", PixmanScale)
        ->Unit(benchmark::kMicrosecond);
}

} // namespace bench
