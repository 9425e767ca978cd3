/*
 * Keeps the prefix bindings in force while nested scopes open and close. Each prefix has a stack
 * of namespace names with the innermost on top, and scopes_ lists the prefixes declared in each
 * open scope, so that pop_scope knows which stacks to shorten. snapshot copies the current
 * bindings out as name ids.
 */
#include "corvel/namespace/namespace_context.hpp"

namespace corvel {

NamespaceContext::NamespaceContext() {
  map_.emplace("xml",
               std::vector<std::string>{std::string(well_known_text(WellKnownName::XmlNamespace))});
  map_.emplace("", std::vector<std::string>{std::string()});
}

void NamespaceContext::push_scope() { scopes_.emplace_back(); }

void NamespaceContext::declare(std::string_view prefix, std::string_view namespace_name) {
  auto it = map_.find(prefix);
  if (it == map_.end()) it = map_.emplace(std::string(prefix), std::vector<std::string>{}).first;
  if (scopes_.empty()) {
    // Outermost bindings are never popped: they replace the base binding.
    if (it->second.empty()) it->second.emplace_back();
    it->second.front() = std::string(namespace_name);
    return;
  }
  it->second.emplace_back(namespace_name);
  scopes_.back().emplace_back(prefix);
}

// An unbound prefix and one bound to the empty name both give an empty view; has_binding tells
// them apart.
std::string_view NamespaceContext::resolve(std::string_view prefix) const {
  auto it = map_.find(prefix);
  if (it == map_.end() || it->second.empty()) return {};
  return it->second.back();
}

bool NamespaceContext::has_binding(std::string_view prefix) const {
  auto it = map_.find(prefix);
  return it != map_.end() && !it->second.empty();
}

bool NamespaceContext::pop_scope() {
  if (scopes_.empty()) return false;
  // A prefix declared twice in one scope is listed twice, so its stack loses both names.
  for (auto p = scopes_.back().rbegin(); p != scopes_.back().rend(); ++p) {
    auto it = map_.find(std::string_view(*p));
    if (it == map_.end()) continue;
    it->second.pop_back();
    if (it->second.empty()) map_.erase(it);
  }
  scopes_.pop_back();
  return true;
}

NamespaceBindings NamespaceContext::snapshot(NameTable& table) const {
  NamespaceBindings b;
  for (const auto& [prefix, stack] : map_) {
    // An empty name, as xmlns="" declares, is left out and so leaves default_namespace unset.
    if (stack.empty() || stack.back().empty()) continue;
    const std::string& u = stack.back();
    if (prefix.empty()) {
      b.default_namespace = intern(table, u);
    } else if (prefix != "xml" && prefix != "xmlns") {
      b.pairs.emplace_back(intern(table, prefix), intern(table, u));
    }
  }
  return b;
}

}  // namespace corvel
