// Validating invoices against the built UBL 2.1 Invoice schema set: a typical invoice of a few
// kilobytes and a 10 MB invoice of many lines. The schema set and its content automata are
// prepared once, outside the timed region; each iteration is one whole run as the schema check
// makes it (validator construction, driving the document, the end of validation).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "corvel/arenas/schema_set.hpp"
#include "corvel/parser/schema_loader.hpp"
#include "corvel/pipeline/schema_build.hpp"
#include "corvel/validation/instance_validator.hpp"
#include "read_file.hpp"

namespace {

const std::string kXsd = std::string(FAKTURO_ARTEFACTS_DIR) + "/xsd/";
constexpr std::string_view kPrefix = "quor-xsd://";

using bench_io::read_file;

// The embedded schema folder, read from disk.
class Files : public corvel::SchemaDocumentResolver {
 public:
  base::Result<std::string, corvel::SchemaError> resolve_document(std::string_view uri) override {
    if (uri.rfind(kPrefix, 0) == 0) {
      std::string text = read_file(kXsd + std::string(uri.substr(kPrefix.size())));
      if (!text.empty()) return text;
    }
    return base::Err(
        corvel::schema_error::Resolution{"Schema nicht eingebettet: " + std::string(uri)});
  }
};

struct Prepared {
  std::unique_ptr<corvel::SchemaSet> set;
  corvel::PreparedContentModels models;
};

// The built UBL Invoice set with its automata; a null set when it does not build.
Prepared& ubl_invoice() {
  static Prepared prepared = [] {
    Prepared out;
    auto set = corvel::create_schema_set();
    corvel::ResolverConfig config(std::make_unique<Files>());
    const std::string uri =
        corvel::resolve_location(config, "quor-xsd://ubl/maindoc/UBL-Invoice-2.1.xsd", "",
                                 corvel::DirectiveKind::Root, std::nullopt);
    auto text = config.resolver->resolve_document(uri);
    if (!text) return out;
    auto root = corvel::parse_schema_document(*text, uri, *set, config.parser_config, std::nullopt);
    if (!root) return out;
    corvel::register_document_uri(*set, uri, *root);
    corvel::ResolveOutcome outcome = corvel::resolve_directives({*root}, config, *set);
    if (!outcome.errors.empty() || !outcome.import_errors.empty()) return out;
    set->max_depth = 128;
    if (!corvel::build_schema_set(*set)) return out;
    out.models = corvel::prepare_content_models(*set);
    out.set = std::move(set);
    return out;
  }();
  return prepared;
}

const std::string kTypical = std::string(FAKTURO_SAMPLES_DIR) +
                             "/xml/ubl/zugferd-corpus/XML-Rechnung/UBL/EN16931_Rabatte.ubl.xml";

// The typical invoice with its first line repeated until the document reaches 10 MB.
std::string large_invoice() {
  const std::string doc = read_file(kTypical);
  const std::string open = "<cac:InvoiceLine>", close = "</cac:InvoiceLine>";
  const std::size_t first = doc.find(open);
  const std::size_t first_end = doc.find(close, first) + close.size();
  const std::size_t last_end = doc.rfind(close) + close.size();
  const std::string line = doc.substr(first, first_end - first);
  std::string out = doc.substr(0, last_end);
  const std::string tail = doc.substr(last_end);
  while (out.size() + tail.size() < 10u * 1024 * 1024) out += line;
  return out + tail;
}

void validate(benchmark::State& state, const std::string& doc) {
  Prepared& p = ubl_invoice();
  if (!p.set) {
    state.SkipWithError("the UBL Invoice schema set does not build");
    return;
  }
  std::size_t diagnostics = 0;
  std::string buffer;
  for (auto _ : state) {
    std::vector<corvel::ValidationDiagnostic> found;
    std::vector<corvel::ValidationWarning> warnings;
    corvel::InstanceValidator v(corvel::invoice_parse_limits(), *p.set, &p.models, found, warnings);
    auto drive = corvel::drive_validation(doc, v, *p.set, buffer);
    if (!drive) {
      state.SkipWithError(corvel::to_string(drive.error()).c_str());
      return;
    }
    if (auto end = v.end_validation(); !end) {
      state.SkipWithError(corvel::to_string(end.error()).c_str());
      return;
    }
    diagnostics = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["diagnostics"] = static_cast<double>(diagnostics);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

void BM_ValidateTypicalInvoice(benchmark::State& state) {
  static const std::string doc = read_file(kTypical);
  validate(state, doc);
}
BENCHMARK(BM_ValidateTypicalInvoice)->Unit(benchmark::kMicrosecond);

void BM_Validate10MbInvoice(benchmark::State& state) {
  static const std::string doc = large_invoice();
  validate(state, doc);
}
BENCHMARK(BM_Validate10MbInvoice)->Unit(benchmark::kMillisecond);

}  // namespace
