// The display of validation diagnostics and their instance paths.
#include <vector>

#include "corvel/validation/validation_diagnostic.hpp"

namespace corvel {
namespace {

// Writes the name as Q{namespace}local. The braces stay even without a namespace, so a local name
// "id" alone gives Q{}id.
void append_name(std::string& out, const PathNodeStep& step) {
  out.append("Q{");
  if (step.namespace_name) out.append(*step.namespace_name);
  out.append("}");
  if (step.local) out.append(*step.local);
}

// Follows the parent links, so the node itself comes first and the root last; callers iterate in
// reverse to print from the root. The pointers are borrowed and hold only while the node lives.
std::vector<const InstancePathNode*> chain(const InstancePathNode& node) {
  std::vector<const InstancePathNode*> nodes;
  for (const InstancePathNode* n = &node; n; n = n->parent.get()) nodes.push_back(n);
  return nodes;
}

}  // namespace

std::string element_path_text(const InstancePathNode& node) {
  const auto nodes = chain(node);
  std::string out;
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    const PathNodeStep& s = (*it)->step;
    // Attribute steps are skipped, so a path that ends at an attribute shows the element that
    // carries it.
    if (s.kind != PathNodeStep::Kind::Element) continue;
    out.append("/");
    if (s.local) out.append(*s.local);
  }
  return out;
}

std::string step_text(const PathNodeStep& step) {
  std::string out;
  // An attribute gets no position, since its name is unique within its element.
  if (step.kind == PathNodeStep::Kind::Attribute) {
    out.append("@");
    append_name(out, step);
    return out;
  }
  append_name(out, step);
  out.append("[").append(std::to_string(step.position)).append("]");
  return out;
}

// An attribute id on a first element a in no namespace gives /Q{}a[1]/@Q{}id.
std::string instance_path(const InstancePathNode& node) {
  const auto nodes = chain(node);
  std::string out;
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    out.append("/").append(step_text((*it)->step));
  }
  return out;
}

std::string to_string(const ValidationDiagnostic& d) {
  std::string out;
  out.append("[").append(d.code).append("] ").append(d.message);
  if (d.location) out.append(" at ").append(to_string(*d.location));
  // A path already stored as text wins over one derived from the node.
  if (d.path) {
    out.append(" (").append(*d.path).append(")");
  } else if (d.detail && d.detail->node && d.detail->path_text) {
    std::optional<std::string>& cell = d.detail->path_text->text;
    // The text is built on first display and kept in the cell, which is writable though the
    // diagnostic is const.
    if (!cell) cell = element_path_text(*d.detail->node);
    out.append(" (").append(*cell).append(")");
  }
  return out;
}

ValidationDiagnostic clone_diagnostic(const ValidationDiagnostic& d) { return d; }

void set_detail_path(std::optional<DiagnosticDetail>& detail,
                     std::shared_ptr<const InstancePathNode> node) {
  // An existing detail keeps its other fields.
  if (!detail) detail.emplace();
  detail->node = std::move(node);
}

void set_detail_subject(ValidationDiagnostic& d, DiagnosticSubject subject) {
  if (!d.detail) d.detail.emplace();
  d.detail->subject = std::move(subject);
}

}  // namespace corvel
