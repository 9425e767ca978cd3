// Speed of the 96-bit decimal on amounts as invoices carry them.
#include <benchmark/benchmark.h>

#include "base/decimal.hpp"

namespace {

// Times decimal operations one by one, each in its own benchmark. Apart from this one, the
// operands are parsed before the loop, so parsing is not counted there. Results go through
// DoNotOptimize, which keeps the compiler from dropping the work.
void BM_DecimalParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(base::Decimal::parse("12345.67"));
}
BENCHMARK(BM_DecimalParse);

void BM_DecimalAddAmounts(benchmark::State& state) {
  base::Decimal a = *base::Decimal::parse("12345.67");
  base::Decimal b = *base::Decimal::parse("0.19");
  for (auto _ : state) benchmark::DoNotOptimize(a.checked_add(b));
}
BENCHMARK(BM_DecimalAddAmounts);

void BM_DecimalMulRate(benchmark::State& state) {
  base::Decimal a = *base::Decimal::parse("12345.67");
  base::Decimal b = *base::Decimal::parse("0.19");
  // 12345.67 * 0.19 is 2345.6773, rounded to 2345.68 within the same timed step.
  for (auto _ : state) benchmark::DoNotOptimize(a.checked_mul(b).value().round(2));
}
BENCHMARK(BM_DecimalMulRate);

void BM_DecimalDivInexact(benchmark::State& state) {
  base::Decimal a = *base::Decimal::parse("100.00");
  // 100 / 3 has no finite decimal form, so the quotient has to be cut off.
  base::Decimal b = *base::Decimal::parse("3");
  for (auto _ : state) benchmark::DoNotOptimize(a.checked_div(b));
}
BENCHMARK(BM_DecimalDivInexact);

void BM_DecimalCompare(benchmark::State& state) {
  base::Decimal a = *base::Decimal::parse("12345.67");
  // The same value as a, written with one more fraction digit.
  base::Decimal b = *base::Decimal::parse("12345.670");
  for (auto _ : state) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_DecimalCompare);

void BM_DecimalToString(benchmark::State& state) {
  base::Decimal a = *base::Decimal::parse("-12345.67");
  for (auto _ : state) benchmark::DoNotOptimize(a.to_string());
}
BENCHMARK(BM_DecimalToString);

}  // namespace
