// fn:matches, fn:replace and fn:tokenize on RE2.
#include "base/utf8.hpp"
#include "builtins.hpp"
#include "regex.hpp"

namespace xpath::detail::builtin {

namespace {

// False when the pattern cannot match the text; raises when it would have to run a
// repetition RE2 does not support.
bool runnable(const Regex& re, std::string_view input) {
  if (!re.oversized()) return true;
  if (base::utf8_length(input) < re.min_chars()) return false;
  raise("FORX0002", "a repetition count above 1000 is not supported for a text this long");
}

// The program that runs on the text, or null where the pattern's byte set does; `test` for
// fn:matches, which needs neither the span nor the groups.
const re2::RE2* program(const Regex& re, std::string_view input, bool test = false) {
  if (re.by_bytes()) return nullptr;
  const re2::RE2* p = test ? re.test_program_for(input) : re.program_for(input);
  if (!p) raise("FORX0002", "invalid regular expression: " + re.error());
  return p;
}

// FORX0004 unless every "\" is followed by "\" or "$" and every "$" by a digit.
void check_replacement(std::string_view rep) {
  for (std::size_t i = 0; i < rep.size(); ++i) {
    if (rep[i] == '\\') {
      if (i + 1 >= rep.size() || (rep[i + 1] != '\\' && rep[i + 1] != '$')) {
        raise("FORX0004", "invalid replacement string: \"\\\" must be followed by \"\\\" or \"$\"");
      }
      ++i;
    } else if (rep[i] == '$') {
      if (i + 1 >= rep.size() || rep[i + 1] < '0' || rep[i + 1] > '9') {
        raise("FORX0004", "invalid replacement string: \"$\" must be followed by a digit");
      }
    }
  }
}

// Appends the replacement of one match, its "$n" references resolved against the groups.
void append_replacement(std::string& out, std::string_view rep, const Regex& re,
                        const std::vector<std::string_view>& groups) {
  for (std::size_t i = 0; i < rep.size(); ++i) {
    char c = rep[i];
    if (c == '\\') {
      out += rep[++i];
    } else if (c == '$') {
      // The longest group number that exists; further digits are literal.
      std::size_t n = static_cast<std::size_t>(rep[++i] - '0');
      while (i + 1 < rep.size() && rep[i + 1] >= '0' && rep[i + 1] <= '9' &&
             n * 10 + static_cast<std::size_t>(rep[i + 1] - '0') <=
                 static_cast<std::size_t>(re.groups())) {
        n = n * 10 + static_cast<std::size_t>(rep[++i] - '0');
      }
      if (n < groups.size() && groups[n].data()) out += groups[n];
    } else {
      out += c;
    }
  }
}

// fn:tokenize#1: the words of the text after normalize-space.
void tokenize_blanks(BuiltinCall& c, std::string_view input) {
  std::string norm = normalize_blanks(input);
  if (norm.empty()) return;
  std::string_view stored = c.keep(norm);
  std::size_t at = 0;
  for (;;) {
    auto sp = stored.find(' ', at);
    c.push_string(
        stored.substr(at, sp == std::string_view::npos ? std::string_view::npos : sp - at));
    if (sp == std::string_view::npos) break;
    at = sp + 1;
  }
}

}  // namespace

void matches(BuiltinCall& c) {
  std::string_view input = c.string_or_empty(0);
  const Regex& re = c.pattern(1);
  c.push_bool(runnable(re, input) && re.may_match(input) &&
              re.matches_in(program(re, input, true), input));
}

void replace(BuiltinCall& c) {
  std::string_view input = c.string_or_empty(0);
  const Regex& re = c.pattern(1);
  std::string_view rep = c.string_required(2);
  check_replacement(rep);
  if (re.matches_empty()) raise("FORX0003", "the pattern matches the empty string");
  std::string out;
  std::vector<std::string_view> groups;
  std::size_t at = 0;
  bool any = runnable(re, input) && re.may_match(input);
  const re2::RE2* prog = any ? program(re, input) : nullptr;
  while (any && at <= input.size() && re.find(prog, input, at, groups)) {
    std::string_view whole = groups[0];
    auto begin = static_cast<std::size_t>(whole.data() - input.data());
    out.append(input.substr(at, begin - at));
    append_replacement(out, rep, re, groups);
    at = begin + whole.size();
    if (whole.empty()) {
      if (at < input.size()) out += input[at];
      ++at;
    }
    c.check_length(out);
  }
  if (at < input.size()) out.append(input.substr(at));
  c.push_owned(out);
}

void tokenize(BuiltinCall& c) {
  std::string_view input = c.string_or_empty(0);
  if (c.arity() == 1) {
    tokenize_blanks(c, input);
    return;
  }
  const Regex& re = c.pattern(1);
  if (re.matches_empty()) raise("FORX0003", "the pattern matches the empty string");
  if (input.empty()) return;
  std::vector<std::string_view> groups;
  std::size_t at = 0, from = 0;
  bool any = runnable(re, input) && re.may_match(input);
  const re2::RE2* prog = any ? program(re, input) : nullptr;
  while (any && from <= input.size() && re.find(prog, input, from, groups)) {
    auto begin = static_cast<std::size_t>(groups[0].data() - input.data());
    if (groups[0].empty()) {
      from = begin + 1;
      continue;
    }
    c.push_string(input.substr(at, begin - at));
    at = from = begin + groups[0].size();
    c.check_cancel();
  }
  c.push_string(input.substr(at));
}

}  // namespace xpath::detail::builtin
