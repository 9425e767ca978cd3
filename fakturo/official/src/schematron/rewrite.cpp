/*
 * Rewrites the expressions of a compiled rule set so that calls of its XSLT functions become calls
 * of variables holding function items. The work runs in passes over the text, without parsing it:
 * context-free string calls get an explicit argument, function names become variable names, and
 * recursive functions are handed themselves as an extra argument. prepare_rule_set fixes the order
 * of the passes, and each relies on the spelling the one before it leaves. Changed expressions are
 * stored in the rule set, since its fields are only views.
 */
#include "base/text_template.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "fakturo/official/schematron_rewrite.hpp"

namespace fakturo {
namespace {

bool is_quote(char c) { return c == '\'' || c == '"'; }

// Replaces the non-overlapping occurrences of `from`, left to right.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Going on after the inserted text keeps a replacement that contains `from` from being matched
    // again.
    pos += to.size();
  }
}

// Expects a stretch of text outside string literals. The segment is emptied after it is written,
// so the caller can collect the next stretch in it.
void fix_context_free_calls(std::string& segment, std::string& out) {
  replace_all(segment, "normalize-space()", "normalize-space(string(.))");
  replace_all(segment, "string-length()", "string-length(string(.))");
  out += segment;
  segment.clear();
}

// The code point that ends right before byte `end`.
char32_t code_point_before(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  // Steps back over UTF-8 continuation bytes, to a sequence of at most four bytes. `end` must be
  // above 0, which the caller checks.
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4)
    --start;
  std::size_t pos = start;
  auto c = base::decode_utf8(text, pos);
  // A malformed sequence yields the replacement character, which is no name character and so
  // counts as a boundary before a name.
  return c && pos == end ? *c : base::kReplacementChar;
}

// Tells whether a match is only the tail of a longer name. The "$" also protects calls already
// rewritten: in "$v(" a function named v is not matched again.
bool is_name_character(char32_t c) {
  switch (c) {
    case U'$':
    case U'-':
    case U'.':
    case U':':
    case U'_':
      return true;
    default:
      break;
  }
  if (base::is_alphabetic(c)) return true;
  const base::GeneralCategory g = base::general_category(c);
  return g == base::GeneralCategory::Nd || g == base::GeneralCategory::Nl ||
         g == base::GeneralCategory::No;
}

// The end of an argument list that starts at `open` + 1 (the byte after "("): the position of
// its closing ")", or npos when it is not closed. Parentheses inside literals do not count.
std::size_t closing_parenthesis(std::string_view text, std::size_t from) {
  // Depth 1 stands for the parenthesis already passed. In `f(g(1), ")")` with `from` 2, the depth
  // goes to 2 and back, the quoted parenthesis is ignored, and the result is 11. A doubled quote
  // inside a literal closes and reopens it, which leaves the state right.
  int depth = 1;
  char quote = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (is_quote(c)) {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 1) return i;
      --depth;
    }
  }
  return std::string_view::npos;
}

// Also true for empty text, so "f()" and "f( )" are treated alike.
bool is_blank(std::string_view text) {
  for (char32_t c : base::code_points(text)) {
    if (!base::is_white_space(c)) return false;
  }
  return true;
}

// Every call "<call>args)" becomes "<replacement>args', <extra>)" (just "<extra>" for an empty
// argument list), nested calls among the arguments included.
std::string append_last_argument(std::string_view text, std::string_view call,
                                 std::string_view replacement, std::string_view extra) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t at = text.find(call, pos);
    if (at == std::string_view::npos) break;
    out.append(text.substr(pos, at - pos));
    out.append(replacement);
    const std::size_t args_begin = at + call.size();
    const std::size_t close = closing_parenthesis(text, args_begin);
    // An argument list that is not closed counts as reaching the end of the text.
    const std::size_t args_end = close == std::string_view::npos ? text.size() : close;
    const std::string_view args = text.substr(args_begin, args_end - args_begin);
    if (is_blank(args)) {
      out.append(extra);
    } else {
      // The loop resumes behind the closing parenthesis, so calls among the arguments are reached
      // only here. With "$f(" replaced by "$self(" and "$self" as extra, "$f(1, $f())" becomes
      // "$self(1, $self($self), $self)".
      out.append(append_last_argument(args, call, replacement, extra));
      out.append(", ");
      out.append(extra);
    }
    out.push_back(')');
    pos = close == std::string_view::npos ? text.size() : close + 1;
  }
  out.append(text.substr(pos));
  return out;
}

