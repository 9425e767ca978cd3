// ValidationDiagnostic: one finding of value or instance validation, with the constraint code
// of XML Schema ("cvc-datatype-valid", "cvc-pattern-valid", ...).
//
//   ValidationDiagnostic d{"Value 'x' ...", std::nullopt, std::nullopt, "cvc-simple-type", {}};
//   to_string(d);   // "[cvc-simple-type] Value 'x' ..."
//
// Plain values; safe to copy and share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corvel/location.hpp"

namespace corvel {

struct ValidationDiagnostic {
  std::string message;
  std::optional<SourceLocation> location;
  std::optional<std::string> path;  // instance path
  std::string_view code;            // static text
  std::optional<std::string> detail;
};

// "[{code}] {message}", then " at {location}" and " ({path})" when present.
std::string to_string(const ValidationDiagnostic& diagnostic);

}  // namespace corvel
