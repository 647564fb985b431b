// The whole-picture check every downloaded page goes through, on a page as
// the sample site serves it (a 1200 x 1600 JPEG padded to 150 KB) and on a
// picture of the same size with no padding.
#include <benchmark/benchmark.h>

#include <string>

#include "image/image_format.h"
#include "support/jpeg_maker.h"

namespace folivex {
namespace {

const std::string& Page(bool padded) {
  static const std::string padded_page = MakeJpeg({.width = 1200, .height = 1600, .target_size = 153600});
  static const std::string bare_page = MakeJpeg({.width = 1200, .height = 1600});
  return padded ? padded_page : bare_page;
}

void BM_IsCompleteImage(benchmark::State& state) {
  const std::string& page = Page(state.range(0) != 0);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(page.data());
  for (auto _ : state) benchmark::DoNotOptimize(IsCompleteImage(bytes, page.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_IsCompleteImage)->ArgName("padded")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace folivex

BENCHMARK_MAIN();
