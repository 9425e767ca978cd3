#include <algorithm>

#include "base/text_template.hpp"
#include "fakturo/official/schematron_rewrite.hpp"

namespace fakturo {
namespace {

using base::fill;

bool is_variable_name_byte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
         c == '.' || c == '_' || c == ':';
}

// The names after each "$" of a text, sorted and without repeats.
// Calls `f` with the name after each "$" of the text, in text order, repeats and all.
template <class F>
void for_each_name(std::string_view text, F&& f) {
  for (std::size_t i = text.find('$'); i != std::string_view::npos; i = text.find('$', i)) {
    const std::size_t start = ++i;
    while (i < text.size() && is_variable_name_byte(static_cast<unsigned char>(text[i]))) ++i;
    f(text.substr(start, i - start));
  }
}

std::vector<std::string_view> names_in(std::string_view text) {
  std::vector<std::string_view> names;
  for_each_name(text, [&](std::string_view name) { names.push_back(name); });
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// A parameter with a declared atomic type converts its argument the way XSLT does: atomized,
// each item cast with the type's constructor function.
std::optional<std::string> conversion(const XslParam& param) {
  if (!param.declared_type || param.declared_type->empty()) return std::nullopt;
  std::string_view type = *param.declared_type;
  while (!type.empty() && (type.back() == '*' || type.back() == '+' || type.back() == '?'))
    type.remove_suffix(1);
  if (type.size() <= 2 || !type.starts_with("xs:")) return std::nullopt;
  return fill("${} := (for $x in data(${}) return {}($x))", {param.name, param.name, type});
}

std::string function_binding(const XslFunction& f) {
  std::vector<std::string> params;
  std::vector<std::string> conversions;
  for (const XslParam& p : f.params) {
    params.push_back(fill("${}", {p.name}));
    if (auto c = conversion(p)) conversions.push_back(std::move(*c));
  }
  const std::string body =
      conversions.empty() ? f.body
                          : fill("let {} return ({})", {base::join(conversions, ", "), f.body});
  return fill("${} := function({}) { {} }", {f.var_name, base::join(params, ", "), body});
}

}  // namespace

std::set<std::string, std::less<>> referenced_variables(std::string_view text) {
  std::set<std::string, std::less<>> out;
  for (std::string_view name : names_in(text)) out.emplace(name);
  return out;
}

std::string document_focus(std::string_view value) { return fill("/({})", {value}); }

PrologBuilder::PrologBuilder(const CompiledRuleSet& set)
    : set_(set),
      values_(set.lets.size()),
      open_(set.lets.size()),
      let_refs_(set.lets.size()),
      function_refs_(set.functions.size()),
      function_bindings_(set.functions.size()) {
  for (std::size_t i = 0; i < set.lets.size(); ++i) let_index_[set.lets[i].name] = i;
  for (std::size_t i = 0; i < set.functions.size(); ++i)
    function_index_[set.functions[i].var_name] = i;  // a later function of the same name wins
}

void PrologBuilder::bind(std::size_t let, std::string text, std::vector<xpath::OpenSpan> open) {
  values_[let] = std::move(text);
  open_[let] = std::move(open);
  let_refs_[let].reset();
}

// A variable's own text and a function's body are scanned when a query first needs them: most
// queries of a run need none of them.
const PrologBuilder::Refs& PrologBuilder::let_refs(std::size_t let) const {
  auto& refs = let_refs_[let];
  // The document focus around an unbound value adds no reference.
  if (!refs) refs = references(values_[let] ? *values_[let] : set_.lets[let].value);
  return *refs;
}

const PrologBuilder::Refs& PrologBuilder::function_refs(std::size_t function) const {
  auto& refs = function_refs_[function];
  if (!refs) refs = references(set_.functions[function].body);
  return *refs;
}

const std::string& PrologBuilder::bound_function(std::size_t function) const {
  auto& binding = function_bindings_[function];
  if (!binding) binding = function_binding(set_.functions[function]);
  return *binding;
}

PrologBuilder::Refs PrologBuilder::references(std::string_view text) const {
  Refs refs;
  for (std::string_view name : names_in(text)) {
    if (auto it = let_index_.find(name); it != let_index_.end()) refs.lets.push_back(it->second);
    if (auto it = function_index_.find(name); it != function_index_.end())
      refs.functions.push_back(it->second);
  }
  return refs;
}

PrologBuilder::Refs PrologBuilder::direct_references(
    const std::vector<std::string_view>& expressions) const {
  Refs refs;
  for (std::string_view e : expressions) {
    for_each_name(e, [&](std::string_view name) {
      if (auto it = let_index_.find(name); it != let_index_.end()) refs.lets.push_back(it->second);
      if (auto it = function_index_.find(name); it != function_index_.end())
        refs.functions.push_back(it->second);
    });
  }
  return refs;
}

PrologBuilder::Needs PrologBuilder::needs(const std::vector<std::string_view>& expressions) const {
  return needs(direct_references(expressions));
}

PrologBuilder::Needs PrologBuilder::needs(const Refs& direct) const {
  Needs needs{std::vector<std::uint8_t>(set_.lets.size(), 0),
              std::vector<std::uint8_t>(set_.functions.size(), 0), false};
  std::vector<const Refs*>& work = work_;
  work.clear();
  auto need_let = [&](std::size_t l) {
    if (needs.lets[l]) return;
    needs.lets[l] = 1;
    needs.any = true;
    work.push_back(&let_refs(l));
  };
  auto need_function = [&](std::size_t f) {
    if (needs.functions[f]) return;
    needs.functions[f] = 1;
    needs.any = true;
    work.push_back(&function_refs(f));
  };
  // The expressions' own names: which of them comes first changes nothing.
  for (std::size_t l : direct.lets) need_let(l);
  for (std::size_t f : direct.functions) need_function(f);
  while (!work.empty()) {
    const Refs* refs = work.back();
    work.pop_back();
    for (std::size_t l : refs->lets) need_let(l);
    for (std::size_t f : refs->functions) need_function(f);
  }
  return needs;
}

std::string PrologBuilder::prolog(const Needs& needs, std::vector<xpath::OpenSpan>* open) const {
  if (!needs.any) return {};
  // "let ", the bindings with ", " between them, " return "; a value stands after "$name := (".
  // Its length first, so that the text is written into one allocation.
  std::size_t size = 12;
  for (std::size_t i = 0; i < set_.lets.size(); ++i) {
    if (!needs.lets[i]) continue;
    size += set_.lets[i].name.size() + 10 +
            (values_[i] ? values_[i]->size() : set_.lets[i].value.size() + 3);
  }
  for (std::size_t f = 0; f < set_.functions.size(); ++f)
    if (needs.functions[f]) size += bound_function(f).size() + 2;
  std::string out;
  out.reserve(size);
  out += "let ";
  auto next_binding = [&] {
    if (out.size() > 4) out += ", ";
  };
  for (std::size_t i = 0; i < set_.lets.size(); ++i) {
    if (!needs.lets[i]) continue;
    next_binding();
    out += '$';
    out += set_.lets[i].name;
    out += " := (";
    if (open) {
      const std::size_t base = out.size();
      for (const xpath::OpenSpan& o : open_[i]) {
        open->push_back(
            {static_cast<std::uint32_t>(base + o.start), static_cast<std::uint32_t>(base + o.end)});
      }
    }
    if (values_[i]) {
      out += *values_[i];
    } else {
      // document_focus(), written in place
      out += "/(";
      out += set_.lets[i].value;
      out += ')';
    }
    out += ')';
  }
  // Each function after the functions its body calls: depth first, written on leaving. A call
  // of a function that is still being visited closes a cycle and is skipped. An explicit stack:
  // a chain of calls is as long as the rule file makes it.
  std::vector<std::uint8_t> visited(set_.functions.size(), 0);
  struct Frame {
    std::size_t function;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  for (std::size_t root = 0; root < set_.functions.size(); ++root) {
    if (!needs.functions[root] || visited[root]) continue;
    visited[root] = 1;
    stack.push_back({root});
    while (!stack.empty()) {
      Frame& top = stack.back();
      const std::vector<std::size_t>& callees = function_refs(top.function).functions;
      if (top.next < callees.size()) {
        const std::size_t q = callees[top.next++];
        if (q != top.function && !visited[q]) {
          visited[q] = 1;
          stack.push_back({q});
        }
        continue;
      }
      next_binding();
      out += bound_function(top.function);
      stack.pop_back();
    }
  }
  out += " return ";
  return out;
}

std::string PrologBuilder::prolog(const std::vector<std::string_view>& expressions) const {
  if (expressions.empty()) return {};
  return prolog(needs(expressions));
}

std::string build_xpath_prolog(const CompiledRuleSet& set,
                               const std::vector<std::string_view>& expressions) {
  return PrologBuilder(set).prolog(expressions);
}

std::string build_xpath_prolog(const CompiledRuleSet& set, std::span<const std::string> let_values,
                               const std::vector<std::string_view>& expressions) {
  PrologBuilder builder(set);
  for (std::size_t i = 0; i < let_values.size() && i < set.lets.size(); ++i)
    builder.bind(i, let_values[i]);
  return builder.prolog(expressions);
}

}  // namespace fakturo
