// JSON text in the output framing, the one form the program prints.
//
//   std::string out;
//   fakturo::append_json_string(out, "say \"hi\"");   // "say \"hi\"" with its quotes
//   fakturo::framed_json(nlohmann::json{{"b", 1}, {"a", nullptr}});   // {"a":null,"b":1}
//
// Framing: no white space between tokens; object keys in ascending byte order; strings as
// UTF-8 with ill-formed bytes replaced by U+FFFD; escaped are only the quotation mark, the
// backslash and the control characters below U+0020 (\b \t \n \f \r, the others as \u00xx
// with lower-case hex digits); "/" and U+007F stay as they are. Safe from any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace fakturo {

// Appends the text as one JSON string, quotes included, its ill-formed bytes repaired.
void append_json_string(std::string& out, std::string_view text);

// The text of a JSON value in the output framing (without a final line feed).
std::string framed_json(const nlohmann::json& value);

}  // namespace fakturo
