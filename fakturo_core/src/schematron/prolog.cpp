/*
 * Builds the "let ... return " text that defines the variables and functions a group of XPath
 * expressions refers to. Starting from the expressions, build_xpath_prolog follows '$' names
 * through let values and function bodies until nothing new turns up. It then writes the needed
 * lets in the order of the set, followed by the needed functions, callees first as far as cycles
 * allow. Functions are bound to variables as well, so one name scan finds both kinds.
 */
#include <map>
#include <set>

#include "fakturo/schematron_rewrite.hpp"
#include "text_fill.hpp"

namespace fakturo {
namespace {

using detail::fill;

// The colon keeps a prefixed name such as $f:round in one piece.
bool is_variable_name_byte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
         c == '.' || c == '_' || c == ':';
}

using Index = std::map<std::string_view, std::size_t, std::less<>>;

// The functions a body names, each after the functions it depends on (depth first, written on
// leaving). A reference to a function that is still being visited is a cycle and is skipped.
void order_variables(std::size_t p, const CompiledRuleSet& set, const Index& functions,
                     std::vector<bool>& visited, std::vector<std::size_t>& order) {
  // An explicit stack instead of recursion: a chain of calls is as long as the rule file says.
  struct Frame {
    std::size_t function;
    std::vector<std::size_t> callees;
    std::size_t next = 0;
  };
  // Names that are no function, such as parameters and lets, are left out here, and so is a call
  // of the function to itself.
  auto frame_of = [&](std::size_t f) {
    Frame frame{f, {}};
    for (const std::string& name : referenced_variables(set.functions[f].body)) {
      auto it = functions.find(name);
      if (it != functions.end() && it->second != f) frame.callees.push_back(it->second);
    }
    return frame;
  };
  if (visited[p]) return;
  // Marked on entry, not on leaving: a callee that refers back to a function still on the stack is
  // then not pushed again, and the loop ends.
  visited[p] = true;
  std::vector<Frame> stack;
  stack.push_back(frame_of(p));
  while (!stack.empty()) {
    // This reference dies when a push below moves the frames, so each round fetches it anew.
    Frame& top = stack.back();
    if (top.next < top.callees.size()) {
      const std::size_t q = top.callees[top.next++];
      if (!visited[q]) {
        visited[q] = true;
        stack.push_back(frame_of(q));
      }
      continue;
    }
    // All callees are written by now. If a calls b and b calls c, starting at a gives c, b, a.
    order.push_back(top.function);
    stack.pop_back();
  }
}

// A parameter with a declared atomic type converts its argument the way XSLT does: atomized,
// each item cast with the type's constructor function.
std::optional<std::string> conversion(const XslParam& param) {
  if (!param.declared_type || param.declared_type->empty()) return std::nullopt;
  std::string_view type = *param.declared_type;
  // Drops the occurrence sign, since the type is used as a function name: "xs:decimal?" becomes
  // "xs:decimal".
  while (!type.empty() && (type.back() == '*' || type.back() == '+' || type.back() == '?'))
    type.remove_suffix(1);
  if (type.size() <= 2 || !type.starts_with("xs:")) return std::nullopt;
  // The new binding shadows the parameter under its own name. For amount as xs:decimal it reads
  // "$amount := (for $x in data($amount) return xs:decimal($x))"; an empty argument stays empty.
  return fill("${} := (for $x in data(${}) return {}($x))", {param.name, param.name, type});
}

std::string function_binding(const XslFunction& f) {
  std::vector<std::string> params;
  std::vector<std::string> conversions;
  for (const XslParam& p : f.params) {
    params.push_back(fill("${}", {p.name}));
    if (auto c = conversion(p)) conversions.push_back(std::move(*c));
  }
  // Conversions must precede the body so that it sees the converted values; without any, the body
  // is used as it stands.
  const std::string body =
      conversions.empty() ? f.body
                          : fill("let {} return ({})", {detail::join(conversions, ", "), f.body});
  return fill("${} := function({}) { {} }", {f.var_name, detail::join(params, ", "), body});
}

}  // namespace

// A plain text scan: "$a + $b * $a" gives a and b, and a '$' inside a string literal counts too.
// Callers therefore look each name up and ignore unknown ones.
std::set<std::string, std::less<>> referenced_variables(std::string_view text) {
  std::set<std::string, std::less<>> names;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '$') {
      ++i;
      continue;
    }
    const std::size_t start = ++i;
    while (i < text.size() && is_variable_name_byte(static_cast<unsigned char>(text[i]))) ++i;
    names.emplace(text.substr(start, i - start));
  }
  return names;
}

// The leading slash makes the root of the tree the context of the value, whatever node is in
// focus: "count(//x)" becomes "/(count(//x))".
std::string document_focus(std::string_view value) { return fill("/({})", {value}); }

std::string build_xpath_prolog(const CompiledRuleSet& set,
                               const std::vector<std::string_view>& expressions) {
  std::vector<std::string> values;
  values.reserve(set.lets.size());
  for (const SchLet& let : set.lets) values.push_back(document_focus(let.value));
  return build_xpath_prolog(set, values, expressions);
}

// let_values runs parallel to set.lets: entry i is the text bound to let i, so it needs at least
// as many entries.
std::string build_xpath_prolog(const CompiledRuleSet& set, std::span<const std::string> let_values,
                               const std::vector<std::string_view>& expressions) {
  if (expressions.empty()) return {};
  Index lets;
  for (std::size_t i = 0; i < set.lets.size(); ++i) lets[set.lets[i].name] = i;
  Index functions;
  for (std::size_t i = 0; i < set.functions.size(); ++i)
    functions[set.functions[i].var_name] = i;  // a later function of the same name wins

  std::vector<bool> needed_lets(set.lets.size(), false);
  std::vector<bool> needed_functions(set.functions.size(), false);
  bool any = false;
  std::vector<std::string_view> work(expressions.begin(), expressions.end());
  while (!work.empty()) {
    const std::string_view text = work.back();
    work.pop_back();
    for (const std::string& name : referenced_variables(text)) {
      // Setting the flag before queueing means each text is queued once at most, so lets or
      // functions that refer to each other cannot loop forever.
      if (auto it = lets.find(name); it != lets.end() && !needed_lets[it->second]) {
        needed_lets[it->second] = any = true;
        work.push_back(let_values[it->second]);
      }
      if (auto it = functions.find(name); it != functions.end() && !needed_functions[it->second]) {
        needed_functions[it->second] = any = true;
        work.push_back(set.functions[it->second].body);
      }
    }
  }
  if (!any) return {};

  std::vector<std::string> bindings;
  // A binding sees only those before it, hence the order of the set and not that of discovery.
  for (std::size_t i = 0; i < set.lets.size(); ++i) {
    if (needed_lets[i]) bindings.push_back(fill("${} := ({})", {set.lets[i].name, let_values[i]}));
  }
  std::vector<bool> visited(set.functions.size(), false);
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < set.functions.size(); ++i) {
    if (needed_functions[i]) order_variables(i, set, functions, visited, order);
  }
  // Functions follow the lets so that their bodies can use them.
  for (std::size_t f : order) bindings.push_back(function_binding(set.functions[f]));
  return fill("let {} return ", {detail::join(bindings, ", ")});
}

}  // namespace fakturo
