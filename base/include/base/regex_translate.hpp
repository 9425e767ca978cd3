// Regular expressions of XML Schema (pattern facets) and of XPath's F&O functions (matches,
// replace, tokenize) translated into RE2 syntax, so that both run on RE2 in linear time.
//
//   base::RegexDialect fo;                               // F&O: search, ^ and $ anchor
//   auto t = base::translate_regex("^[0-9]{2}$", fo);    // t->re2 == "\\A[0-9]{2}\\z"
//   if (!t) return t.error();                            // "... at offset 3", "... is not
//   supported"
//
//   base::RegexDialect xsd;
//   xsd.whole_text = true;                               // a pattern matches the whole text
//   xsd.anchors = false;                                 // ^ and $ are characters
//   xsd.strict = false;                                  // RE2 judges what is not understood
//   base::translate_regex("\\i\\c*", xsd)->re2;          // "^[A-Za-z_:][A-Za-z0-9._:\\-]*$"
//
// Both dialects share the XML Schema grammar of character classes, escapes and quantifiers
// and their meanings where RE2's differ: "." excludes CR as well as LF, \s is the four XML
// blanks, \d is the Unicode category Nd, classes (with their escapes, properties and
// subtraction, which RE2 cannot nest) are computed as sets of code points and written out as
// explicit ranges. Everything here is safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace base {

// A set of code points as sorted, disjoint, non-adjacent ranges.
using CodeRanges = std::vector<std::pair<char32_t, char32_t>>;

// The Unicode data of a dialect that has its own (XSD 1.0 reads the Unicode 3.0 categories);
// without one, categories come from the platform's Unicode data.
struct UnicodeTable {
  // The code points of a general category or group name ("Lu", "L"), or none when the table
  // does not have the name (blocks and the names it lacks come from the platform).
  std::optional<CodeRanges> (*category)(std::string_view name);
  // The class body the dialect writes for \p{name} outside a class, or none.
  std::optional<std::string_view> (*category_text)(std::string_view name);
  // Appends what the dialect writes for \d, \D, \w or \W outside a class.
  void (*escape_text)(std::string& out, char letter);
};

struct RegexDialect {
  // XML Schema patterns match the whole text: "^" and "$" go around the translation. F&O
  // expressions search it.
  bool whole_text = false;
  // F&O: "^" and "$" anchor at the very ends of the text (not before a final newline).
  // XML Schema: they are ordinary characters.
  bool anchors = true;
  // F&O: a malformed pattern is refused with a message, and so is anything beyond the F&O
  // subset that the engine supports (\p{..}, \i, \c, \w, class subtraction, back-references,
  // reluctant quantifiers, "(?" groups other than "(?:"); capturing groups are counted and the
  // fewest characters of a match computed. XML Schema: everything of the pattern language
  // is translated, and whatever is not understood is copied for RE2 to accept or refuse.
  bool strict = true;
  // The dialect's own Unicode data, or null for the platform's.
  const UnicodeTable* unicode = nullptr;
  // Strict dialects: the translation for ASCII texts only. Classes keep their ASCII members
  // and a character beyond ASCII matches nothing, so the result is ASCII, names no code above
  // 0xFF and compiles with RE2's Latin-1 encoding into a small program that matches an ASCII
  // text exactly as the full translation does; the errors, groups and counts are the same.
  bool ascii = false;
};

struct RegexTranslation {
  std::string re2;              // the expression in RE2 syntax
  int groups = 0;               // capturing groups (strict dialects)
  std::uint64_t min_chars = 0;  // fewest characters a match consumes (strict dialects)
  // A repetition count above RE2's 1000 was cut to 1000 (strict dialects): then a text of
  // at least min_chars characters cannot be matched faithfully.
  bool oversized = false;
  // The ASCII translation: whether the pattern names any character beyond ASCII (a class
  // member, a literal, "."); when it does not, the translation matches any text exactly
  // as the full one does.
  bool beyond_ascii = false;
  // The ASCII translation: set when the pattern is one class or character, alone or in one
  // capturing group, with no quantifier; every match is then one character of this set.
  std::optional<CodeRanges> one_char;
  // Strict dialects that search: the translation for a test of whether a text holds a match
  // at all (fn:matches), not where nor with which groups. What may occur zero times at either end
  // of a branch of the whole pattern is left out (".*a.*" is "a"; "^.*a.*$"
  // stays), a smaller program for the same answer. Otherwise the translation itself.
  std::string test_re2;
  // Set when test_re2 holds only with the text's length bounded: a text of more characters
  // holds no match (the test leaves a large count of one piece open, see bounded_test).
  std::optional<std::uint64_t> max_chars;
  // Strict dialects: ASCII characters of which every match holds at least one, when there are
  // such ("(\r?\n)": LF; "a|b+": a and b); a text with none of them cannot match. None when a
  // match may do without (".", "a?", a class beyond ASCII).
  std::optional<CodeRanges> needs;
};

// The translation of a pattern. Only strict dialects fail: the message names the problem
// and its byte offset ("unterminated character class at offset 5") or says what is not
// supported ("the class escape \w is not supported").
Result<RegexTranslation, std::string> translate_regex(std::string_view pattern,
                                                      const RegexDialect& dialect);

// Operations on code-point sets.
CodeRanges normalized_ranges(CodeRanges r);
CodeRanges complement_ranges(const CodeRanges& r);

// The RE2 class of a set ("[...]"), surrogates left out; printable ASCII is written as it
// is, everything else as \x{...}. An empty set gives a class that matches nothing.
std::string re2_class(const CodeRanges& set);

}  // namespace base
