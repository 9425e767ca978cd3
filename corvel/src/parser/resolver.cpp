// Loading documents through the caller's source and following their directives.
#include <deque>
#include <filesystem>
#include <unordered_map>

#include "base/utf8.hpp"
#include "corvel/parser/schema_loader.hpp"
#include "corvel/parser/schema_uri.hpp"

namespace corvel {
namespace {

// Uses the error_code overload so that an unreadable working directory gives nullopt instead of an
// exception; resolve_location then keeps the mapper's answer as it stands.
std::optional<std::string> current_directory() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::current_path(ec);
  if (ec) return std::nullopt;
  return base::to_valid_utf8(p.string());
}

// The location is left empty on purpose; callers that know the directive's position fill it
// afterwards through locate_error.
SchemaError structural_error(std::string message, const char* code) {
  return schema_error::Structural{std::move(message), std::nullopt, code};
}

// Adds a position only when this kind of error has a location slot and the slot is still empty, so
// a more precise position found earlier is never overwritten.
void locate_error(const SchemaSet& set, SchemaError& error, const std::optional<SourceRef>& at) {
  if (std::optional<SourceLocation>* slot = schema_error_location(error)) {
    if (!*slot) *slot = locate(set, at);
  }
}

std::optional<NameId> lookup(const SchemaSet& set, std::string_view text) {
  return find_name(set.name_table, text, hash_name(set.name_table, text));
}

// Some document declares or adopted that namespace.
bool namespace_loaded(const SchemaSet& set, std::string_view namespace_text) {
  std::optional<NameId> id = lookup(set, namespace_text);
  // A text with no entry in the name table cannot equal a document's namespace id, so the scan is
  // skipped.
  if (!id) return false;
  for (const SchemaDocument& d : set.documents) {
    if (d.declared_target_namespace == id || d.target_namespace == id) return true;
  }
  return false;
}

// The result points into s, so the string must outlive the view.
std::optional<std::string_view> view(const std::optional<std::string>& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

}  // namespace

// Splits errors into two groups by their position in SchemaError, so reordering its alternatives
// changes the answer without a compile error. The directive code relies on the split: true keeps
// the error out of unreadable_directives, false lets a directive be recorded there as one whose
// target could not be read.
bool is_document_error(const SchemaError& error) {
  switch (error.index()) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 7:
      return true;
    default:
      return false;
  }
}

// Duplicates are kept, but catalog_location returns the first match, so a later entry for the same
// namespace has no effect on lookups.
void add_catalog_entry(ResolverConfig& config, std::string_view namespace_uri,
                       std::string_view location) {
  config.catalog.emplace_back(std::string(namespace_uri), std::string(location));
}

std::optional<std::string> catalog_location(const ResolverConfig& config,
                                            std::string_view namespace_uri) {
  for (const auto& [ns, location] : config.catalog) {
    if (ns == namespace_uri) return location;
  }
  return std::nullopt;
}

// Turns a directive's location into a URI. Without a mapper, or when the mapper gives no answer,
// the location is resolved against the base document. A mapper's answer is never resolved against
// that base: it is taken as absolute or else joined to the working directory.
std::string resolve_location(ResolverConfig& config, std::string_view location,
                             std::string_view base, DirectiveKind kind,
                             std::optional<std::string_view> namespace_text) {
  if (!config.location_mapper) return resolve_uri_reference(location, base);
  LocationRequest request{
      std::string(location), std::string(base), kind,
      namespace_text ? std::optional<std::string>(*namespace_text) : std::nullopt};
  std::optional<std::string> answer;
  // A separate flag is needed because a cached answer may itself be nullopt, which means the
  // mapper was asked and had nothing to offer.
  bool cached = false;
  {
    std::lock_guard<std::mutex> lock(config.location_cache_mutex);
    auto it = config.location_cache.find(request);
    if (it != config.location_cache.end()) {
      answer = it->second;
      cached = true;
    }
  }
  if (!cached) {
    // The mapper runs without the lock held.
    answer = config.location_mapper->map_location(request, config);
    // Two threads that miss on the same request both call the mapper, and the later store replaces
    // the earlier one.
    std::lock_guard<std::mutex> lock(config.location_cache_mutex);
    // Missing answers are stored too, so the mapper is not asked again for a request it declined.
    config.location_cache[request] = answer;
  }
  if (!answer) return resolve_uri_reference(location, base);
  // An answer with a scheme or a leading slash stands on its own, hence the empty base.
  if (uri_scheme(*answer) || (!answer->empty() && (*answer)[0] == '/')) {
    return resolve_uri_reference(*answer, "");
  }
  // With working directory "/work" and the answer "xsd/a.xsd", normalize_path receives
  // "/work/xsd/a.xsd", whichever document held the directive.
  std::optional<std::string> cwd = current_directory();
  if (!cwd) return *answer;
  return canonicalize_if_absolute(normalize_path(*cwd + "/" + *answer));
}

