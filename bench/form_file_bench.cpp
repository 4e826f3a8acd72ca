// Reading and writing form files: a version-59 form of 500 elements
// (labels, input fields, memos and one page control), and version-58 forms
// of 500 and 5,000 elements without names, whose names are made while they
// load.  The last two show that making names grows about linearly with the
// element count: 5,000 elements should take at most 20 times as long as 500.
#include <benchmark/benchmark.h>

#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldMask.h"
#include "app/forms/model/tests/support/FormFileBytes.h"

namespace {

std::span<const uint8_t> Span(const std::string& Bytes) {
  return {reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()};
}

void BM_ReadV59(benchmark::State& State) {
  const std::string file = LargeFormFile(59, 500, true);
  for (auto _ : State) {
    THldMask form;
    LoadFormFromBytes(form, Span(file), "/b/Form.frm", "/b/");
    benchmark::DoNotOptimize(form.GetPageCount());
  }
}
BENCHMARK(BM_ReadV59)->Unit(benchmark::kMicrosecond);

void BM_WriteV59(benchmark::State& State) {
  const std::string file = LargeFormFile(59, 500, true);
  THldMask form;
  LoadFormFromBytes(form, Span(file), "/b/Form.frm", "/b/");
  for (auto _ : State) benchmark::DoNotOptimize(SaveFormToBytes(form, "/b/"));
}
BENCHMARK(BM_WriteV59)->Unit(benchmark::kMicrosecond);

void BM_ReadV58Unnamed(benchmark::State& State) {
  const std::string file = LargeFormFile(58, int32_t(State.range(0)), false);
  for (auto _ : State) {
    THldMask form;
    LoadFormFromBytes(form, Span(file), "/b/Form.frm", "/b/");
    benchmark::DoNotOptimize(form.GetPageCount());
  }
}
BENCHMARK(BM_ReadV58Unnamed)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
