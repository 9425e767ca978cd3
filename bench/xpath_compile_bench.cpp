// Compile speed on the expression texts of the four embedded rule files: every rule context,
// assert test and variable value, compiled as written (without the runner's prolog).
#include <benchmark/benchmark.h>

#include "xpath_rules.hpp"

namespace {

struct Corpus {
  std::vector<std::pair<xpath::StaticContext, std::vector<std::string>>> files;
  std::size_t bytes = 0;
  std::size_t count = 0;
};

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus out;
    for (const char* key : {"en16931-ubl", "en16931-cii", "xrechnung-ubl", "xrechnung-cii"}) {
      xpath_bench::RuleFile f = xpath_bench::load_rule_file(key);
      xpath::StaticContext ctx;
      xpath_bench::declare(ctx, f);
      std::vector<std::string> texts = f.lets;
      for (const auto& r : f.rules) {
        texts.push_back(r.context);
        texts.insert(texts.end(), r.lets.begin(), r.lets.end());
        for (const auto& a : r.asserts) texts.push_back(a.test);
      }
      for (const auto& t : texts) out.bytes += t.size();
      out.count += texts.size();
      out.files.emplace_back(std::move(ctx), std::move(texts));
    }
    return out;
  }();
  return c;
}

void BM_CompileRuleFileExpressions(benchmark::State& state) {
  const Corpus& c = corpus();
  std::size_t ok = 0;
  for (auto _ : state) {
    ok = 0;
    for (const auto& [ctx, texts] : c.files) {
      for (const auto& t : texts) {
        auto q = xpath::Query::compile(t, ctx);
        ok += q.ok();
        benchmark::DoNotOptimize(q);
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.count));
  state.counters["expressions"] = static_cast<double>(c.count);
  // The rest use variables and functions that only the runner's prolog declares.
  state.counters["compiled_alone"] = static_cast<double>(ok);
}
BENCHMARK(BM_CompileRuleFileExpressions)->Unit(benchmark::kMillisecond);

}  // namespace
