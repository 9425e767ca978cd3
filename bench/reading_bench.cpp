// Reading large invoices: a UBL and a CII sample grown to about 10 MB by repeating their first
// invoice line. Measures the whole way from bytes to the model (decode, parse, read), the
// readers alone on a parsed tree, and the JSON form of the model. Reported as bytes per second
// of the invoice text.
#include <benchmark/benchmark.h>

#include <string>

#include "fakturo/model/invoice_json.hpp"
#include "fakturo/reading/cii_reader.hpp"
#include "fakturo/reading/text_decoding.hpp"
#include "fakturo/reading/ubl_reader.hpp"
#include "fakturo/reading/xml_parse.hpp"
#include "read_file.hpp"

namespace {

constexpr std::size_t kSize = 10'000'000;

using bench_io::read_file;

// The sample with its first element `<tag>...</tag>` repeated in place until the text holds
// at least kSize bytes.
std::string grow(const std::string& sample, const std::string& tag) {
  // The tag must occur in the sample without attributes, since the search includes the closing
  // bracket. The element ends at the first closing tag after it, so it must not contain another
  // element of the same name.
  const std::size_t begin = sample.find("<" + tag + ">");
  const std::string close = "</" + tag + ">";
  const std::size_t end = sample.find(close, begin) + close.size();
  const std::string line = sample.substr(begin, end - begin);
  // Starts with everything up to the end of the first line, so the copies land directly behind it
  // and the sample's remaining lines and closing tags follow. The size is checked before each
  // copy, so this part passes kSize by less than one line.
  std::string out = sample.substr(0, end);
  while (out.size() < kSize) out += line;
  return out + sample.substr(end);
}

// Built on the first call and kept for the process, so the benchmarks share one text. They call
// this before their timed loops, which keeps file reading and growing out of the results.
const std::string& ubl_invoice() {
  static const std::string text = grow(
      read_file(FAKTURO_SAMPLES_DIR "/xml/ubl/kosit-xrechnung-testsuite/business-cases/standard/"
                                    "01.12a-INVOICE_ubl.xml"),
      "cac:InvoiceLine");
  return text;
}

const std::string& cii_invoice() {
  static const std::string text = grow(
      read_file(FAKTURO_SAMPLES_DIR "/xml/cii/kosit-xrechnung-testsuite/business-cases/standard/"
                                    "01.12a-INVOICE_uncefact.xml"),
      "ram:IncludedSupplyChainTradeLineItem");
  return text;
}

// The root's local name picks the reader: "Invoice" goes to the UBL reader, any other root to the
// CII reader. The collected fields are moved into the model at the end, so the returned model is
// complete and the list is not copied.
fakturo::InvoiceModel read(const xpath::Node root) {
  fakturo::InvoiceModel model;
  fakturo::FieldCollector fc;
  if (root.local_name() == "Invoice") {
    fakturo::read_ubl(root, fc, model);
  } else {
    fakturo::read_cii(root, fc, model);
  }
  model.fields = std::move(fc.fields);
  return model;
}

// The rate counts the invoice's XML bytes even where no XML is parsed in the loop, so the figures
// of the three benchmarks can be compared.
void report(benchmark::State& state, const std::string& text, std::size_t fields) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["fields"] = static_cast<double>(fields);
}

void BM_BytesToModel(benchmark::State& state, const std::string& (*invoice)()) {
  const std::string& bytes = invoice();
  std::size_t fields = 0;
  // Text, tree and model are all created inside the loop body, so freeing them is part of the
  // measured time.
  for (auto _ : state) {
    auto text = fakturo::decode_xml_text(bytes);
    auto doc = fakturo::parse_xml(*text);
    if (!doc) {
      state.SkipWithError(doc.error().c_str());
      return;
    }
    fakturo::InvoiceModel model = read((*doc)->document_element());
    fields = model.fields.size();
    benchmark::DoNotOptimize(model);
  }
  report(state, bytes, fields);
}

void BM_ReadersOnly(benchmark::State& state, const std::string& (*invoice)()) {
  // Parsed once ahead of the loop, and the tree stays alive while each iteration reads a new model
  // from it.
  auto doc = fakturo::parse_xml(invoice());
  if (!doc) {
    state.SkipWithError(doc.error().c_str());
    return;
  }
  std::size_t fields = 0;
  for (auto _ : state) {
    fakturo::InvoiceModel model = read((*doc)->document_element());
    fields = model.fields.size();
    benchmark::DoNotOptimize(model);
  }
  report(state, invoice(), fields);
}

void BM_ModelJson(benchmark::State& state, const std::string& (*invoice)()) {
  auto doc = fakturo::parse_xml(invoice());
  if (!doc) {
    state.SkipWithError(doc.error().c_str());
    return;
  }
  const fakturo::InvoiceModel model = read((*doc)->document_element());
  for (auto _ : state) {
    // Builds the JSON tree from the model and frees it again; it is not printed to text here.
    nlohmann::json j = model;
    benchmark::DoNotOptimize(j);
  }
  report(state, invoice(), model.fields.size());
}

// Each capture passes the function rather than its text, so a sample is loaded only when a
// benchmark that uses it runs.
BENCHMARK_CAPTURE(BM_BytesToModel, ubl, ubl_invoice)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BytesToModel, cii, cii_invoice)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadersOnly, ubl, ubl_invoice)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadersOnly, cii, cii_invoice)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModelJson, ubl, ubl_invoice)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModelJson, cii, cii_invoice)->Unit(benchmark::kMillisecond);

}  // namespace
