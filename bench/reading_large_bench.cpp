// Reading large invoices: bytes to the invoice model (decode, guarded parse, reader with its
// field list and line tree, tree freed) as the XML check does it, for the inputs of
// large_invoices.hpp at growing sizes. Each run happens in a fresh child process, so that the
// peak memory counter is that run's alone.
//
// Counters: parse_s and read_s (the reader alone), peak_MiB (rise of the peak resident set
// size), lines (the whole tree), fields, us_per_line (of the whole run).
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>

#include "fakturo/model/invoice_model.hpp"
#include "fakturo/reading/cii_reader.hpp"
#include "fakturo/reading/text_decoding.hpp"
#include "fakturo/reading/ubl_reader.hpp"
#include "fakturo/reading/xml_parse.hpp"
#include "large_invoices.hpp"

namespace {

using large_invoices::Run;

enum class Input { cii_short, cii_short_sub_lines, ubl };

const std::string& input(Input which, std::size_t lines) {
  static std::map<std::pair<Input, std::size_t>, std::string> made;
  auto [it, inserted] = made.try_emplace({which, lines});
  if (inserted) {
    it->second = which == Input::ubl
                     ? large_invoices::ubl_repeated_line(lines)
                     : large_invoices::cii_short_lines(lines, which == Input::cii_short_sub_lines);
  }
  return it->second;
}

Run read_in_child(const std::string& bytes) {
  return large_invoices::in_child([&](Run& run) {
    const large_invoices::PeakMeter meter;
    const auto start = std::chrono::steady_clock::now();
    auto text = fakturo::decode_xml_text(bytes);
    if (!text) return;
    auto doc = fakturo::parse_xml(*text);
    if (!doc) return;
    const double parsed = large_invoices::seconds_since(start);
    const auto read_start = std::chrono::steady_clock::now();
    fakturo::InvoiceModel model;
    fakturo::FieldCollector fc;
    const xpath::Node root = (*doc)->document_element();
    if (root.local_name() == "Invoice") {
      fakturo::read_ubl(root, fc, model);
    } else {
      fakturo::read_cii(root, fc, model);
    }
    model.fields = std::move(fc.fields);
    const double read = large_invoices::seconds_since(read_start);
    doc->reset();
    run.seconds = large_invoices::seconds_since(start);
    run.peak_bytes = meter.rise();
    std::vector<const fakturo::InvoiceLine*> all;
    fakturo::flatten_lines(model.lines, all);
    run.figures[0] = parsed;
    run.figures[1] = read;
    run.figures[2] = static_cast<double>(all.size());
    run.figures[3] = static_cast<double>(model.fields.size());
    run.ok = true;
  });
}

void BM_ReadLarge(benchmark::State& state, Input which) {
  const std::size_t lines = static_cast<std::size_t>(state.range(0));
  const std::string& bytes = input(which, lines);
  Run last;
  for (auto _ : state) {
    last = read_in_child(bytes);
    if (!last.ok) {
      state.SkipWithError("reading failed");
      return;
    }
    state.SetIterationTime(last.seconds);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
  state.counters["parse_s"] = last.figures[0];
  state.counters["read_s"] = last.figures[1];
  state.counters["lines"] = last.figures[2];
  state.counters["fields"] = last.figures[3];
  state.counters["peak_MiB"] = last.peak_bytes / 1048576.0;
  state.counters["us_per_line"] = last.seconds * 1e6 / static_cast<double>(lines);
}

void sizes(benchmark::internal::Benchmark* b, std::initializer_list<std::int64_t> lines) {
  for (std::int64_t n : lines) b->Arg(n);
  b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
}

BENCHMARK_CAPTURE(BM_ReadLarge, cii_short_lines, Input::cii_short)->Apply([](auto* b) {
  sizes(b, {1'000, 10'000, 100'000, 300'000});
});
BENCHMARK_CAPTURE(BM_ReadLarge, cii_short_sub_lines, Input::cii_short_sub_lines)
    ->Apply([](auto* b) {
      sizes(b, {1'000, 10'000, 100'000, 300'000});
    });
BENCHMARK_CAPTURE(BM_ReadLarge, ubl_repeated_line, Input::ubl)->Apply([](auto* b) {
  sizes(b, {1'000, 10'000, 100'000});
});

}  // namespace
