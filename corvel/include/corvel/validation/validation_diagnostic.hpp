// ValidationDiagnostic: one finding of value or instance validation, with the constraint code
// of XML Schema ("cvc-datatype-valid", "cvc-complex-type.2.4", ...) or one of the engine's own
// ("validation-resource-limit"), and where in the instance it was found.
//
//   ValidationDiagnostic d{"Value 'x' ...", std::nullopt, std::nullopt, "cvc-simple-type", {}};
//   to_string(d);   // "[cvc-simple-type] Value 'x' ..."
//   // with an instance path node: "[cvc-elt.1] Element 'X' is not declared (/Invoice/X)"
//   instance_path(*d.detail->node);   // "/Q{urn:inv}Invoice[1]/Q{}X[2]"
//
// The datatypes fill message and code only; the instance validator adds the path node, whose
// element-name text is rendered once, when the diagnostic is first displayed. Path nodes are
// immutable and shared by atomic reference count, so diagnostics may move to another thread
// after the run; one diagnostic is displayed by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "corvel/parser/location.hpp"

namespace corvel {

using SharedText = std::shared_ptr<const std::string>;

// One step of an instance path: an element with its position among like-named siblings, or
// an attribute. A null namespace means no namespace.
struct PathNodeStep {
  enum class Kind : std::uint8_t { Element = 0, Attribute = 1 };
  Kind kind = Kind::Element;
  SharedText local;
  SharedText namespace_name;
  std::uint64_t position = 1;  // elements only
};

struct InstancePathNode {
  PathNodeStep step;
  std::shared_ptr<const InstancePathNode> parent;
  std::uint64_t depth = 1;  // 1 without parent
};

// The element or attribute a finding concerns.
struct DiagnosticSubject {
  enum class Kind : std::uint8_t { None = 0, Element = 1, Attribute = 2 };
  Kind kind = Kind::None;
  SharedText local;
  SharedText namespace_name;
};

// The element path of a finding, rendered on first display and then kept.
struct PathTextCell {
  mutable std::optional<std::string> text;
};

struct DiagnosticDetail {
  std::shared_ptr<const InstancePathNode> node;
  std::optional<PathTextCell> path_text;
  DiagnosticSubject subject;
};

struct ValidationDiagnostic {
  std::string message;
  std::optional<SourceLocation> location;
  std::optional<std::string> path;  // an instance path given explicitly
  std::string_view code;            // static text
  std::optional<DiagnosticDetail> detail;
};

// "[{code}] {message}", then " at {location}", then " ({path})" with the explicit path, or
// with the detail's element path ("/Invoice/InvoiceLine/Item") when it has a node and a cell.
std::string to_string(const ValidationDiagnostic& diagnostic);

// The element local names from the root to the node, each after "/"; attribute steps,
// namespaces and positions are left out.
std::string element_path_text(const InstancePathNode& node);

// "Q{ns}local[position]" for an element step, "@Q{ns}local" for an attribute ("Q{}" without
// namespace).
std::string step_text(const PathNodeStep& step);
// The step texts from the root to the node, each after "/".
std::string instance_path(const InstancePathNode& node);

// A copy with its own message, location and path; the detail shares node and subject texts
// and keeps the path-text state.
ValidationDiagnostic clone_diagnostic(const ValidationDiagnostic& diagnostic);

// Gives the diagnostic a detail (created on first use) holding this node.
void set_detail_path(std::optional<DiagnosticDetail>& detail,
                     std::shared_ptr<const InstancePathNode> node);
void set_detail_subject(ValidationDiagnostic& diagnostic, DiagnosticSubject subject);

}  // namespace corvel
