// Compilation of the pattern facets of a schema set, the XML Schema 1.0 character-class rules
// and the lexical test of xs:anyURI.
#include <re2/re2.h>

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "corvel/facets.hpp"
#include "corvel/pattern.hpp"
#include "corvel/simple_value.hpp"

namespace corvel {
namespace {

constexpr std::size_t kProgramLimit = 10485760;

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
  if ((c == 'p' || c == 'P') && i + 1 < p.size() && p[i + 1] == '{') {
    const auto close = p.find(U'}', i + 2);
    return {false, close == std::u32string::npos ? p.size() : close + 1};
  }
  return {single_char_escape(c), i + 1};
}

// Leaves out "(?#...)" comment groups outside character classes.
std::string strip_comments(std::string_view p) {
  if (p.find("(?#") == std::string_view::npos) return std::string(p);
  std::string out;
  bool in_class = false;
  for (std::size_t i = 0; i < p.size();) {
    if (p[i] == '\\' && i + 1 < p.size()) {
      out += p.substr(i, 2);
      i += 2;
      continue;
    }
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
      if (j < p.size()) {
        i = j + 1;
        continue;
      }
    }
    out += p[i++];
  }
  return out;
}

std::optional<std::string> check_classes_xsd10(std::string_view pattern) {
  std::u32string cps;
  for (char32_t c : base::code_points(pattern)) cps.push_back(c);
  for (std::size_t i = 0; i < cps.size();) {
    if (cps[i] == '[') {
      auto r = validate_char_class(cps, i + 1);
      if (!r) return r.error();
      i = *r;
    } else if (cps[i] == '\\') {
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
      if (i + 1 < p.size() &&
          (p[i + 1] == ']' || (p[i + 1] == '-' && i + 2 < p.size() && p[i + 2] == '['))) {
        ++i;
        can_start = true;
        continue;
      }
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
      can_start = single;
      i = next;
      continue;
    }
    can_start = true;
    ++i;
  }
  return base::Err(std::string("unterminated character class"));
}

base::Status<SchemaError> compile_simple_type_patterns(SchemaSet& set) {
  const auto keys = set.simple_types.keys();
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
          if (error->find("too large") != std::string::npos) {
            error =
                "Compiled regex exceeds size limit of " + std::to_string(kProgramLimit) + " bytes.";
          }
        }
        schema_error::Structural s;
        s.message = to_string(FacetViolation::invalid_pattern(entry.text, *error));
        s.location = locate(set, def->source);
        s.code = "pattern-valid";
        return base::Err(SchemaError(std::move(s)));
      }
    }
  }
  return {};
}

bool is_valid_any_uri(std::string_view text) {
  if (text.empty()) return true;
  std::string collapsed;
  bool has_space = false;
  for (char32_t c : base::code_points(text)) has_space = has_space || base::is_white_space(c);
  if (has_space) {
    bool in_space = false;
    for (char32_t c : base::code_points(text)) {
      if (base::is_white_space(c)) {
        in_space = true;
        continue;
      }
      if (in_space && !collapsed.empty()) collapsed += ' ';
      in_space = false;
      base::append_utf8(collapsed, c);
    }
    if (collapsed.empty()) return true;
    text = collapsed;
  }
  const auto stop = text.find_first_of(":/?#");
  if (stop == std::string_view::npos || text[stop] != ':') return true;
  const std::string_view scheme = text.substr(0, stop);
  if (scheme.empty()) return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(scheme[0])) return false;
  for (char c : scheme) {
    if (!(letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

}  // namespace corvel