// Covers the set's variables, the rule contexts, the rule variables and the tests. Function bodies
// are not included; prepare_rule_set rewrites them itself.
template <class F>
void for_each_expression(CompiledRuleSet& set, F&& rewrite) {
  // A text the rewrite leaves as it is keeps its place.
  auto rewritten = [&](std::string_view& text) {
    std::string out = rewrite(text);
    // The field is a view and `out` ends with this call, so the new text has to move into the set.
    if (out != text) text = set.keep(std::move(out));
  };
  for (SchLet& let : set.lets) rewritten(let.value);
  for (SchPattern& pattern : set.patterns) {
    for (SchRule& rule : pattern.rules) {
      rewritten(rule.context);
      for (SchLet& let : rule.lets) rewritten(let.value);
      for (SchAssert& a : rule.asserts) rewritten(a.test);
    }
  }
}

}  // namespace

std::string rewrite_expression(std::string_view text) {
  std::string out;
  std::string segment;
  out.reserve(text.size() + 16);
  char quote = 0;
  for (char c : text) {
    // Byte-wise is exact: quotes are ASCII and never part of a multi-byte sequence.
    if (quote) {
      out.push_back(c);
      if (c == quote) quote = 0;
    } else if (is_quote(c)) {
      // The stretch before the literal is rewritten and written out first; the literal is then
      // copied unchanged. So the second call in "concat(string-length(), 'string-length()')" stays
      // as it is.
      fix_context_free_calls(segment, out);
      out.push_back(c);
      quote = c;
    } else {
      segment.push_back(c);
    }
  }
  // The text after the last literal is still waiting in the segment.
  fix_context_free_calls(segment, out);
  return out;
}

// Makes one pass per function, each over the result of the one before. For a function a:b with
// variable v, "a:b(1) + xa:b(2)" becomes "$v(1) + xa:b(2)", because the x shows a longer name.
std::string rewrite_function_calls(std::string_view text,
                                   const std::vector<XslFunction>& functions) {
  std::string current(text);
  for (const XslFunction& f : functions) {
    const std::string call = base::fill("{}(", {f.name});
    const std::string replacement = base::fill("${}(", {f.var_name});
    std::size_t at = current.find(call);
    if (at == std::string::npos) continue;
    std::string out;
    out.reserve(current.size() + 16);
    char quote = 0;
    std::size_t scanned = 0;  // the quote state holds up to here
    out.append(current, 0, at);
    while (at != std::string::npos) {
      // Brings the quote state forward to the match, so each byte is examined once however many
      // calls the text holds.
      for (; scanned < at; ++scanned) {
        const char c = current[scanned];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (is_quote(c)) {
          quote = c;
        }
      }
      const bool keep = quote || (at > 0 && is_name_character(code_point_before(current, at)));
      out.append(keep ? call : replacement);
      scanned = at + call.size();
      at = current.find(call, scanned);
      out.append(current, scanned, (at == std::string::npos ? current.size() : at) - scanned);
    }
    current = std::move(out);
  }
  return current;
}

std::string rewrite_recursive_calls(std::string_view text, std::string_view var_name) {
  const std::string call = base::fill("${}(", {var_name});
  return append_last_argument(text, call, "$self(", "$self");
}

void prepare_rule_set(CompiledRuleSet& set) {
  for (XslFunction& f : set.functions) f.body = rewrite_expression(f.body);
  for_each_expression(set, [](std::string_view t) { return rewrite_expression(t); });

  const std::vector<XslFunction> functions = set.functions;
  std::vector<bool> recursive(set.functions.size(), false);
  for (std::size_t i = 0; i < set.functions.size(); ++i) {
    XslFunction& f = set.functions[i];
    f.body = rewrite_function_calls(f.body, functions);
    // This test looks for the variable spelling, so it must follow the rewrite of the calls. A let
    // binding is not in scope in its own value, which is why a function that calls itself needs
    // itself as a parameter.
    if (f.body.find(base::fill("${}(", {f.var_name})) != std::string::npos) {
      f.body = rewrite_recursive_calls(f.body, f.var_name);
      // It comes last, where the calls append the argument. Without a declared type the prolog
      // adds no conversion for it, which would otherwise atomize a function item.
      f.params.push_back({"self", std::nullopt});
      recursive[i] = true;
    }
  }
  for_each_expression(set,
                      [&](std::string_view t) { return rewrite_function_calls(t, functions); });

  // A recursive function takes itself as last argument, also from outside callers.
  for (std::size_t r = 0; r < set.functions.size(); ++r) {
    if (!recursive[r]) continue;
    const std::string var = base::fill("${}", {set.functions[r].var_name});
    const std::string call = base::fill("{}(", {var});
    // The call keeps its spelling and only gains the argument: "$f(1)" becomes "$f(1, $f)".
    auto pass_self = [&](std::string_view t) { return append_last_argument(t, call, call, var); };
    for (std::size_t i = 0; i < set.functions.size(); ++i) {
      // The function's own body is left out, since its calls already go through $self and pass it
      // on.
      if (i != r) set.functions[i].body = pass_self(set.functions[i].body);
    }
    for_each_expression(set, pass_self);
  }
}

}  // namespace fakturo
