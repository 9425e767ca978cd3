// The byte kit of the stored images: the checksum over a query key, a query's block and a
// schema image's body, the frame opened with and without it, and varints read as an image's
// payload holds them (mostly one byte, some long).
#include <benchmark/benchmark.h>

#include <string>

#include "base/bytes.hpp"
#include "base/checksum.hpp"
#include "base/image_frame.hpp"

namespace {

std::string bytes_of_size(std::size_t n) {
  std::string s(n, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (char& c : s) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    c = static_cast<char>(x >> 56);
  }
  return s;
}

void BM_Checksum(benchmark::State& state) {
  const std::string bytes = bytes_of_size(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(base::checksum64(bytes));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
// A query's key, a query's block, a rule set, a schema image.
BENCHMARK(BM_Checksum)->Arg(100)->Arg(4 << 10)->Arg(250 << 10)->Arg(560 << 10);

void BM_OpenFrame(benchmark::State& state, base::ImageCheck check) {
  const base::ImageFormat format{"BENCHIMG", 1, 0};
  std::string image = base::begin_frame(format);
  image += bytes_of_size(560 << 10);
  base::end_frame(image);
  for (auto _ : state) benchmark::DoNotOptimize(base::open_frame(image, format, check));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
}
BENCHMARK_CAPTURE(BM_OpenFrame, checksums, base::ImageCheck::checksums);
BENCHMARK_CAPTURE(BM_OpenFrame, bounds, base::ImageCheck::bounds);

void BM_ReadVarints(benchmark::State& state) {
  base::ByteWriter w;
  constexpr int kCount = 1 << 20;
  for (int i = 0; i < kCount; ++i) {
    // Seven in eight below 128, the rest up to 32 bits.
    const auto v = static_cast<std::uint64_t>(i) * 2654435761u;
    w.varint(i % 8 == 0 ? v & 0xFFFFFFFFu : v & 0x7F);
  }
  for (auto _ : state) {
    base::ByteReader r(w.out());
    std::uint64_t sum = 0;
    for (int i = 0; i < kCount; ++i) sum += r.varint();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_ReadVarints)->Unit(benchmark::kMillisecond);

}  // namespace
