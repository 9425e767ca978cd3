// The lexer of the compiler: expression text to tokens. Internal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xpath::detail {

enum class Tok : std::uint8_t {
  end,
  name,         // NCName or prefix:local
  star,         // *
  star_local,   // *:local
  prefix_star,  // prefix:*
  string,
  integer,
  decimal,
  dbl,
  symbol,
};

struct Token {
  Tok type = Tok::end;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string_view text;    // the source text of the token
  std::string_view prefix;  // names
  std::string_view local;
  std::string value;  // string literal, decoded
};

// The tokens of a text, ending with one of type `end`. A lexical error (an unterminated
// literal or comment, a character that starts no token, a malformed number) is thrown as the
// StaticError XPST0003.
std::vector<Token> lex(std::string_view text);

}  // namespace xpath::detail