std::string resolve_document_uri(ResolverConfig& config, std::string_view location,
                                 std::string_view base, DirectiveKind kind,
                                 std::optional<std::string_view> namespace_text) {
  std::string uri = resolve_location(config, location, base, kind, namespace_text);
  // The fragment is cut only from URIs with a scheme. In a plain path '#' can be part of the file
  // name, so it stays.
  if (uri_scheme(uri)) {
    if (std::size_t hash = uri.find('#'); hash != std::string::npos) uri.erase(hash);
  }
  return uri;
}

// Keys are normalized here and in is_document_loaded, so callers may pass different spellings that
// normalize alike. An existing entry is overwritten; load_document therefore checks first when it
// wants to keep the earlier one.
void register_document_uri(SchemaSet& set, std::string_view uri, DocumentId document) {
  set.document_uris[normalize_uri(uri)] = document;
}

bool is_document_loaded(const SchemaSet& set, std::string_view uri) {
  return set.document_uris.count(normalize_uri(uri)) != 0;
}

// Fetches and parses one document unless a usable copy exists. include_namespace is the namespace
// of the including or redefining document, which a document without its own targetNamespace can
// adopt; imports pass nullopt. One URI can thus have several parsed copies, one for each adopted
// namespace.
base::Result<LoadOutcome, SchemaError> load_document(ResolverConfig& config, const std::string& uri,
                                                     SchemaSet& set,
                                                     std::optional<NameId> include_namespace) {
  using Kind = LoadOutcome::Kind;
  const std::string key = normalize_uri(uri);
  if (include_namespace) {
    // This lookup must come before the one by URI, because document_uris holds a single copy per
    // URI and that copy may have adopted another namespace.
    auto it = set.chameleon_documents.find({key, *include_namespace});
    if (it != set.chameleon_documents.end())
      return LoadOutcome{Kind::AlreadyLoaded, it->second, {}};
  }
  if (auto it = set.document_uris.find(key); it != set.document_uris.end()) {
    const SchemaDocument& d = set.documents.at(it->second);
    // A copy that declares its own namespace is always reusable. Without one, it is reusable only
    // if it adopted nothing and nothing is to be adopted. Example: a document first included from
    // namespace A is then included from B; the lookup for B misses, the URI yields the A copy, and
    // new_copy is true, so it is parsed again for B.
    bool new_copy = !d.declared_target_namespace &&
                    (d.target_namespace.has_value() || include_namespace.has_value());
    if (!new_copy) return LoadOutcome{Kind::AlreadyLoaded, it->second, {}};
  }
  // The document number 0 is only a filler here, so callers must test the kind before using it.
  // The key travels along as the URI to report.
  if (config.attempted_uris.count(key)) return LoadOutcome{Kind::InProgress, 0, key};
  config.attempted_uris.insert(key);
  // Removes the key on every way out, including the error returns below; a key left behind would
  // make later loads of the URI report InProgress. It refers to key, which is declared earlier and
  // so outlives it.
  struct Release {
    ResolverConfig& c;
    const std::string& k;
    ~Release() { c.attempted_uris.erase(k); }
  } release{config, key};

  if (!config.allow_network && (uri.rfind("http://", 0) == 0 || uri.rfind("https://", 0) == 0)) {
    return base::Err(schema_error::Resolution{"Network access not allowed for: " + uri});
  }
  auto bytes = config.resolver->resolve_document(uri);
  if (!bytes) return base::Err(std::move(bytes).error());
  auto id = parse_schema_document(*bytes, uri, set, config.parser_config, include_namespace);
  if (!id) return base::Err(std::move(id).error());
  const SchemaDocument& d = set.documents[*id];
  // Indexed by namespace only when the parser really gave the document the including namespace; a
  // document that declares its own is found by URI alone.
  if (!d.declared_target_namespace && include_namespace && d.target_namespace) {
    set.chameleon_documents[{key, *include_namespace}] = *id;
  }
  // The first copy keeps the URI entry. Further copies made for other namespaces are reached
  // through chameleon_documents.
  if (!set.document_uris.count(key)) register_document_uri(set, uri, *id);
  return LoadOutcome{Kind::Loaded, *id, {}};
}

