// The syntax check of identity-constraint selector and field expressions made when the
// constraints of top-level elements are registered: the restricted XPath of XML Schema
// (child steps, an optional leading "./" or ".//", a final attribute step in fields, name
// tests, alternatives joined by "|").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corvel/namespace/name_table.hpp"
#include "corvel/namespace/qname.hpp"

namespace corvel::parser {

// The display text of the first error of the expression, or none when it compiles. Prefixes
// are resolved through the bindings ("xml" is always bound); names are interned.
std::optional<std::string> identity_xpath_error(std::string_view expression, bool field,
                                                const NamespaceBindings& bindings,
                                                NameTable& names);

}  // namespace corvel::parser
