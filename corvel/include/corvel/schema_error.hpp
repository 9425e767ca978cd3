// SchemaError: the one error type of schema loading and assembly.
//
//   SchemaError e = SchemaError::XmlParse{"...", std::nullopt};
//   std::string text = display_schema_error(e);  // "XML parse error: ..."
//
// The variant index is the variant number (0 XmlParse ... 7 LimitExceeded). Values only: safe
// to copy and to share between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "corvel/parser/location.hpp"
#include "corvel/xml/xml_error.hpp"

namespace corvel {

// The limit a LimitExceeded refers to; displayed by its name.
enum class SchemaLimit : std::uint8_t {
  ParserConfigMaxDepth = 0,    // "ParserConfig::max_depth"
  SchemaSetMaxDepth = 1,       // "SchemaSet::max_depth"
  ResolverConfigMaxDepth = 2,  // "ResolverConfig::max_depth"
  XpathExpressionDepth = 3,    // "xpath::depth::MAX_EXPRESSION_DEPTH"
};

std::string_view display_schema_limit(SchemaLimit limit);

namespace schema_error {

struct XmlParse {
  std::string message;
  std::optional<SourceLocation> location;
};
struct Structural {
  std::string message;
  std::optional<SourceLocation> location;
  const char* code = "";  // the constraint name, such as "src-include"
};
struct NamespaceError {
  std::string message;
  std::optional<SourceLocation> location;
};
struct Unsupported {
  std::string message;
  std::optional<SourceLocation> location;
};
struct Resolution {
  std::string message;
};
struct Io {
  IoError error;
};
struct Internal {
  std::string message;
};
struct LimitExceeded {
  std::string message;
  std::optional<SourceLocation> location;
  std::uint64_t limit = 0;
  std::uint64_t actual = 0;  // kept for callers; not displayed
  SchemaLimit kind = SchemaLimit::ParserConfigMaxDepth;
};

}  // namespace schema_error

using SchemaError =
    std::variant<schema_error::XmlParse, schema_error::Structural, schema_error::NamespaceError,
                 schema_error::Unsupported, schema_error::Resolution, schema_error::Io,
                 schema_error::Internal, schema_error::LimitExceeded>;

// "XML parse error{}: {}", "Schema structural error{}: {} (constraint: {})", ... where {} after
// the words is " at {document}:{line}:{column}" when a location is present.
std::string display_schema_error(const SchemaError& error);

// The error's location slot, or null for the variants without one (Resolution, Io, Internal).
std::optional<SourceLocation>* schema_error_location(SchemaError& error);

// The schema loader's form of a reader error: Io and NotWellFormed become XmlParse with the
// error's display text, a max_depth limit becomes LimitExceeded "element depth {}" of kind
// ParserConfig::max_depth, every other limit XmlParse with its display text. No location.
SchemaError schema_error_from_xml(const XmlError& error);

}  // namespace corvel
