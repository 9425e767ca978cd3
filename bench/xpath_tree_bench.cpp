// Parse speed and memory of the document tree on a 10 MB invoice, and on an invoice that is
// mostly the Base64 text of a 5 MB attachment (one line, or wrapped at 76 columns).
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "attachments.hpp"
#include "xpath/document.hpp"

namespace {

// A sample UBL invoice whose invoice lines are repeated until the text has about 10 MB.
const std::string& big_invoice() {
  static const std::string text = [] {
    std::ifstream in(FAKTURO_SAMPLES_DIR "/xml/ubl/cen-en16931/examples/ubl-tc434-example1.xml",
                     std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    auto first = s.find("<cac:InvoiceLine>");
    auto last = s.rfind("</cac:InvoiceLine>");
    if (first == std::string::npos || last == std::string::npos) return s;
    last += std::string("</cac:InvoiceLine>").size();
    std::string lines = s.substr(first, last - first);
    std::string out = s.substr(0, last);
    while (out.size() < 10'000'000) out += lines;
    out += s.substr(last);
    return out;
  }();
  return text;
}

void BM_ParseInvoice(benchmark::State& state) {
  const std::string& text = big_invoice();
  std::size_t nodes = 0, bytes = 0, text_bytes = 0;
  for (auto _ : state) {
    auto doc = xpath::Document::parse(text);
    if (!doc) {
      state.SkipWithError(doc.error().description().c_str());
      return;
    }
    nodes = (*doc)->node_count();
    bytes = (*doc)->memory_bytes();
    benchmark::DoNotOptimize(doc);
  }
  // Outside the timed loop: the root's string value copies all the text.
  if (auto doc = xpath::Document::parse(text)) text_bytes = (*doc)->root().string_value().size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["bytes_per_node"] = static_cast<double>(bytes) / static_cast<double>(nodes);
  state.counters["bytes_per_node_without_text"] =
      static_cast<double>(bytes - text_bytes) / static_cast<double>(nodes);
}
BENCHMARK(BM_ParseInvoice)->Unit(benchmark::kMillisecond);

void BM_ParseAttachment(benchmark::State& state, bool wrapped) {
  const std::string text = attachments::invoice(attachments::Syntax::ubl, 5'000'000, wrapped);
  for (auto _ : state) {
    auto doc = xpath::Document::parse(text);
    if (!doc) {
      state.SkipWithError(doc.error().description().c_str());
      return;
    }
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(BM_ParseAttachment, flat, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseAttachment, wrapped_76, true)->Unit(benchmark::kMillisecond);

void BM_ElementNameIndex(benchmark::State& state) {
  const std::string& text = big_invoice();
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = xpath::Document::parse(text);
    state.ResumeTiming();
    auto name = (*fresh)->names().find_name(
        "urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2", "ID");
    benchmark::DoNotOptimize((*fresh)->elements_named(*name).size());
  }
}
BENCHMARK(BM_ElementNameIndex)->Unit(benchmark::kMillisecond);

}  // namespace
