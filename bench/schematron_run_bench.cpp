// The whole official rule run: parse the embedded rule files, compile and prepare them, and
// evaluate EN 16931 and XRechnung on one invoice, as the rule worker does it for every check
// (on a fresh worker thread each time, as in a check; wall time).
//
//   schematron_run_bench --benchmark_filter=Typical   # the two typical XRechnung invoices
//   schematron_run_bench --benchmark_filter=Lines     # 10, 100 and 1,000 invoice lines
//   schematron_run_bench --benchmark_filter=Evaluate  # evaluation alone, rule sets compiled
#include <benchmark/benchmark.h>

#include <string>

#include "base/thread.hpp"
#include "fakturo/official/official.hpp"
#include "fakturo/official/schematron_run.hpp"
#include "read_file.hpp"
#include "xpath/query_image.hpp"
#include "xpath/xpath.hpp"

namespace {

using bench_io::read_sample;

constexpr const char* kUbl =
    "xml/ubl/kosit-xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml";
constexpr const char* kCii =
    "xml/cii/kosit-xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_uncefact.xml";

// The sample with its first line element repeated until it has `lines` of them.
std::string with_lines(const char* path, const std::string& element, std::size_t lines) {
  std::string s = read_sample(path);
  const std::string open = "<" + element + ">";
  const std::string close = "</" + element + ">";
  const std::size_t first = s.find(open);
  const std::size_t end = s.find(close, first) + close.size();
  const std::string line = s.substr(first, end - first);
  std::size_t present = 0;
  for (std::size_t at = s.find(open); at != std::string::npos; at = s.find(open, at + 1)) ++present;
  std::string more;
  for (std::size_t i = present; i < lines; ++i) more += line;
  s.insert(end, more);
  return s;
}

// One run of the rule worker as a check has it: a fresh worker thread that parses and compiles
// every rule file anew, evaluates them and answers over the channel. Wall time.
void run_rules(benchmark::State& state, const std::string& xml,
               std::vector<fakturo::RuleSet> keys) {
  std::uint64_t checks = 0;
  for (auto _ : state) {
    auto [tx, rx] = base::make_channel<fakturo::RuleSetAnswer>();
    auto worker =
        base::Thread::start("regelpruefung", fakturo::kRuleWorkerStackSize,
                            [job = fakturo::RuleWorkerJob(keys, xml, std::move(tx))]() mutable {
                              fakturo::rule_worker_main(std::move(job));
                            });
    if (!worker) {
      state.SkipWithError(worker.error().c_str());
      return;
    }
    worker->detach();
    auto answer = rx.recv();
    checks = 0;
    for (const fakturo::RuleSetOutcome& o : *answer.message) {
      if (const auto* run = std::get_if<fakturo::RuleSetRun>(&o.result)) {
        checks += run->checks;
      } else {
        state.SkipWithError(std::get<std::string>(o.result).c_str());
        return;
      }
    }
  }
  state.counters["checks"] = static_cast<double>(checks);
  state.counters["bytes"] = static_cast<double>(xml.size());
}

void BM_TypicalUbl(benchmark::State& state) {
  run_rules(state, read_sample(kUbl),
            {fakturo::RuleSet::en16931_ubl, fakturo::RuleSet::xrechnung_ubl});
}
void BM_TypicalCii(benchmark::State& state) {
  run_rules(state, read_sample(kCii),
            {fakturo::RuleSet::en16931_cii, fakturo::RuleSet::xrechnung_cii});
}

// The same through the driver: the schema step and the turning of the answer into findings
// included.
void run_checks(benchmark::State& state, const char* path, fakturo::Syntax syntax) {
  const std::string xml = read_sample(path);
  fakturo::InvoiceModel model;
  model.format.syntax = syntax;
  model.format.document = fakturo::DocumentKind::invoice;
  model.format.standard = fakturo::Standard::xrechnung;
  model.format.einvoice_capable = true;
  for (auto _ : state) {
    fakturo::OfficialResult r = fakturo::run_official_checks(model, xml);
    if (!r.applied) {
      state.SkipWithError("rule sets not applied");
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}
void BM_TypicalUblChecked(benchmark::State& state) {
  run_checks(state, kUbl, fakturo::Syntax::ubl);
}
void BM_TypicalCiiChecked(benchmark::State& state) {
  run_checks(state, kCii, fakturo::Syntax::cii);
}

void BM_LinesUbl(benchmark::State& state) {
  const auto lines = static_cast<std::size_t>(state.range(0));
  run_rules(state, with_lines(kUbl, "cac:InvoiceLine", lines),
            {fakturo::RuleSet::en16931_ubl, fakturo::RuleSet::xrechnung_ubl});
  state.SetComplexityN(state.range(0));
}
void BM_LinesCii(benchmark::State& state) {
  const auto lines = static_cast<std::size_t>(state.range(0));
  run_rules(state, with_lines(kCii, "ram:IncludedSupplyChainTradeLineItem", lines),
            {fakturo::RuleSet::en16931_cii, fakturo::RuleSet::xrechnung_cii});
  state.SetComplexityN(state.range(0));
}

// Only the compilation of the four rule files, for comparison.
void BM_CompileRuleFiles(benchmark::State& state) {
  for (auto _ : state) {
    for (const fakturo::RuleSet key : fakturo::kRuleSets) {
      auto set = fakturo::compile_rule_set(key);
      benchmark::DoNotOptimize(set);
    }
  }
}

// The same four rule sets read from the images prepared at build time.
void BM_LoadPreparedRuleSets(benchmark::State& state) {
  for (auto _ : state) {
    for (const fakturo::RuleSet key : fakturo::kRuleSets) {
      auto set = fakturo::load_rule_set(key);
      benchmark::DoNotOptimize(set);
    }
  }
}

// Every prepared query of the four rule sets made ready for one invoice's name table: loaded
// from the images, or compiled from their texts as a run without images does.
void rule_queries(benchmark::State& state, bool load) {
  std::vector<std::shared_ptr<const fakturo::CompiledRuleSet>> sets;
  for (const fakturo::RuleSet key : fakturo::kRuleSets)
    sets.push_back(*fakturo::load_rule_set(key));
  std::size_t queries = 0;
  for (auto _ : state) {
    queries = 0;
    auto names = std::make_shared<xpath::NameTable>();
    for (const auto& set : sets) {
      const xpath::QueryImage& image = *set->queries;
      xpath::StaticContext context(names);
      for (const auto& [prefix, uri] : set->namespaces) context.declare_namespace(prefix, uri);
      context.declare_namespace("xs", "http://www.w3.org/2001/XMLSchema");
      xpath::QueryLoader loader(image, names);
      for (std::size_t i = 0; i < image.size(); ++i) {
        auto q = load ? loader.load(i) : xpath::Query::compile(image.text(i), context);
        queries += q.ok();
        benchmark::DoNotOptimize(q);
      }
    }
  }
  state.counters["queries"] = static_cast<double>(queries);
}
void BM_LoadRuleQueries(benchmark::State& state) { rule_queries(state, true); }
void BM_CompileRuleQueries(benchmark::State& state) { rule_queries(state, false); }

// The names of the four rule sets' images found in the table of one parsed invoice, as a rule
// run maps them (the table left as it is): one loader per set, no query loaded.
void BM_MapRuleNamesToInvoice(benchmark::State& state) {
  std::vector<std::shared_ptr<const fakturo::CompiledRuleSet>> sets;
  for (const fakturo::RuleSet key : fakturo::kRuleSets)
    sets.push_back(*fakturo::load_rule_set(key));
  auto document = fakturo::parse_rule_document(read_sample(kUbl));
  if (!document) {
    state.SkipWithError(document.error().c_str());
    return;
  }
  for (auto _ : state) {
    for (const auto& set : sets) {
      xpath::QueryLoader loader(*set->queries, (*document)->shared_names(),
                                xpath::QueryLoader::NewNames::missing);
      benchmark::DoNotOptimize(loader);
    }
  }
}

// Only the evaluation of the two rule sets, compiled beforehand, on the calling thread: the
// invoice parsed once, then each rule set's queries compiled on first use and evaluated (most
// of the time goes to compiling; the rule worker does the same).
void evaluate_only(benchmark::State& state, const char* path, std::vector<fakturo::RuleSet> keys) {
  const std::string xml = read_sample(path);
  std::vector<std::shared_ptr<const fakturo::CompiledRuleSet>> sets;
  for (const fakturo::RuleSet key : keys) {
    auto set = fakturo::load_rule_set(key);
    if (!set) {
      state.SkipWithError(set.error().c_str());
      return;
    }
    sets.push_back(*set);
  }
  for (auto _ : state) {
    auto document = fakturo::parse_rule_document(xml);
    if (!document) {
      state.SkipWithError(document.error().c_str());
      return;
    }
    for (const auto& set : sets) {
      auto run = fakturo::evaluate_rule_set(*set, **document, nullptr, nullptr);
      benchmark::DoNotOptimize(run);
    }
  }
}
void BM_EvaluateTypicalUbl(benchmark::State& state) {
  evaluate_only(state, kUbl, {fakturo::RuleSet::en16931_ubl, fakturo::RuleSet::xrechnung_ubl});
}
void BM_EvaluateTypicalCii(benchmark::State& state) {
  evaluate_only(state, kCii, {fakturo::RuleSet::en16931_cii, fakturo::RuleSet::xrechnung_cii});
}

BENCHMARK(BM_TypicalUbl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TypicalCii)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TypicalUblChecked)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TypicalCiiChecked)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LinesUbl)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);
BENCHMARK(BM_LinesCii)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);
BENCHMARK(BM_CompileRuleFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPreparedRuleSets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadRuleQueries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileRuleQueries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapRuleNamesToInvoice)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluateTypicalUbl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvaluateTypicalCii)->Unit(benchmark::kMillisecond);

}  // namespace
