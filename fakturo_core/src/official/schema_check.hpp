// The schema check of an invoice as the official checks use it.
//
// Until the XSD engine is built, every invoice whose root has an embedded schema set gets the
// failed-build answer: the schema set's name with the error text that says why the check is
// not possible. No verdict can then claim a schema validity that was never checked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fakturo {

// One diagnostic of the schema validation, as text.
struct SchemaViolation {
  std::string text;
  std::optional<std::string> location;  // prefixed instance path
};

struct SchemaCheck {
  std::string name;  // "UBL 2.1 Invoice", "UBL 2.1 CreditNote" or "UN/CEFACT CII D16B"
  std::variant<std::vector<SchemaViolation>, std::string> result;  // violations or error text
};

// None when the text is not readable as a tree or its root has no embedded schema set.
std::optional<SchemaCheck> validate_invoice_schema(std::string_view xml_text);

}  // namespace fakturo