// Import through a catalog location. An empty optional means success with nothing to load, because
// the URI or the namespace is already present. follow_import does not use this shortcut for a
// schemaLocation hint, which is loaded even when another document already supplies the namespace.
base::Result<std::optional<LoadOutcome>, SchemaError> load_import(
    ResolverConfig& config, std::string_view location, std::string_view base,
    std::optional<std::string_view> namespace_text, SchemaSet& set) {
  std::string uri =
      resolve_document_uri(config, location, base, DirectiveKind::Import, namespace_text);
  if (is_document_loaded(set, uri)) return std::optional<LoadOutcome>{};
  if (namespace_text && namespace_loaded(set, *namespace_text)) return std::optional<LoadOutcome>{};
  auto outcome = load_document(config, uri, set, std::nullopt);
  if (!outcome) return base::Err(std::move(outcome).error());
  base::Status<SchemaError> check = check_import_namespace(set, *outcome, namespace_text);
  if (!check) return base::Err(std::move(check).error());
  return std::optional<LoadOutcome>{std::move(*outcome)};
}

// Passes when both namespaces are absent or both are equal, and reports src-import otherwise. An
// outcome still in progress has no document to inspect and passes unchecked.
base::Status<SchemaError> check_import_namespace(const SchemaSet& set, const LoadOutcome& outcome,
                                                 std::optional<std::string_view> namespace_text) {
  if (outcome.kind == LoadOutcome::Kind::InProgress || outcome.document >= set.documents.size()) {
    return {};
  }
  const std::optional<NameId> tns = set.documents[outcome.document].target_namespace;
  const char* code = "src-import";
  if (tns) {
    std::string t = name_string(set.name_table, *tns);
    if (!namespace_text) {
      return base::Err(structural_error(
          "Import directive has no namespace attribute, but imported schema has targetNamespace='" +
              t + "' (src-import clause 1.1 requires absent targetNamespace)",
          code));
    }
    if (*namespace_text != t) {
      return base::Err(structural_error("Import directive namespace='" +
                                            std::string(*namespace_text) +
                                            "' does not match imported schema's targetNamespace='" +
                                            t + "' (src-import clause 1.2)",
                                        code));
    }
    return {};
  }
  if (namespace_text) {
    return base::Err(structural_error(
        "Import directive namespace='" + std::string(*namespace_text) +
            "' does not match imported schema's absent targetNamespace (src-import clause 1.2)",
        code));
  }
  return {};
}

// --- directive resolution --------------------------------------------------------------

