/*
 * Answers questions about single code points and changes the case of UTF-8 text, with ICU behind
 * both. Text that is all ASCII has its case changed byte by byte; other text goes through ICU's
 * UTF-16 string and back. The code point functions check the range before they ask ICU, and
 * general_category translates ICU's number through a table built at compile time.
 */
#include "base/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>

#include "base/utf8.hpp"

namespace base {
namespace {

// ICU takes the length as int32_t, so the text must stay below 2 GiB. Ill-formed bytes become
// U+FFFD and do not survive the way back through to_utf8.
icu::UnicodeString from_utf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string to_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// ICU's UCharCategory in its own numbering, mapped to ours.
constexpr std::array<GeneralCategory, U_CHAR_CATEGORY_COUNT> kFromIcu = [] {
  // A category without a line below would silently get the enumerator of value 0.
  std::array<GeneralCategory, U_CHAR_CATEGORY_COUNT> t{};
  using G = GeneralCategory;
  t[U_UNASSIGNED] = G::Cn;
  t[U_UPPERCASE_LETTER] = G::Lu;
  t[U_LOWERCASE_LETTER] = G::Ll;
  t[U_TITLECASE_LETTER] = G::Lt;
  t[U_MODIFIER_LETTER] = G::Lm;
  t[U_OTHER_LETTER] = G::Lo;
  t[U_NON_SPACING_MARK] = G::Mn;
  t[U_ENCLOSING_MARK] = G::Me;
  t[U_COMBINING_SPACING_MARK] = G::Mc;
  t[U_DECIMAL_DIGIT_NUMBER] = G::Nd;
  t[U_LETTER_NUMBER] = G::Nl;
  t[U_OTHER_NUMBER] = G::No;
  t[U_SPACE_SEPARATOR] = G::Zs;
  t[U_LINE_SEPARATOR] = G::Zl;
  t[U_PARAGRAPH_SEPARATOR] = G::Zp;
  t[U_CONTROL_CHAR] = G::Cc;
  t[U_FORMAT_CHAR] = G::Cf;
  t[U_PRIVATE_USE_CHAR] = G::Co;
  t[U_SURROGATE] = G::Cs;
  t[U_DASH_PUNCTUATION] = G::Pd;
  t[U_START_PUNCTUATION] = G::Ps;
  t[U_END_PUNCTUATION] = G::Pe;
  t[U_CONNECTOR_PUNCTUATION] = G::Pc;
  t[U_OTHER_PUNCTUATION] = G::Po;
  t[U_MATH_SYMBOL] = G::Sm;
  t[U_CURRENCY_SYMBOL] = G::Sc;
  t[U_MODIFIER_SYMBOL] = G::Sk;
  t[U_OTHER_SYMBOL] = G::So;
  t[U_INITIAL_PUNCTUATION] = G::Pi;
  t[U_FINAL_PUNCTUATION] = G::Pf;
  return t;
}();

// Indexed by the enumerator's value, so the order must be that of GeneralCategory, not ICU's,
// which puts Me before Mc.
constexpr std::string_view kNames[] = {
    "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No", "Pc", "Pd", "Ps", "Pe",
    "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn",
};

}  // namespace

std::string to_lower(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  icu::UnicodeString s = from_utf8(text);
  // The root locale keeps the result independent of the process's locale: in Turkish, "I" would
  // become a dotless i.
  s.toLower(icu::Locale::getRoot());
  return to_utf8(s);
}

std::string to_upper(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  icu::UnicodeString s = from_utf8(text);
  // The length can change: "ß" becomes "SS".
  s.toUpper(icu::Locale::getRoot());
  return to_utf8(s);
}

bool is_white_space(char32_t c) {
  // Among the ASCII characters White_Space is U+0009 to U+000D and U+0020 (a test holds ICU to
  // that); they need no look-up in ICU's tables.
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return c <= 0x10FFFF && u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_alphabetic(char32_t c) { return c <= 0x10FFFF && u_isUAlphabetic(static_cast<UChar32>(c)); }

GeneralCategory general_category(char32_t c) {
  // Surrogates are within the range and come out as Cs.
  if (c > 0x10FFFF) return GeneralCategory::Cn;
  int icu = u_charType(static_cast<UChar32>(c));
  if (icu < 0 || icu >= U_CHAR_CATEGORY_COUNT) return GeneralCategory::Cn;
  return kFromIcu[static_cast<std::size_t>(icu)];
}

std::string_view category_name(GeneralCategory category) {
  return kNames[static_cast<std::size_t>(category)];
}

}  // namespace base
