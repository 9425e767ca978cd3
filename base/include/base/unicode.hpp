// Unicode character data and case mapping (ICU, root locale).
//
//   base::to_lower("STRASSE Σ")          == "strasse σ"   // full mapping, final sigma
//   base::to_upper("straße")             == "STRASSE"     // SpecialCasing included
//   base::is_white_space(U'\u00A0')      == true
//   base::general_category(U'5')         == base::GeneralCategory::Nd
//
// Case mapping is the full Unicode mapping without locale tailoring (no Turkish dotless i).
// Ill-formed UTF-8 in the input reads as U+FFFD. All functions are thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// Full lower-case mapping of a UTF-8 text.
std::string to_lower(std::string_view text);

// Full upper-case mapping of a UTF-8 text.
std::string to_upper(std::string_view text);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// The Unicode Alphabetic property.
bool is_alphabetic(char32_t c);

// The Unicode general categories; `Cn` also for values that are no code point. The enumerators
// are Unicode's own short names, as regular expressions write them (`\p{Lu}`).
// clang-format off
// NOLINTBEGIN(readability-identifier-naming)
enum class GeneralCategory : std::uint8_t {
  Lu, Ll, Lt, Lm, Lo,
  Mn, Mc, Me,
  Nd, Nl, No,
  Pc, Pd, Ps, Pe, Pi, Pf, Po,
  Sm, Sc, Sk, So,
  Zs, Zl, Zp,
  Cc, Cf, Cs, Co, Cn,
};
// NOLINTEND(readability-identifier-naming)
// clang-format on

GeneralCategory general_category(char32_t c);

// The two-letter alias of a category ("Lu", "Nd", ...).
std::string_view category_name(GeneralCategory category);

}  // namespace base