namespace {

// One document on the explicit stack that Walk::walk uses in place of recursion, so long chains of
// directives do not use up the call stack.
struct WalkFrame {
  DocumentId document = 0;
  std::size_t depth = 0;
  // The loop returns to a frame after each child, and this flag keeps its directives from being
  // followed again.
  bool expanded = false;
  // Only documents newly loaded by this frame go here. Those already loaded are left out, which is
  // what ends cycles.
  std::vector<DocumentId> children;
  std::size_t next = 0;
  // Held back until the frame is popped, so a document's errors are reported after those of its
  // children.
  std::vector<SchemaError> errors;
  std::vector<SchemaError> import_errors;
  std::size_t in_progress = 0;
};

WalkFrame walk_frame(DocumentId document, std::size_t depth) {
  WalkFrame f;
  f.document = document;
  f.depth = depth;
  return f;
}

void record_directive_resolution(SchemaSet& set, DocumentId source, const LoadOutcome& outcome,
                                 DirectiveKind kind, const std::optional<SourceRef>& position,
                                 std::string_view location) {
  DirectiveResolution r;
  // No target is set for an outcome in progress, so the depth search in Walk::run skips such
  // records.
  if (outcome.kind == LoadOutcome::Kind::InProgress) {
    r.resolved_uri = outcome.in_progress;
  } else {
    r.resolved_uri = set.documents.at(outcome.document).uri;
    r.target = outcome.document;
  }
  r.schema_location = std::string(location);
  r.position = position;
  r.source = source;
  r.kind = kind;
  set.directive_resolutions.push_back(std::move(r));
}

// Keeps a record of a directive whose target could not be read; document errors are ignored
// because there the target was read.
void record_unreadable_directive(SchemaSet& set, ResolverConfig& config, DirectiveKind kind,
                                 std::optional<std::string_view> location,
                                 std::optional<std::string_view> namespace_text,
                                 std::string_view base, const std::optional<SourceRef>& position,
                                 const SchemaError& error) {
  if (is_document_error(error)) return;
  std::optional<std::string> target =
      location ? std::optional<std::string>(std::string(*location)) : std::nullopt;
  // For an import the catalog is the last place tried, so its location takes precedence over the
  // hint as the reported target.
  if (kind == DirectiveKind::Import && namespace_text) {
    if (auto c = catalog_location(config, *namespace_text)) target = *c;
  }
  // The false is a placeholder for namespace_available, which Walk::run sets once every document
  // has been followed.
  UnreadableDirective u{
      location ? std::optional<std::string>(std::string(*location)) : std::nullopt,
      namespace_text ? std::optional<std::string>(std::string(*namespace_text)) : std::nullopt,
      target ? std::optional<std::string>(
                   resolve_document_uri(config, *target, base, kind, namespace_text))
             : std::nullopt,
      locate(set, position),
      error,
      false,
      kind};
  set.unreadable_directives.push_back(std::move(u));
}

class Walk {
 public:
  Walk(ResolverConfig& config, SchemaSet& set) : config_(config), set_(set) {}
  ResolveOutcome run(const std::vector<DocumentId>& roots);

 private:
  void expand(WalkFrame& frame);
  void follow_include(WalkFrame& frame, std::size_t i);
  void follow_import(WalkFrame& frame, std::size_t i);
  void follow_redefine(WalkFrame& frame, std::size_t i);
  void walk(const std::vector<std::pair<DocumentId, std::size_t>>& work);

