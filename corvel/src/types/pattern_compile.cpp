// Compilation of the pattern facets of a schema set, the XML Schema 1.0 character-class rules
// and the lexical test of xs:anyURI.
#include <re2/re2.h>

#include "base/utf8.hpp"
#include "corvel/pattern.hpp"
#include "corvel/types/facets.hpp"
#include "corvel/types/simple_value.hpp"

namespace corvel {
namespace {

// Used here only in the message about an oversized pattern; the limit itself takes effect in
// compile_pattern.
constexpr std::size_t kProgramLimit = 10485760;

// Lists the escapes that stand for exactly one character and so may be an end of a range. Escapes
// for sets, such as "\\d", give false.
bool single_char_escape(char32_t c) {
  switch (c) {
    case 'n':
    case 'r':
    case 't':
    case '\\':
    case '|':
    case '.':
    case '?':
    case '*':
    case '+':
    case '(':
    case ')':
    case '{':
    case '}':
    case '-':
    case '[':
    case ']':
    case '^':
      return true;
    default:
      return false;
  }
}

// (single-character escape, index after the escape) for the escape whose letter is at i.
std::pair<bool, std::size_t> escape_kind(const std::u32string& p, std::size_t i) {
  if (i >= p.size()) return {false, i};
  const char32_t c = p[i];
  // A property escape names a set, so it is not single, and the index moves past its closing
  // brace. If the brace is absent the index becomes the pattern size, which ends the caller's
  // scan.
  if ((c == 'p' || c == 'P') && i + 1 < p.size() && p[i + 1] == '{') {
    const auto close = p.find(U'}', i + 2);
    return {false, close == std::u32string::npos ? p.size() : close + 1};
  }
  // An unknown letter also gives false here, so validate_char_class must tell it apart from set
  // escapes itself.
  return {single_char_escape(c), i + 1};
}

// Leaves out "(?#...)" comment groups outside character classes.
std::string strip_comments(std::string_view p) {
  if (p.find("(?#") == std::string_view::npos) return std::string(p);
  std::string out;
  bool in_class = false;
  for (std::size_t i = 0; i < p.size();) {
    // Copies an escape as a pair, so that "\\[" does not open a class and "\\(" does not begin a
    // comment.
    if (p[i] == '\\' && i + 1 < p.size()) {
      out += p.substr(i, 2);
      i += 2;
      continue;
    }
    // Inside a class "(?#" is ordinary characters and is kept.
    if (in_class) {
      if (p[i] == ']') in_class = false;
      out += p[i++];
      continue;
    }
    if (p[i] == '[') {
      in_class = true;
      out += p[i++];
      continue;
    }
    if (p.substr(i, 3) == "(?#") {
      std::size_t j = i + 3;
      while (j < p.size() && !(p[j] == ')' && p[j - 1] != '\\')) ++j;
      // "a(?#x)b" becomes "ab". A comment that never closes is copied as it stands, leaving the
      // error to the later compilation.
      if (j < p.size()) {
        i = j + 1;
        continue;
      }
    }
    out += p[i++];
  }
  return out;
}

// The grammar of XML Schema 1.0 regular expressions outside character classes (RE2 accepts
// more: lazy and stacked quantifiers, "\\x41", "\\A", open braces, a quantifier with nothing
// before it). Classes themselves are checked by validate_char_class.
std::optional<std::string> check_syntax_xsd10(const std::u32string& p) {
  // Positions count code points, not bytes, because the pattern was decoded before the check.
  const auto error = [](std::size_t at, std::string_view what) {
    return "regular expression error at position " + std::to_string(at) + ": " + std::string(what);
  };
  int depth = 0;
  bool can_quantify = false;  // an atom stands before the current position
  for (std::size_t i = 0; i < p.size();) {
    const char32_t c = p[i];
    switch (c) {
      case '(':
        ++depth;
        // Nothing precedes the start of a group, so a "?" here is an error; that also turns away
        // groups such as "(?:a)".
        can_quantify = false;
        ++i;
        continue;
      case ')':
        if (depth == 0) return error(i, "unbalanced ')'");
        --depth;
        // The closed group as a whole is an atom, so "(ab)+" is accepted.
        can_quantify = true;
        ++i;
        continue;
      case '|':
        can_quantify = false;
        ++i;
        continue;
      case '?':
      case '*':
      case '+':
        if (!can_quantify) return error(i, "quantifier without an atom");
        // A quantifier is not an atom, so the second sign in "a+?" or "a**" is refused.
        can_quantify = false;
        ++i;
        continue;
      case '{': {
        if (!can_quantify) return error(i, "quantifier without an atom");
        std::size_t j = i + 1, min_digits = 0, max_digits = 0;
        while (j < p.size() && p[j] >= '0' && p[j] <= '9') ++j, ++min_digits;
        // The lower count is required and the upper one may be left out: "{2}", "{2,}" and "{2,5}"
        // pass, "{,5}" does not.
        if (min_digits == 0) return error(i, "invalid quantity");
        if (j < p.size() && p[j] == ',') {
          ++j;
          while (j < p.size() && p[j] >= '0' && p[j] <= '9') ++j, ++max_digits;
        }
        if (j >= p.size() || p[j] != '}') return error(i, "invalid quantity");
        can_quantify = false;
        i = j + 1;
        continue;
      }
      case '}':
      case ']':
        return error(i, "unescaped metacharacter");
      case '[': {
        // Gives the index after the closing bracket, so the scan does not see the brackets of the
        // class, nested ones included.
        auto end = validate_char_class(p, i + 1);
        if (!end) return end.error();
        i = *end;
        can_quantify = true;
        continue;
      }
      case '\\': {
        if (i + 1 >= p.size()) return error(i, "escape at the end of the pattern");
        const char32_t e = p[i + 1];
        // A property escape needs its braces, and the scan has to jump over the name so that "{"
        // is not read as a quantity.
        if (e == 'p' || e == 'P') {
          if (i + 2 >= p.size() || p[i + 2] != '{') return error(i, "invalid escape");
          const auto close = p.find(U'}', i + 3);
          if (close == std::u32string::npos) return error(i, "unterminated property escape");
          i = close + 1;
        } else if (single_char_escape(e) ||
                   std::u32string_view(U"sSiIcCdDwW").find(e) != std::u32string_view::npos) {
          i += 2;
        } else {
          return error(i, "invalid escape");
        }
        can_quantify = true;
        continue;
      }
      // Plain characters arrive here, and so do ".", "^" and "$", which all count as atoms.
      default:
        can_quantify = true;
        ++i;
        continue;
    }
  }
  if (depth != 0) return error(p.size(), "unbalanced '('");
  return std::nullopt;
}

// Returns an error text, or nothing if the pattern passes. The syntax check comes first, so its
// errors take precedence over those of the class walk below.
std::optional<std::string> check_classes_xsd10(std::string_view pattern) {
  std::u32string cps;
  for (char32_t c : base::code_points(pattern)) cps.push_back(c);
  if (auto e = check_syntax_xsd10(cps)) return e;
  for (std::size_t i = 0; i < cps.size();) {
    if (cps[i] == '[') {
      auto r = validate_char_class(cps, i + 1);
      if (!r) return r.error();
      i = *r;
    } else if (cps[i] == '\\') {
      // Escapes are stepped over whole; otherwise the bracket in "\\[" would be taken for the
      // start of a class.
      if (i + 1 < cps.size() && (cps[i + 1] == 'p' || cps[i + 1] == 'P') && i + 2 < cps.size() &&
          cps[i + 2] == '{') {
        const auto close = cps.find(U'}', i + 3);
        i = close == std::u32string::npos ? cps.size() : close + 1;
      } else {
        i += 2;
      }
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

}  // namespace

// Expects i just after the opening "[" and returns the index just after the matching "]". It calls
// itself for a subtracted class: in "[a-z-[aeiou]]" the inner call consumes "[aeiou]" and the
// outer one then finds its own "]".
base::Result<std::size_t, std::string> validate_char_class(const std::u32string& p, std::size_t i) {
  if (i < p.size() && p[i] == '^') ++i;
  // Whether the previous item can start a range: a plain character or a single-character
  // escape that is not itself the end of a range.
  bool can_start = false;
  bool first = true;
  while (i < p.size()) {
    const char32_t c = p[i];
    if (c == ']') return i + 1;
    if (c == '-') {
      // A leading hyphen is a literal and may itself start a range, unless "[" follows and makes
      // it a subtraction.
      if (first) {
        if (i + 1 < p.size() && p[i + 1] == '[') {
          auto r = validate_char_class(p, i + 2);
          if (!r) return r;
          i = *r;
        } else {
          ++i;
          can_start = true;
        }
        first = false;
        continue;
      }
      if (i + 1 < p.size() && p[i + 1] == '[') {
        auto r = validate_char_class(p, i + 2);
        if (!r) return r;
        i = *r;
        can_start = false;
        continue;
      }
      // A hyphen before "]" or before a subtraction is a literal: "[a-]" holds "a" and "-", and in
      // "[a--[b]]" the first hyphen is literal while the second subtracts.
      if (i + 1 < p.size() &&
          (p[i + 1] == ']' || (p[i + 1] == '-' && i + 2 < p.size() && p[i + 2] == '['))) {
        ++i;
        can_start = true;
        continue;
      }
      // Rejects "[a-c-e]", because the end of one range cannot start another, and "[\\d-z]",
      // because a set has no single starting point.
      if (!can_start)
        return base::Err(std::string("hyphen is not a valid character range operator"));
      if (i + 1 >= p.size())
        return base::Err(std::string("hyphen is not followed by a valid range endpoint"));
      const char32_t e = p[i + 1];
      if (e == '-')
        return base::Err(std::string("unescaped hyphen cannot be a character range endpoint"));
      if (e == '[' || e == ']')
        return base::Err(std::string("hyphen is not followed by a valid range endpoint"));
      if (e == '\\') {
        // The end of a range must be one character, so "[a-\\d]" fails while "[+-\\]]" passes.
        const auto [single, next] = escape_kind(p, i + 2);
        if (!single)
          return base::Err(std::string("hyphen is not followed by a valid range endpoint"));
        i = next;
      } else {
        i += 2;
      }
      can_start = false;
      continue;
    }
    first = false;
    if (c == '[') return base::Err(std::string("unescaped '[' in character class"));
    if (c == '\\') {
      const auto [single, next] = escape_kind(p, i + 1);
      // Zero stands in when the pattern ends after the backslash; it matches no known escape, so
      // that case is reported as invalid below.
      const char32_t e = i + 1 < p.size() ? p[i + 1] : 0;
      if (!single && e != 'p' && e != 'P' &&
          std::u32string_view(U"sSiIcCdDwW").find(e) == std::u32string_view::npos) {
        return base::Err(std::string("invalid escape in character class"));
      }
      // Set and property escapes are accepted as items but cannot start a range.
      can_start = single;
      i = next;
      continue;
    }
    can_start = true;
    ++i;
  }
  return base::Err(std::string("unterminated character class"));
}

// Compiles each pattern entry that is not compiled yet and stops at the first error. Entries
// finished before that error keep their result, so another call resumes with the rest.
base::Status<SchemaError> compile_simple_type_patterns(SchemaSet& set) {
  const auto keys = set.simple_types.keys();
  // Runs before any compiling, so the caches are cleared even if a pattern then fails.
  clear_value_caches(set);
  const bool native = is_xsd11(set);
  for (const auto key : keys) {
    SimpleTypeDef* def = set.simple_types.get(key);
    if (!def) continue;
    for (auto& step : def->facets.patterns) {
      for (auto& entry : step) {
        if (entry.compiled) continue;
        std::string p = entry.text;
        std::optional<std::string> error;
        // Stripping comments takes the place of the XML Schema 1.0 check: with pattern_comments
        // set, that check is skipped whatever the version.
        if (set.pattern_comments) {
          p = strip_comments(p);
        } else if (!native) {
          error = check_classes_xsd10(p);
        }
        if (!error) {
          auto compiled = compile_pattern(p, native);
          if (compiled) {
            entry.compiled = *compiled;
            continue;
          }
          error = compiled.error();
          // Depends on the words "too large" in the text from compile_pattern; if that wording
          // changes, the message with the limit no longer appears.
          if (error->find("too large") != std::string::npos) {
            error =
                "Compiled regex exceeds size limit of " + std::to_string(kProgramLimit) + " bytes.";
          }
        }
        schema_error::Structural s;
        // Quotes the entry as written, not the copy with its comments removed.
        s.message = to_string(FacetViolation::invalid_pattern(entry.text, *error));
        s.location = locate(set, def->source);
        s.code = "pattern-valid";
        return base::Err(SchemaError(std::move(s)));
      }
    }
  }
  return {};
}

// Checks only the scheme; whatever follows the first colon is accepted as is. Empty text is valid.
bool is_valid_any_uri(std::string_view text) {
  const NormalizedText collapsed = normalize_whitespace(text, WhiteSpace::Collapse);
  // The view may point into collapsed, which therefore has to stay alive to the end of the
  // function.
  text = collapsed.view();
  if (text.empty()) return true;
  const auto stop = text.find_first_of(":/?#");
  // A colon ends a scheme only if it precedes any "/", "?" or "#": "a/b:c" is relative and passes,
  // while ":x" has an empty scheme and fails.
  if (stop == std::string_view::npos || text[stop] != ':') return true;
  const std::string_view scheme = text.substr(0, stop);
  if (scheme.empty()) return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // The first character must be an ASCII letter, so "a1+b:c" passes and "1a:c" fails.
  if (!letter(scheme[0])) return false;
  for (char c : scheme) {
    if (!(letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

}  // namespace corvel
