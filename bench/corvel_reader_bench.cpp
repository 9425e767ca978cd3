// Throughput of the strict XML reader: the largest embedded schema file (schema-document mode)
// and invoices of about 10 MB built by repeating the body of a sample (instance mode under the
// invoice limits). Reported as bytes per second.
#include <benchmark/benchmark.h>

#include <string>

#include "corvel/xml/xml_reader.hpp"
#include "read_file.hpp"

namespace {

using bench_io::read_file;

// The sample with the lines between its root start tag and root end tag repeated until the
// document holds at least `size` bytes.
std::string grow_invoice(const std::string& sample, std::size_t size) {
  std::size_t root = sample.find('<', sample.find("?>") + 2);
  while (sample.compare(root, 4, "<!--") == 0) root = sample.find('<', sample.find("-->", root));
  std::size_t body = sample.find('\n', sample.find('>', root)) + 1;
  std::size_t end = sample.rfind("</");
  std::string inner = sample.substr(body, end - body);
  std::string out = sample.substr(0, body);
  while (out.size() < size) out += inner;
  out += sample.substr(end);
  return out;
}

void read_document(benchmark::State& state, const std::string& doc, corvel::ReaderMode mode,
                   const corvel::ParseLimits& limits) {
  std::size_t events = 0;
  for (auto _ : state) {
    corvel::XmlReader reader(doc, limits, mode);
    while (true) {
      auto ev = reader.read();
      if (!ev) {
        state.SkipWithError(corvel::to_string(ev.error()).c_str());
        return;
      }
      ++events;
      if (ev->kind == corvel::XmlEvent::EndOfInput) break;
    }
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
  state.counters["bytes"] = static_cast<double>(doc.size());
}

void BM_LargestSchemaFile(benchmark::State& state) {
  static const std::string doc =
      read_file(FAKTURO_ARTEFACTS_DIR "/xsd/ubl/common/UBL-CommonAggregateComponents-2.1.xsd");
  read_document(state, doc, corvel::ReaderMode::SchemaDocument, {});
}
BENCHMARK(BM_LargestSchemaFile);

void BM_UblInvoice10MB(benchmark::State& state) {
  static const std::string doc = grow_invoice(
      read_file(FAKTURO_SAMPLES_DIR "/xml/ubl/cen-en16931/testfiles/Invoice-Max_content.xml"),
      10u * 1000 * 1000);
  read_document(state, doc, corvel::ReaderMode::InstanceDocument, corvel::invoice_parse_limits());
}
BENCHMARK(BM_UblInvoice10MB);

void BM_CiiInvoice10MB(benchmark::State& state) {
  static const std::string doc =
      grow_invoice(read_file(FAKTURO_SAMPLES_DIR "/xml/cii/cen-en16931/examples/CII_example1.xml"),
                   10u * 1000 * 1000);
  read_document(state, doc, corvel::ReaderMode::InstanceDocument, corvel::invoice_parse_limits());
}
BENCHMARK(BM_CiiInvoice10MB);

}  // namespace
