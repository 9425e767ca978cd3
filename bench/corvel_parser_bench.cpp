// Loading the UBL 2.1 Invoice schema set: every document read from memory, parsed into a
// fresh schema set and its directives followed, as the schema check does once per process.
// A second case parses only the largest document (the common basic components).
#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "corvel/arenas/schema_set.hpp"
#include "corvel/parser/schema_loader.hpp"
#include "ubl_schema_files.hpp"

namespace {

using bench_files::Files;
using bench_files::kPrefix;
using bench_files::kXsd;
using bench_files::read_file;
using bench_files::ubl_files;

// Each pass does the whole load from nothing: resolve the root's URI, read and parse it, register
// it, then follow its directives. Building and destroying the set and the resolver lie inside the
// loop, so their cost is part of the time.
void BM_LoadUblInvoiceSchemaSet(benchmark::State& state) {
  const auto& files = ubl_files();
  std::size_t bytes = 0, documents = 0;
  for (auto _ : state) {
    auto set = corvel::create_schema_set();
    corvel::ResolverConfig config(std::make_unique<Files>(&files));
    // Has to be in the config before the directives are followed below, since that is where
    // imports are resolved.
    corvel::add_catalog_entry(config, "http://www.w3.org/XML/1998/namespace", "embedded://xml.xsd");
    // The root has no parent document, hence the empty base. The URI returned here serves for
    // reading, parsing and registering alike, so all three steps agree on one name.
    std::string uri = corvel::resolve_location(config, "quor-xsd://ubl/maindoc/UBL-Invoice-2.1.xsd",
                                               "", corvel::DirectiveKind::Root, std::nullopt);
    auto text = config.resolver->resolve_document(uri);
    auto root = corvel::parse_schema_document(*text, uri, *set, config.parser_config, std::nullopt);
    if (!root) {
      state.SkipWithError(corvel::display_schema_error(root.error()).c_str());
      return;
    }
    corvel::register_document_uri(*set, uri, *root);
    corvel::ResolveOutcome outcome = corvel::resolve_directives({*root}, config, *set);
    // Errors come back in two lists; an entry in either ends the benchmark, so a partial load is
    // never reported as a fast one.
    if (!outcome.errors.empty() || !outcome.import_errors.empty()) {
      state.SkipWithError("the schema set did not load cleanly");
      return;
    }
    // Copied out because the set dies with the iteration; the counter shows the last pass.
    documents = set->documents.size();
    benchmark::DoNotOptimize(set);
  }
  // Sums every file in the map, whether or not the root reaches it.
  for (const auto& [path, text] : files) bytes += text.size();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["documents"] = static_cast<double>(documents);
}
BENCHMARK(BM_LoadUblInvoiceSchemaSet)->Unit(benchmark::kMillisecond);

void BM_ParseCommonBasicComponents(benchmark::State& state) {
  const std::string& text = ubl_files().at("ubl/common/UBL-CommonBasicComponents-2.1.xsd");
  for (auto _ : state) {
    auto set = corvel::create_schema_set();
    // The text is passed in directly and no directives are followed, so this time holds no
    // resolving.
    auto id = corvel::parse_schema_document(text, "quor-xsd://cbc.xsd", *set,
                                            corvel::ParserConfig{}, std::nullopt);
    if (!id) {
      state.SkipWithError(corvel::display_schema_error(id.error()).c_str());
      return;
    }
    benchmark::DoNotOptimize(set);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseCommonBasicComponents)->Unit(benchmark::kMillisecond);

}  // namespace
