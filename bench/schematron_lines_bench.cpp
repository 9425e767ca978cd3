// The official rule sets on large invoices: the first line of the CEN example 1 (CII and UBL)
// repeated until the invoice has N lines, every other line removed, evaluated by the rule sets
// as the checking core runs them (EN 16931 and XRechnung, compiled beforehand, on the invoice
// parsed once for both). The counter per_line is the time per invoice line; it must stay flat
// from 1,000 to 60,000 lines. parse_per_line is the share of the parse in it.
//
//   schematron_lines_bench --benchmark_filter=Cii   # 1,000, 10,000 and 60,000 lines
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "fakturo/official/schematron_run.hpp"
#include "read_file.hpp"

namespace {

constexpr const char* kCii = "xml/cii/cen-en16931/examples/CII_example1.xml";
constexpr const char* kUbl = "xml/ubl/cen-en16931/examples/ubl-tc434-example1.xml";

using bench_io::read_sample;

// The sample with its lines replaced by `lines` copies of the first one.
std::string with_lines(const char* path, const std::string& element, std::size_t lines) {
  const std::string s = read_sample(path);
  const std::string open = "<" + element + ">";
  const std::string close = "</" + element + ">";
  const std::size_t first = s.find(open);
  const std::size_t first_end = s.find(close, first) + close.size();
  std::size_t last_end = first_end;
  for (std::size_t at = s.find(close, first_end); at != std::string::npos;
       at = s.find(close, at + 1)) {
    last_end = at + close.size();
  }
  const std::string line = s.substr(first, first_end - first);
  std::string out = s.substr(0, first);
  out.reserve(s.size() + line.size() * lines);
  for (std::size_t i = 0; i < lines; ++i) out += line;
  out += s.substr(last_end);
  return out;
}

void evaluate(benchmark::State& state, const char* path, const char* element,
              std::vector<fakturo::RuleSet> keys) {
  const auto lines = static_cast<std::size_t>(state.range(0));
  const std::string xml = with_lines(path, element, lines);
  std::vector<std::shared_ptr<const fakturo::CompiledRuleSet>> sets;
  for (const fakturo::RuleSet key : keys) {
    auto set = fakturo::load_rule_set(key);
    if (!set) {
      state.SkipWithError(set.error().c_str());
      return;
    }
    sets.push_back(*set);
  }
  std::uint64_t checks = 0;
  double parse_seconds = 0;
  for (auto _ : state) {
    checks = 0;
    const auto start = std::chrono::steady_clock::now();
    auto document = fakturo::parse_rule_document(xml);
    parse_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!document) {
      state.SkipWithError(document.error().c_str());
      return;
    }
    for (const auto& set : sets) {
      auto run = fakturo::evaluate_rule_set(*set, **document, nullptr, nullptr);
      if (!run) {
        state.SkipWithError(run.error().c_str());
        return;
      }
      checks += run->checks;
    }
  }
  state.counters["checks"] = static_cast<double>(checks);
  state.counters["parse_per_line"] =
      parse_seconds * 1e6 / static_cast<double>(state.iterations() * lines);
  state.counters["per_line"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void BM_RulesCii(benchmark::State& state) {
  evaluate(state, kCii, "ram:IncludedSupplyChainTradeLineItem",
           {fakturo::RuleSet::en16931_cii, fakturo::RuleSet::xrechnung_cii});
}
void BM_RulesUbl(benchmark::State& state) {
  evaluate(state, kUbl, "cac:InvoiceLine",
           {fakturo::RuleSet::en16931_ubl, fakturo::RuleSet::xrechnung_ubl});
}

BENCHMARK(BM_RulesCii)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(60000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_RulesUbl)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(60000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
