// The whole XML check of large invoices in one process: check_xml (decode, parse, read,
// plausibility, schema check, rule sets, merge) on the inputs of large_invoices.hpp. Each run
// happens in a fresh child process, after one check of a small invoice of the same syntax
// there (which builds the schema sets and compiles the rule files), so that time and the peak
// memory counter belong to the large check alone.
//
// Counters: peak_MiB (rise of the peak resident set size), lines, findings, schema_ok (the
// schema check ran to its end without a violation), us_per_line.
//
// BM_CheckXmlOverNodeLimit: invoices past the parse's 20,000,000 nodes, refused; the schema
// check that runs beside the parse ends with the refusal, so the time stays that of the parse
// up to the limit whatever lies beyond it.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>

#include "fakturo/checking/xml_check.hpp"
#include "large_invoices.hpp"

namespace {

using large_invoices::Run;

enum class Input { cii_short, cii_short_sub_lines, ubl, cen_cii, kosit_cii };

std::string make(Input which, std::size_t lines) {
  switch (which) {
    case Input::ubl:
      return large_invoices::ubl_repeated_line(lines);
    case Input::cen_cii:
      return large_invoices::cen_cii_repeated_line(lines);
    case Input::kosit_cii:
      return large_invoices::kosit_cii_repeated_line(lines);
    default:
      return large_invoices::cii_short_lines(lines, which == Input::cii_short_sub_lines);
  }
}

const std::string& input(Input which, std::size_t lines) {
  static std::map<std::pair<Input, std::size_t>, std::string> made;
  auto [it, inserted] = made.try_emplace({which, lines});
  if (inserted) it->second = make(which, lines);
  return it->second;
}

// One check of `bytes` in a child process after a warm-up check, timed and metered; `judge`
// reads the result into the run and says whether it is the one expected.
template <class Judge>
Run check_in_child(const std::string& warm_up, const std::string& bytes, Judge judge) {
  return large_invoices::in_child([&](Run& run) {
    if (!fakturo::check_xml(warm_up)) return;
    const large_invoices::PeakMeter meter;
    const auto start = std::chrono::steady_clock::now();
    auto checked = fakturo::check_xml(bytes);
    run.seconds = large_invoices::seconds_since(start);
    run.peak_bytes = meter.rise();
    run.ok = judge(run, checked);
  });
}

void BM_CheckXmlLarge(benchmark::State& state, Input which) {
  const std::size_t lines = static_cast<std::size_t>(state.range(0));
  const std::string& bytes = input(which, lines);
  const std::string& warm_up = input(which, 2);
  Run last;
  for (auto _ : state) {
    last = check_in_child(warm_up, bytes, [](Run& run, const auto& checked) {
      if (!checked) return false;
      run.figures[1] = static_cast<double>(checked->findings.size());
      run.figures[2] = checked->official.timed_out ? 1 : 0;
      run.figures[3] = checked->official.xsd && checked->official.xsd_errors == 0 ? 1 : 0;
      return true;
    });
    if (!last.ok) {
      state.SkipWithError("the check failed");
      return;
    }
    state.SetIterationTime(last.seconds);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
  state.counters["peak_MiB"] = last.peak_bytes / 1048576.0;
  state.counters["findings"] = last.figures[1];
  state.counters["timed_out"] = last.figures[2];
  state.counters["schema_ok"] = last.figures[3];
  state.counters["us_per_line"] = last.seconds * 1e6 / static_cast<double>(lines);
}

void sizes(benchmark::internal::Benchmark* b, std::initializer_list<std::int64_t> lines) {
  for (std::int64_t n : lines) b->Arg(n);
  b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK_CAPTURE(BM_CheckXmlLarge, cii_short_lines, Input::cii_short)->Apply([](auto* b) {
  sizes(b, {1'000, 10'000, 100'000, 300'000});
});
BENCHMARK_CAPTURE(BM_CheckXmlLarge, cii_short_sub_lines, Input::cii_short_sub_lines)
    ->Apply([](auto* b) {
      sizes(b, {1'000, 10'000, 100'000, 300'000});
    });
BENCHMARK_CAPTURE(BM_CheckXmlLarge, ubl_repeated_line, Input::ubl)->Apply([](auto* b) {
  sizes(b, {1'000, 10'000, 60'000, 100'000});
});
BENCHMARK_CAPTURE(BM_CheckXmlLarge, cen_cii_repeated_line, Input::cen_cii)->Apply([](auto* b) {
  sizes(b, {1'000, 10'000, 15'000, 30'000, 60'000});
});
BENCHMARK_CAPTURE(BM_CheckXmlLarge, kosit_cii_repeated_line, Input::kosit_cii)->Apply([](auto* b) {
  sizes(b, {1'000, 10'000, 50'000});
});

// A KoSIT invoice whose note holds `nodes` / 2 empty elements, each followed by a text: every
// element is also a schema violation.
std::string over_node_limit(std::size_t nodes) {
  std::string text = large_invoices::read_sample(
      "xml/ubl/kosit-xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml");
  std::string note = "<cbc:Note>";
  note.reserve(note.size() + nodes / 2 * 5 + 16);
  for (std::size_t i = 0; i < nodes / 2; ++i) note += "<a/>x";
  note += "</cbc:Note>";
  text.insert(text.find("<cbc:DocumentCurrencyCode"), note);
  return text;
}

void BM_CheckXmlOverNodeLimit(benchmark::State& state) {
  const std::string bytes = over_node_limit(static_cast<std::size_t>(state.range(0)));
  const std::string& warm_up = input(Input::ubl, 2);
  Run last;
  for (auto _ : state) {
    last = check_in_child(warm_up, bytes, [](Run&, const auto& checked) { return !checked; });
    if (!last.ok) {
      state.SkipWithError("not refused");
      return;
    }
    state.SetIterationTime(last.seconds);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
  state.counters["peak_MiB"] = last.peak_bytes / 1048576.0;
}
BENCHMARK(BM_CheckXmlOverNodeLimit)->Apply([](auto* b) {
  sizes(b, {20'500'000, 22'000'000, 24'000'000, 26'000'000});
});

}  // namespace
