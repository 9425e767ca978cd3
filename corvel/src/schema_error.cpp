/*
 * Turns schema errors into display text, gives access to the location stored inside an error, and
 * converts XML errors into schema errors. Two functions visit the error variant with lambdas
 * merged into one overload set, so the alternative held picks the lambda. The conversion leaves
 * the location empty, and a caller that knows the position can fill it in through the pointer from
 * schema_error_location.
 */
#include "corvel/schema_error.hpp"

namespace corvel {
namespace {

// The leading space belongs to the result, so callers append it without a test and an absent
// location leaves no gap.
std::string at(const std::optional<SourceLocation>& location) {
  return location ? " at " + to_string(*location) : std::string();
}

// Inherits the call operator of each lambda, which lets std::visit choose between them by ordinary
// overload resolution.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

std::string_view display_schema_limit(SchemaLimit limit) {
  switch (limit) {
    case SchemaLimit::ParserConfigMaxDepth:
      return "ParserConfig::max_depth";
    case SchemaLimit::SchemaSetMaxDepth:
      return "SchemaSet::max_depth";
    case SchemaLimit::ResolverConfigMaxDepth:
      return "ResolverConfig::max_depth";
    case SchemaLimit::XpathExpressionDepth:
      return "xpath::depth::MAX_EXPRESSION_DEPTH";
  }
  // Reached only by a value outside the listed enumerators.
  return "";
}

std::string display_schema_error(const SchemaError& error) {
  using namespace schema_error;
  // There is no catch-all lambda here, so an alternative that no lambda accepts stops the build.
  return std::visit(
      Overload{
          [](const XmlParse& e) { return "XML parse error" + at(e.location) + ": " + e.message; },
          [](const Structural& e) {
            return "Schema structural error" + at(e.location) + ": " + e.message +
                   " (constraint: " + e.code + ")";
          },
          [](const NamespaceError& e) {
            return "Namespace error" + at(e.location) + ": " + e.message;
          },
          [](const Unsupported& e) {
            return "Feature not supported" + at(e.location) + ": " + e.message;
          },
          [](const Resolution& e) { return "Schema resolution error: " + e.message; },
          [](const Io& e) { return "I/O error: " + e.error.text; },
          [](const Internal& e) { return "Internal error: " + e.message; },
          [](const LimitExceeded& e) {
            return "Schema limit " + std::string(display_schema_limit(e.kind)) + " exceeded" +
                   at(e.location) + ": " + e.message + ", the limit is " + std::to_string(e.limit);
          },
      },
      error);
}

// The pointer leads into the error itself, so it is valid only while that error lives and keeps
// the same alternative. It is null for alternatives handled by the generic lambda, which loses to
// an exact match.
std::optional<SourceLocation>* schema_error_location(SchemaError& error) {
  using namespace schema_error;
  return std::visit(
      Overload{
          [](XmlParse& e) -> std::optional<SourceLocation>* { return &e.location; },
          [](Structural& e) -> std::optional<SourceLocation>* { return &e.location; },
          [](NamespaceError& e) -> std::optional<SourceLocation>* { return &e.location; },
          [](Unsupported& e) -> std::optional<SourceLocation>* { return &e.location; },
          [](LimitExceeded& e) -> std::optional<SourceLocation>* { return &e.location; },
          [](auto&) -> std::optional<SourceLocation>* { return nullptr; },
      },
      error);
}

SchemaError schema_error_from_xml(const XmlError& error) {
  if (const auto* lim = std::get_if<ParseLimitExceeded>(&error)) {
    // Other parse limits fall through and become a plain XmlParse error.
    if (lim->kind == ParseLimit::MaxDepth) {
      return schema_error::LimitExceeded{"element depth " + std::to_string(lim->actual),
                                         std::nullopt, lim->limit, lim->actual,
                                         SchemaLimit::ParserConfigMaxDepth};
    }
  }
  return schema_error::XmlParse{to_string(error), std::nullopt};
}

}  // namespace corvel
