/*
 * Loads the XML Schema documents of an invoice format into a component set and writes such a set
 * out as an image. A kind selects a root document, whose URI goes to the loader together with a
 * document source; the loader parses the root, follows its directives into the same set and then
 * assembles the components in place. Loading has to finish before assembly, and assembly before
 * the content models are prepared for the image. Failures travel as finished error text in the
 * result variant, so schema_image_of accepts a build's result unchecked.
 */
#include "fakturo/schema_check/schema_build.hpp"

#include <array>
#include <exception>

#include "base/text_template.hpp"
#include "corvel/compiler/content_automaton.hpp"
#include "corvel/image/schema_image.hpp"
#include "corvel/pipeline/schema_build.hpp"
#include "fakturo/artefacts/embedded.hpp"

namespace fakturo {
namespace {

using base::fill;

struct KindRow {
  std::string_view root_path;  // below the schema folder
  std::string_view name;
};
// Indexed by the numeric value of SchemaKind, so the rows must keep the enumerators' order: Cii is
// 2 and takes the third row.
constexpr std::array<KindRow, 3> kKinds = {{
    {"ubl/maindoc/UBL-Invoice-2.1.xsd", "UBL 2.1 Invoice"},
    {"ubl/maindoc/UBL-CreditNote-2.1.xsd", "UBL 2.1 CreditNote"},
    {"cii/CrossIndustryInvoice_100pD16B.xsd", "UN/CEFACT CII D16B"},
}};

constexpr std::string_view kRootPrefix = "quor-xsd://";
constexpr std::string_view kNotEmbedded = "Schema nicht eingebettet: {}";
constexpr std::string_view kLoadFailed = "Schema {} konnte nicht geladen werden: {}";

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXlinkNamespace = "http://www.w3.org/1999/xlink";
constexpr std::string_view kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

// Schema-document element nesting, and the set's nesting of component references.
constexpr std::size_t kSchemaDepth = 128;
// Nested include, import, redefine and override directives through which a document is read.
constexpr std::size_t kDirectiveDepth = 100;

// Requires one of the declared enumerators, as the index is not checked.
const KindRow& row_of(SchemaKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

// A loader error that makes the set unusable; documents that could not be obtained do not:
// the catalog locations of the XML and XLink namespaces are not among the embedded files.
bool is_fatal_loader_error(const corvel::SchemaError& e) {
  // Kinds not listed here, such as Resolution, do not end the build; a new error kind that should
  // end it must be added.
  return std::holds_alternative<corvel::schema_error::XmlParse>(e) ||
         std::holds_alternative<corvel::schema_error::Structural>(e) ||
         std::holds_alternative<corvel::schema_error::NamespaceError>(e) ||
         std::holds_alternative<corvel::schema_error::Unsupported>(e) ||
         std::holds_alternative<corvel::schema_error::LimitExceeded>(e);
}

SchemaSetOrError failed(std::string_view display_name, const corvel::SchemaError& e) {
  return schema_load_failure(display_name, corvel::display_schema_error(e));
}

SchemaSetOrError build(std::string_view display_name, std::string_view root_uri,
                       std::unique_ptr<corvel::SchemaDocumentResolver> source) {
  corvel::ResolverConfig config(std::move(source));
  add_catalog_entry(config, kXmlNamespace, "embedded://xml.xsd");
  add_catalog_entry(config, kXlinkNamespace, "embedded://xlink.xsd");
  add_catalog_entry(config, kXsiNamespace, std::string(kXsiNamespace) + ".xsd");
  config.parser_config.max_depth = kSchemaDepth;
  config.parser_config.collect_errors = true;
  config.max_depth = kDirectiveDepth;
  config.allow_network = false;

  std::unique_ptr<corvel::SchemaSet> set = corvel::create_schema_set();
  const std::string location =
      corvel::resolve_location(config, root_uri, "", corvel::DirectiveKind::Root, std::nullopt);
  auto text = config.resolver->resolve_document(location);
  // For the root document every error is final, even Resolution, which is tolerated for documents
  // reached through directives.
  if (!text) return failed(display_name, text.error());
  auto root =
      corvel::parse_schema_document(*text, location, *set, config.parser_config, std::nullopt);
  if (!root) return failed(display_name, root.error());
  corvel::register_document_uri(*set, location, *root);

  const corvel::ResolveOutcome outcome = corvel::resolve_directives({*root}, config, *set);
  // Directives still without a target are linked by their resolved URI to a document the set
  // already knows. Those whose document was never obtained stay unlinked.
  for (corvel::DirectiveResolution& r : set->directive_resolutions) {
    if (r.target) continue;
    auto it = set->document_uris.find(r.resolved_uri);
    if (it != set->document_uris.end()) r.target = it->second;
  }
  // The first fatal error supplies the text, with outcome.errors searched before
  // outcome.import_errors.
  for (const auto* list : {&outcome.errors, &outcome.import_errors}) {
    for (const corvel::SchemaError& e : *list) {
      if (is_fatal_loader_error(e)) return failed(display_name, e);
    }
  }

  // Assembly reads its depth bound from the set, so the parser's 128 is copied over before the
  // build starts.
  set->max_depth = config.parser_config.max_depth;
  auto built = corvel::build_schema_set(*set);
  if (!built) return failed(display_name, built.error());
  return set;
}

}  // namespace

std::string_view schema_kind_name(SchemaKind kind) { return row_of(kind).name; }

std::string schema_load_failure(std::string_view display_name, std::string_view detail) {
  return fill(kLoadFailed, {display_name, detail});
}

std::string schema_root_uri(SchemaKind kind) {
  return std::string(kRootPrefix) + std::string(row_of(kind).root_path);
}

base::Result<std::string, corvel::SchemaError> EmbeddedSchemaResolver::resolve_document(
    std::string_view uri) {
  const std::size_t cut = uri.find_last_of("/\\");
  const std::string_view file_name = cut == std::string_view::npos ? uri : uri.substr(cut + 1);
  if (auto text = find_schema_file(file_name)) return std::string(*text);
  return base::Err(corvel::schema_error::Resolution{fill(kNotEmbedded, {uri})});
}

SchemaSetOrError build_schema_set_from(std::string_view display_name, std::string_view root_uri,
                                       std::unique_ptr<corvel::SchemaDocumentResolver> source) {
  // The slot stores whatever comes back and never builds again, so even an unexpected
  // failure must end as the slot's error text.
  try {
    return build(display_name, root_uri, std::move(source));
  } catch (const std::exception& e) {
    // Gives a thrown exception the same wording as a returned schema error, by wrapping its
    // message as Internal.
    return schema_load_failure(
        display_name, corvel::display_schema_error(corvel::schema_error::Internal{e.what()}));
  }
}

SchemaSetOrError build_embedded_schema_set(SchemaKind kind) {
  return build_schema_set_from(schema_kind_name(kind), schema_root_uri(kind),
                               std::make_unique<EmbeddedSchemaResolver>());
}

base::Result<std::string, std::string> schema_image_of(std::string_view display_name,
                                                       SchemaSetOrError built,
                                                       std::string_view identity) {
  if (auto* error = std::get_if<std::string>(&built)) return base::Err(std::move(*error));
  // Borrowed from `built`, which owns the set until this function returns; the pointer must not be
  // null.
  const corvel::SchemaSet& set = *std::get<std::unique_ptr<corvel::SchemaSet>>(built);
  try {
    // Preparing the models and writing both happen inside the try, so an exception from either
    // becomes error text. The identity written here is what a reader has to present when opening
    // the image.
    auto image = corvel::write_schema_image(set, corvel::prepare_content_models(set), identity);
    if (!image) return base::Err(schema_load_failure(display_name, to_string(image.error())));
    return std::move(*image);
  } catch (const std::exception& e) {
    return base::Err(schema_load_failure(
        display_name, corvel::display_schema_error(corvel::schema_error::Internal{e.what()})));
  }
}

}  // namespace fakturo