  // Both references are borrowed from the caller of resolve_directives and must outlive the walk.
  ResolverConfig& config_;
  SchemaSet& set_;
  ResolveOutcome outcome_;
  // Pairs of parent and child where the child was loaded but sits too deep on the path that
  // reached it, so its own directives have not been followed yet.
  std::vector<std::pair<DocumentId, DocumentId>> deferred_;
};

void Walk::follow_include(WalkFrame& frame, std::size_t i) {
  const DocumentId d = frame.document;
  // Base, namespace and directive are copied because load_document adds documents to the set,
  // which could invalidate references into it.
  const std::string base = set_.documents[d].uri;
  const std::optional<NameId> n = set_.documents[d].target_namespace;
  const IncludeDirective dir = set_.documents[d].includes[i];
  std::string uri = resolve_document_uri(config_, dir.schema_location, base, DirectiveKind::Include,
                                         std::nullopt);
  auto loaded = load_document(config_, uri, set_, n);
  if (!loaded) {
    SchemaError e = std::move(loaded).error();
    if (is_document_error(e)) locate_error(set_, e, dir.position);
    // Must run before the move below, since it copies the error into the record.
    record_unreadable_directive(set_, config_, DirectiveKind::Include, dir.schema_location,
                                std::nullopt, base, dir.position, e);
    frame.errors.push_back(std::move(e));
    return;
  }
  if (loaded->kind == LoadOutcome::Kind::InProgress) {
    ++frame.in_progress;
  } else {
    set_.documents[d].includes[i].resolved = loaded->document;
    if (loaded->kind == LoadOutcome::Kind::Loaded) frame.children.push_back(loaded->document);
    // Tests the declared namespace, not an adopted one. A mismatch is reported, yet the document
    // stays among the children and its own directives are still followed.
    const std::optional<NameId> t = set_.documents[loaded->document].declared_target_namespace;
    if (!n && t) {
      SchemaError e = structural_error("Included schema has targetNamespace '" +
                                           name_string(set_.name_table, *t) +
                                           "' but the including schema has no targetNamespace",
                                       "src-include");
      locate_error(set_, e, dir.position);
      frame.errors.push_back(std::move(e));
    }
  }
  record_directive_resolution(set_, d, *loaded, DirectiveKind::Include, dir.position,
                              dir.schema_location);
}

// Applies the import constraints, then tries the schemaLocation hint, then the catalog. Load
// failures go to import_errors, apart from the violations reported through fail, which go to
// errors.
void Walk::follow_import(WalkFrame& frame, std::size_t i) {
  const DocumentId d = frame.document;
  const std::string base = set_.documents[d].uri;
  const std::optional<NameId> n = set_.documents[d].target_namespace;
  const ImportDirective dir = set_.documents[d].imports[i];
  // These refer to the local copy dir, so they remain valid while documents are loaded.
  const std::optional<std::string>& s = dir.namespace_text;
  const std::optional<std::string>& h = dir.schema_location;
  auto fail = [&](std::string message) {
    SchemaError e = structural_error(std::move(message), "src-import");
    locate_error(set_, e, dir.position);
    frame.errors.push_back(std::move(e));
  };
  if (!s && !n) {
    fail(
        "xs:import without 'namespace' requires the enclosing schema to have a "
        "'targetNamespace' attribute");
    return;
  }
  // With neither a namespace nor a location there is nothing to look up. Past this point a missing
  // h implies that s is set, which the dereference in the catalog branch relies on.
  if (!s && !h) return;
  if (s && n && *s == name_string(set_.name_table, *n)) {
    fail(is_xsd11(set_) ? "xs:import namespace '" + *s +
                              "' must not equal the enclosing schema's targetNamespace (Import "
                              "Constraints and Semantics, clause 1.1)"
                        : "xs:import namespace '" + *s +
                              "' must not equal the enclosing schema's targetNamespace in XSD 1.0");
    return;
  }
  bool from_catalog = false;
  base::Result<std::optional<LoadOutcome>, SchemaError> result = std::optional<LoadOutcome>{};
  if (!h) {
    std::optional<std::string> c = catalog_location(config_, *s);
    // An import without a hint or catalog entry is accepted silently.
    if (!c) return;
    from_catalog = true;
    result = load_import(config_, *c, base, *s, set_);
  } else {
    std::string uri = resolve_document_uri(config_, *h, base, DirectiveKind::Import, view(s));
    auto loaded = load_document(config_, uri, set_, std::nullopt);
    if (loaded) {
      base::Status<SchemaError> check = check_import_namespace(set_, *loaded, view(s));
      // A namespace mismatch in a document that did load is final; the catalog is consulted only
      // when loading the hint fails.
      if (check) {
        result = std::optional<LoadOutcome>{std::move(*loaded)};
      } else {
        result = base::Err(std::move(check).error());
      }
    } else {
      SchemaError e1 = std::move(loaded).error();
      std::optional<std::string> c = s ? catalog_location(config_, *s) : std::nullopt;
      if (!c) {
        result = base::Err(std::move(e1));
      } else {
        auto r2 = load_import(config_, *c, base, *s, set_);
        // The catalog's outcome wins if it succeeded or if its document was read and found faulty.
        // Otherwise neither place could supply a document, and the message combines both failures.
        if (r2 || is_document_error(r2.error())) {
          result = std::move(r2);
        } else {
          std::string first = is_document_error(e1)
                                  ? "the location hint '" + *h + "' is not a schema document (" +
                                        display_schema_error(e1) + ")"
                                  : "the location hint '" + *h + "' could not be read (" +
                                        display_schema_error(e1) + ")";
          result = base::Err(schema_error::Resolution{
              first + "; the catalog's location '" + *c +
              "' for the namespace could not be read: " + display_schema_error(r2.error())});
        }
      }
    }
  }
  if (!result) {
    SchemaError e = std::move(result).error();
    if (is_document_error(e)) locate_error(set_, e, dir.position);
    record_unreadable_directive(set_, config_, DirectiveKind::Import,
                                from_catalog ? std::nullopt : view(h), view(s), base, dir.position,
                                e);
    frame.import_errors.push_back(std::move(e));
    return;
  }
  if (!*result) return;  // already satisfied
  const LoadOutcome& o = **result;
  if (o.kind == LoadOutcome::Kind::InProgress) {
    // Only imports that came from a hint count as in progress; catalog ones are still recorded
    // below.
    if (!from_catalog) ++frame.in_progress;
  } else {
    set_.documents[d].imports[i].resolved = o.document;
    if (o.kind == LoadOutcome::Kind::Loaded) frame.children.push_back(o.document);
  }
  record_directive_resolution(set_, d, o, DirectiveKind::Import, dir.position,
                              from_catalog ? std::string_view() : std::string_view(*h));
}

// Works like follow_include, except that a target that cannot be read is a src-redefine error when
// the directive contains redefinitions, as these need their originals. An empty xs:redefine is
// treated as an ordinary unreadable directive.
void Walk::follow_redefine(WalkFrame& frame, std::size_t i) {
  const DocumentId d = frame.document;
  const std::string base = set_.documents[d].uri;
  const std::optional<NameId> n = set_.documents[d].target_namespace;
  // This reference points into the set and is used only before load_document; what is needed later
  // is copied or computed first.
  const RedefineDirective& ref = set_.documents[d].redefines[i];
  const std::string location = ref.schema_location;
  const std::optional<SourceRef> position = ref.position;
  const bool has_redefinitions = !ref.simple_types.empty() || !ref.complex_types.empty() ||
                                 !ref.model_groups.empty() || !ref.attribute_groups.empty();
  std::string uri =
      resolve_document_uri(config_, location, base, DirectiveKind::Redefine, std::nullopt);
  auto loaded = load_document(config_, uri, set_, n);
  if (!loaded) {
    SchemaError e = std::move(loaded).error();
    if (!is_document_error(e) && has_redefinitions) {
      SchemaError s = structural_error(
          "the schema document '" + location +
              "' of an xs:redefine with redefinitions could not be read: " +
              display_schema_error(e) +
              " (Redefinition Constraints and Semantics, clause 1: its schemaLocation \"must "
              "successfully resolve\")",
          "src-redefine");
      locate_error(set_, s, position);
      frame.errors.push_back(std::move(s));
      return;
    }
    record_unreadable_directive(set_, config_, DirectiveKind::Redefine, location, std::nullopt,
                                base, position, e);
    frame.errors.push_back(std::move(e));
    return;
  }
  if (loaded->kind == LoadOutcome::Kind::InProgress) {
    ++frame.in_progress;
  } else {
    set_.documents[d].redefines[i].resolved = loaded->document;
    if (loaded->kind == LoadOutcome::Kind::Loaded) frame.children.push_back(loaded->document);
  }
  record_directive_resolution(set_, d, *loaded, DirectiveKind::Redefine, position, location);
}

// Follows a document's directives in a fixed order: includes, imports, redefines. Children are
// only collected here; walk descends into them afterwards.
void Walk::expand(WalkFrame& frame) {
  frame.expanded = true;
  if (frame.document >= set_.documents.size()) {
    frame.errors.push_back(
        schema_error::Internal{"Document " + std::to_string(frame.document) + " not found"});
    return;
  }
  // The document is indexed afresh on each pass because following a directive can add documents to
  // the set.
  for (std::size_t i = 0; i < set_.documents[frame.document].includes.size(); ++i) {
    follow_include(frame, i);
  }
  for (std::size_t i = 0; i < set_.documents[frame.document].imports.size(); ++i) {
    follow_import(frame, i);
  }
  for (std::size_t i = 0; i < set_.documents[frame.document].redefines.size(); ++i) {
    follow_redefine(frame, i);
  }
}

// Depth-first traversal from each given document, starting at the depth paired with it. A
// max_depth of 0 means no limit.
void Walk::walk(const std::vector<std::pair<DocumentId, std::size_t>>& work) {
  const std::size_t max_depth = config_.max_depth;
  for (const auto& [root, depth] : work) {
    std::vector<WalkFrame> stack;
    stack.push_back(walk_frame(root, depth));
    while (!stack.empty()) {
      WalkFrame& top = stack.back();
      if (!top.expanded) {
        expand(top);
        for (DocumentId c : top.children) outcome_.loaded.push_back(c);
        outcome_.in_progress_count += top.in_progress;
      }
      if (top.next < top.children.size()) {
        std::size_t child_depth = top.depth + 1;
        if (max_depth != 0 && child_depth > max_depth) {
          // All children of a frame share one depth, so when one is too deep the rest are deferred
          // together.
          for (; top.next < top.children.size(); ++top.next) {
            deferred_.push_back({top.document, top.children[top.next]});
          }
        } else {
          DocumentId child = top.children[top.next++];
          // Pushing may reallocate the stack and leave top dangling, so the loop restarts at once.
          stack.push_back(walk_frame(child, child_depth));
          continue;
        }
      }
      for (SchemaError& e : top.errors) outcome_.errors.push_back(std::move(e));
      for (SchemaError& e : top.import_errors) outcome_.import_errors.push_back(std::move(e));
      stack.pop_back();
    }
  }
}

// Repeats the walk until no deferred document can be reached within the limit. The traversal may
// meet a document first on a long path. With limit 2, A includes B and C, B leads through D to E,
// and C includes E: E is deferred at depth 3, but the search finds it at depth 2 through C, so the
// next round expands it.
ResolveOutcome Walk::run(const std::vector<DocumentId>& roots) {
  std::vector<std::pair<DocumentId, std::size_t>> work;
  work.reserve(roots.size());
  for (DocumentId r : roots) work.push_back({r, 0});
  std::unordered_map<DocumentId, std::size_t> shortest;
  std::unordered_set<DocumentId> expanded_later;
  while (true) {
    walk(work);
    work.clear();
    if (deferred_.empty()) break;
    // Shortest depth of every document from the roots over the followed directives.
    shortest.clear();
    std::unordered_map<DocumentId, std::vector<DocumentId>> edges;
    for (const DirectiveResolution& r : set_.directive_resolutions) {
      if (r.target) edges[r.source].push_back(*r.target);
    }
    std::deque<DocumentId> queue;
    for (DocumentId r : roots) {
      // emplace keeps the first depth stored, and the queue visits nearer documents first, so that
      // depth is the shortest.
      if (shortest.emplace(r, 0).second) queue.push_back(r);
    }
    while (!queue.empty()) {
      DocumentId d = queue.front();
      queue.pop_front();
      for (DocumentId t : edges[d]) {
        if (shortest.emplace(t, shortest[d] + 1).second) queue.push_back(t);
      }
    }
    std::vector<std::pair<DocumentId, DocumentId>> still;
    for (const auto& pair : deferred_) {
      auto it = shortest.find(pair.second);
      if (it != shortest.end() && it->second <= config_.max_depth) {
        // The set ensures that each document is queued once, even if deferred under several
        // parents. Every further round therefore needs a new document, which bounds the loop.
        if (expanded_later.insert(pair.second).second) work.push_back({pair.second, it->second});
      } else {
        still.push_back(pair);
      }
    }
    deferred_ = std::move(still);
    // No deferred document came within the limit this round, so what is left in deferred_ is truly
    // too deep.
    if (work.empty()) break;
  }
  // Each remaining pair becomes a LimitExceeded error carrying the shortest depth found. If E
  // above were reached only through D, it would report depth 3 against limit 2.
  for (const auto& [parent, child] : deferred_) {
    auto it = shortest.find(child);
    std::size_t depth = it != shortest.end() ? it->second : config_.max_depth + 1;
    std::string uri = child < set_.documents.size() ? set_.documents[child].uri : "?";
    std::optional<SourceLocation> location;
    for (const DirectiveResolution& r : set_.directive_resolutions) {
      if (r.source == parent && r.target == child) location = locate(set_, r.position);
    }
    outcome_.errors.push_back(schema_error::LimitExceeded{
        "'" + uri + "' is read through " + std::to_string(depth) +
            " nested xs:include / xs:import / xs:redefine / xs:override directives",
        location, config_.max_depth, depth, SchemaLimit::ResolverConfigMaxDepth});
  }
  // Done last because a document loaded later in the walk may provide the namespace that an
  // unreadable import asked for.
  for (UnreadableDirective& u : set_.unreadable_directives) {
    u.namespace_available = u.kind == DirectiveKind::Import && u.namespace_text &&
                            namespace_loaded(set_, *u.namespace_text);
  }
  // Moves the result out, so a Walk object serves for one run.
  return std::move(outcome_);
}

}  // namespace

// The roots must already be in the set; an id beyond its documents gives an Internal error in the
// outcome.
ResolveOutcome resolve_directives(const std::vector<DocumentId>& roots, ResolverConfig& config,
                                  SchemaSet& set) {
  Walk walk(config, set);
  return walk.run(roots);
}

}  // namespace corvel
