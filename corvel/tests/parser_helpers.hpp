// Parsing small schema texts for the parser tests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "corvel/arenas/schema_set.hpp"
#include "corvel/parser/schema_parser.hpp"

namespace corvel::testing {

// Turns a schema text into a Parsed that owns the SchemaSet it was read into and holds either the
// document's id or the parse's own error. parse_body wraps a fragment with schema() and hands it
// to parse_text, which prepares the set, runs the parser and stores its outcome. describe then
// renders an error as one line that a test can compare.
inline constexpr std::string_view kXs = "http://www.w3.org/2001/XMLSchema";

struct Parsed {
  std::unique_ptr<SchemaSet> set;
  std::optional<DocumentId> id;
  std::optional<SchemaError> error;  // the parse's own error

  // The parse error, else the first collected one.
  std::optional<SchemaError> first_error() const {
    if (error) return error;
    if (!set->pending_errors.empty()) return set->pending_errors.front();
    return std::nullopt;
  }
  // Call this only after a parse that gave an id; id is empty when error is set.
  const SchemaDocument& document() const { return set->documents.at(*id); }
  // The text must already be in this set's name table, because the lookup's result is
  // dereferenced.
  NameId name(std::string_view text) const {
    return *find_name(set->name_table, text, hash_name(set->name_table, text));
  }
};

struct ParseOptions {
  bool collect_errors = true;
  bool xsd11 = false;
  std::size_t max_depth = 128;
  std::optional<std::string> include_namespace;
};

inline Parsed parse_text(std::string_view text, const ParseOptions& options = {},
                         std::unique_ptr<SchemaSet> set = nullptr, std::string_view uri = "t.xsd") {
  Parsed p;
  p.set = set ? std::move(set) : create_schema_set();
  // The flag only switches to 1.1: a set passed in keeps its own version when xsd11 is false.
  if (options.xsd11) p.set->xsd_version = XsdVersion::V1_1;
  ParserConfig config;
  config.collect_errors = options.collect_errors;
  config.max_depth = options.max_depth;
  std::optional<NameId> include;
  if (options.include_namespace) include = intern(p.set->name_table, *options.include_namespace);
  auto r = parse_schema_document(text, uri, *p.set, config, include);
  if (r) {
    p.id = *r;
  } else {
    p.error = r.error();
  }
  return p;
}

// A schema document around the body, with target namespace urn:t bound to prefix t.
inline std::string schema(std::string_view body, std::string_view attributes = "") {
  return std::string("<xs:schema xmlns:xs='") + std::string(kXs) +
         "' targetNamespace='urn:t' xmlns:t='urn:t' " + std::string(attributes) + ">" +
         std::string(body) + "</xs:schema>";
}

inline Parsed parse_body(std::string_view body, const ParseOptions& options = {}) {
  return parse_text(schema(body), options);
}

// "code: message" for structural errors, "Variant: message" for the others.
inline std::string describe(const SchemaError& e) {
  if (const auto* s = std::get_if<schema_error::Structural>(&e)) {
    return std::string(s->code) + ": " + s->message;
  }
  // Indexed by the variant's index(), so the order must match the alternatives of SchemaError.
  // Structural has already returned above, but its entry keeps the later names aligned.
  static constexpr const char* kNames[] = {"XmlParse",    "Structural",   "NamespaceError",
                                           "Unsupported", "Resolution",   "Io",
                                           "Internal",    "LimitExceeded"};
  std::string message = std::visit(
      [](const auto& v) -> std::string {
        // An alternative without a message member must have error.text, or this does not compile.
        if constexpr (requires { v.message; }) {
          return v.message;
        } else {
          return v.error.text;
        }
      },
      e);
  return std::string(kNames[e.index()]) + ": " + message;
}

inline std::string describe(const std::optional<SchemaError>& e) {
  return e ? describe(*e) : std::string("(no error)");
}

}  // namespace corvel::testing
