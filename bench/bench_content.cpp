// The content functions the watcher runs on every new clip, at the largest
// sizes it accepts.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capture/content.h"

namespace {

// 2 MiB, that is 2,097,152 bytes; large_text fills exactly this many.
constexpr std::size_t kMaxText = 2 * 1024 * 1024;

// Ordinary prose-like text of exactly kMaxText bytes.
std::string large_text() {
  const std::string line = "The quick brown fox jumps over the lazy dog, then copies it again.\n";
  std::string text;
  text.reserve(kMaxText);
  while (text.size() + line.size() <= kMaxText) text += line;
  // Pads the tail so the size is exact: the 67-byte line fits 31,300 times (2,097,100 bytes),
  // leaving 52 bytes of 'x'.
  text.append(kMaxText - text.size(), 'x');
  return text;
}

void BM_HashText(benchmark::State& state) {
  const std::string text = large_text();
  for (auto _ : state) benchmark::DoNotOptimize(capture::hash_text(text));
  // Each iteration counts the whole 2 MiB text, so the output shows throughput in bytes per
  // second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_HashText);

void BM_HashImage(benchmark::State& state) {
  constexpr std::uint32_t width = 1920;
  constexpr std::uint32_t height = 1080;
  // A 1920x1080 RGBA buffer is 8,294,400 bytes, four per pixel; this benchmark reports time only.
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  // Each byte is the low eight bits of i * 31, which runs through all 256 values every 256 bytes,
  // so the image is no flat colour.
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 31);
  for (auto _ : state) benchmark::DoNotOptimize(capture::hash_image(width, height, rgba));
}
BENCHMARK(BM_HashImage);

void BM_ClassifyKind(benchmark::State& state) {
  const std::string text = large_text();
  for (auto _ : state) benchmark::DoNotOptimize(capture::classify_kind(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ClassifyKind);

}  // namespace
