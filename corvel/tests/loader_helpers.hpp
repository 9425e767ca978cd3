// Document sources and a root loader for the parser and loader tests.
#pragma once

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "corvel/arenas/schema_set.hpp"
#include "corvel/parser/schema_loader.hpp"
#include "corvel/parser/schema_uri.hpp"

namespace corvel::testing {

inline std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// "quor-xsd://" + a path under the embedded schema folder; plain paths are read as files.
class ArtefactResolver : public SchemaDocumentResolver {
 public:
  std::vector<std::string> asked;
  base::Result<std::string, SchemaError> resolve_document(std::string_view uri) override {
    asked.emplace_back(uri);
    std::string path(uri);
    constexpr std::string_view kPrefix = "quor-xsd://";
    if (uri.rfind(kPrefix, 0) == 0) {
      path = std::string(FAKTURO_ARTEFACTS_DIR) + "/xsd/" + std::string(uri.substr(kPrefix.size()));
    }
    if (auto text = read_file(path)) return *text;
    return base::Err(schema_error::Resolution{"Schema nicht eingebettet: " + std::string(uri)});
  }
};

// Documents held in memory by URI.
class MemoryResolver : public SchemaDocumentResolver {
 public:
  explicit MemoryResolver(std::map<std::string, std::string> documents)
      : documents_(std::move(documents)) {}
  std::vector<std::string> asked;
  base::Result<std::string, SchemaError> resolve_document(std::string_view uri) override {
    asked.emplace_back(uri);
    auto it = documents_.find(std::string(uri));
    if (it == documents_.end()) {
      return base::Err(schema_error::Resolution{"Schema nicht eingebettet: " + std::string(uri)});
    }
    return it->second;
  }

 private:
  std::map<std::string, std::string> documents_;
};

struct Loaded {
  std::unique_ptr<SchemaSet> set;
  std::optional<SchemaError> root_error;
  ResolveOutcome outcome;
  // The first error of a document class, as the schema-set builder takes it.
  std::optional<SchemaError> first_document_error() const {
    if (root_error) return root_error;
    for (const auto* list : {&outcome.errors, &outcome.import_errors}) {
      for (const SchemaError& e : *list) {
        if (is_document_error(e)) return e;
      }
    }
    return std::nullopt;
  }
};

// Loads root documents the way the schema check does: each root read and parsed, then every
// directive followed.
inline Loaded load_roots(ResolverConfig& config, const std::vector<std::string>& roots,
                         std::unique_ptr<SchemaSet> set = nullptr) {
  Loaded out;
  out.set = set ? std::move(set) : create_schema_set();
  std::vector<DocumentId> ids;
  for (const std::string& root : roots) {
    std::string uri = resolve_location(config, root, "", DirectiveKind::Root, std::nullopt);
    if (is_document_loaded(*out.set, uri)) continue;
    auto bytes = config.resolver->resolve_document(uri);
    if (!bytes) {
      out.root_error = bytes.error();
      return out;
    }
    auto id = parse_schema_document(*bytes, uri, *out.set, config.parser_config, std::nullopt);
    if (!id) {
      out.root_error = id.error();
      return out;
    }
    register_document_uri(*out.set, uri, *id);
    ids.push_back(*id);
  }
  out.outcome = resolve_directives(ids, config, *out.set);
  return out;
}

}  // namespace corvel::testing
