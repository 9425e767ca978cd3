// Building the UBL 2.1 Invoice schema set: the component checks of build_schema_set over a
// freshly loaded set (loading is done outside the timed region), and loading plus building
// together as the schema check does once per process.
#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "corvel/arenas/schema_set.hpp"
#include "corvel/parser/schema_loader.hpp"
#include "corvel/pipeline/schema_build.hpp"
#include "ubl_schema_files.hpp"

namespace {

using bench_files::Files;
using bench_files::kPrefix;
using bench_files::kXsd;
using bench_files::read_file;
using bench_files::ubl_files;

// The UBL Invoice set with every directive followed, not yet built; null when it fails.
std::unique_ptr<corvel::SchemaSet> load_ubl_invoice() {
  auto set = corvel::create_schema_set();
  corvel::ResolverConfig config(std::make_unique<Files>(&ubl_files()));
  corvel::add_catalog_entry(config, "http://www.w3.org/XML/1998/namespace", "embedded://xml.xsd");
  std::string uri = corvel::resolve_location(config, "quor-xsd://ubl/maindoc/UBL-Invoice-2.1.xsd",
                                             "", corvel::DirectiveKind::Root, std::nullopt);
  auto text = config.resolver->resolve_document(uri);
  if (!text) return nullptr;
  auto root = corvel::parse_schema_document(*text, uri, *set, config.parser_config, std::nullopt);
  if (!root) return nullptr;
  corvel::register_document_uri(*set, uri, *root);
  corvel::ResolveOutcome outcome = corvel::resolve_directives({*root}, config, *set);
  if (!outcome.errors.empty() || !outcome.import_errors.empty()) return nullptr;
  set->max_depth = 128;
  return set;
}

void report_stats(benchmark::State& state, const corvel::SchemaBuildStats& stats) {
  state.counters["types_lifted"] = static_cast<double>(stats.anonymous_types_lifted);
  state.counters["type_refs"] = static_cast<double>(stats.type_refs_resolved);
  state.counters["element_refs"] = static_cast<double>(stats.element_refs_resolved);
}

void BM_BuildUblInvoiceSchemaSet(benchmark::State& state) {
  corvel::SchemaBuildStats stats;
  for (auto _ : state) {
    state.PauseTiming();
    auto set = load_ubl_invoice();
    state.ResumeTiming();
    if (!set) {
      state.SkipWithError("the schema set did not load cleanly");
      return;
    }
    auto built = corvel::build_schema_set(*set);
    if (!built) {
      state.SkipWithError(corvel::display_schema_error(built.error()).c_str());
      return;
    }
    stats = *built;
    state.PauseTiming();
    set.reset();  // freeing the set is not part of the build
    state.ResumeTiming();
  }
  report_stats(state, stats);
}
BENCHMARK(BM_BuildUblInvoiceSchemaSet)->Unit(benchmark::kMillisecond);

void BM_LoadAndBuildUblInvoiceSchemaSet(benchmark::State& state) {
  corvel::SchemaBuildStats stats;
  for (auto _ : state) {
    auto set = load_ubl_invoice();
    if (!set) {
      state.SkipWithError("the schema set did not load cleanly");
      return;
    }
    auto built = corvel::build_schema_set(*set);
    if (!built) {
      state.SkipWithError(corvel::display_schema_error(built.error()).c_str());
      return;
    }
    stats = *built;
    benchmark::DoNotOptimize(set);
  }
  report_stats(state, stats);
}
BENCHMARK(BM_LoadAndBuildUblInvoiceSchemaSet)->Unit(benchmark::kMillisecond);

}  // namespace
