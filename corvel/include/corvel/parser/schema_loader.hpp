// The schema loader: schema documents obtained by URI from a document source the caller
// supplies, each parsed once into the schema set, and the xs:include, xs:import and
// xs:redefine directives of every loaded document followed until none is left.
//
//   ResolverConfig config(std::make_unique<MyResolver>());   // the document source
//   add_catalog_entry(config, "http://www.w3.org/XML/1998/namespace", "embedded://xml.xsd");
//   std::string uri = resolve_location(config, "quor-xsd://ubl/maindoc/UBL-Invoice-2.1.xsd",
//                                      "", DirectiveKind::Root, std::nullopt);
//   auto bytes = config.resolver->resolve_document(uri);
//   auto root = parse_schema_document(*bytes, uri, *set, config.parser_config, std::nullopt);
//   register_document_uri(*set, uri, *root);
//   ResolveOutcome outcome = resolve_directives({*root}, config, *set);
//   // outcome.errors, then outcome.import_errors: the first of a document class fails the set
//
// The loader never uses the network: locations starting with "http://" or "https://" are
// refused unless allow_network is set, and even then only the caller's source is asked. It
// never stops at the first problem; every error is collected. Single-threaded with exclusive
// use of the set and the configuration; only the location-mapper cache takes a lock.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "corvel/arenas/schema_set.hpp"
#include "corvel/parser/schema_parser.hpp"
#include "corvel/schema/schema_document.hpp"
#include "corvel/schema_error.hpp"

namespace corvel {

// Where the loader obtains schema documents. One implementation per caller.
class SchemaDocumentResolver {
 public:
  virtual ~SchemaDocumentResolver() = default;
  // The implementation's name, for diagnostics.
  virtual std::string_view debug_name() const { return "SchemaDocumentResolver"; }
  // The bytes of the document at the URI exactly as resolved (not normalised), or an error
  // (Resolution for a document the source does not hold, Io for a failing read).
  virtual base::Result<std::string, SchemaError> resolve_document(std::string_view uri) = 0;
};

// A mapper's question, and the key of its answer cache.
struct LocationRequest {
  std::string location;  // as written in the directive
  std::string base;      // URI of the document holding it; empty for a root
  DirectiveKind kind = DirectiveKind::Root;
  std::optional<std::string> namespace_text;  // an import's namespace
  friend bool operator<(const LocationRequest& a, const LocationRequest& b) {
    return std::tie(a.location, a.base, a.kind, a.namespace_text) <
           std::tie(b.location, b.base, b.kind, b.namespace_text);
  }
  friend bool operator==(const LocationRequest&, const LocationRequest&) = default;
};

struct ResolverConfig;

// An optional hook that replaces directive locations before the normal resolution.
class LocationMapper {
 public:
  virtual ~LocationMapper() = default;
  // A replacement location, or none to leave the location to the normal resolution.
  virtual std::optional<std::string> map_location(const LocationRequest& request,
                                                  const ResolverConfig& config) const = 0;
};

struct ResolverConfig {
  explicit ResolverConfig(std::unique_ptr<SchemaDocumentResolver> source)
      : resolver(std::move(source)) {}
  ResolverConfig(const ResolverConfig&) = delete;
  ResolverConfig& operator=(const ResolverConfig&) = delete;

  // (namespace URI, schema location) pairs in the order added; lookups take the first.
  std::vector<std::pair<std::string, std::string>> catalog;
  ParserConfig parser_config;
  // Nesting of directives through which a document's own directives are still followed;
  // 0 = no limit. Exceeding it is a LimitExceeded of kind ResolverConfig::max_depth.
  std::size_t max_depth = 100;
  bool allow_network = false;
  // Normalised URIs being read (state; empty between calls).
  std::unordered_set<std::string> attempted_uris;
  std::unique_ptr<SchemaDocumentResolver> resolver;  // required
  std::unique_ptr<LocationMapper> location_mapper;   // optional
  // The mapper's answers (state), behind its own lock.
  std::map<LocationRequest, std::optional<std::string>> location_cache;
  mutable std::mutex location_cache_mutex;
};

void add_catalog_entry(ResolverConfig& config, std::string_view namespace_uri,
                       std::string_view location);
std::optional<std::string> catalog_location(const ResolverConfig& config,
                                            std::string_view namespace_uri);

// The URI to read for a location written in a document with the given base URI. Never fails.
std::string resolve_location(ResolverConfig& config, std::string_view location,
                             std::string_view base, DirectiveKind kind,
                             std::optional<std::string_view> namespace_text);
// resolve_location, cut before '#' when the result has a scheme.
std::string resolve_document_uri(ResolverConfig& config, std::string_view location,
                                 std::string_view base, DirectiveKind kind,
                                 std::optional<std::string_view> namespace_text);

// Records the document under its normalised URI (an existing entry is replaced).
void register_document_uri(SchemaSet& set, std::string_view uri, DocumentId document);
bool is_document_loaded(const SchemaSet& set, std::string_view uri);

struct LoadOutcome {
  enum class Kind : std::uint8_t { Loaded, AlreadyLoaded, InProgress };
  Kind kind = Kind::Loaded;
  DocumentId document = 0;  // Loaded, AlreadyLoaded
  std::string in_progress;  // InProgress: the normalised URI
};

// Reads and parses a document once. include_namespace is the including document's target
// namespace for xs:include and xs:redefine (no-namespace documents get one copy per
// including namespace), absent for imports.
base::Result<LoadOutcome, SchemaError> load_document(ResolverConfig& config, const std::string& uri,
                                                     SchemaSet& set,
                                                     std::optional<NameId> include_namespace);
// An import through a location; none when the import is already satisfied (the URI or the
// namespace is loaded).
base::Result<std::optional<LoadOutcome>, SchemaError> load_import(
    ResolverConfig& config, std::string_view location, std::string_view base,
    std::optional<std::string_view> namespace_text, SchemaSet& set);
// The imported document's target namespace must equal the import's namespace (src-import).
base::Status<SchemaError> check_import_namespace(const SchemaSet& set, const LoadOutcome& outcome,
                                                 std::optional<std::string_view> namespace_text);

struct ResolveOutcome {
  std::vector<DocumentId> loaded;          // documents this call read, in expansion order
  std::vector<SchemaError> errors;         // includes, redefines, namespace rules, depth
  std::vector<SchemaError> import_errors;  // loading imported documents
  std::size_t in_progress_count = 0;
};

// Follows every directive reachable from the roots; never fails as a whole. Appends to the
// set's directive_resolutions and unreadable_directives and sets the directives' resolved
// fields.
ResolveOutcome resolve_directives(const std::vector<DocumentId>& roots, ResolverConfig& config,
                                  SchemaSet& set);

// Whether an error says that a document was obtained but is not a usable schema document
// (XmlParse, Structural, NamespaceError, Unsupported, LimitExceeded), rather than that it
// could not be obtained (Resolution, Io, Internal).
bool is_document_error(const SchemaError& error);

}  // namespace corvel
