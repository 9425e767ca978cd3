// The state of one content-model compilation, shared by the particle compiler and the
// wildcard and open-content conversions.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "corvel/compiler/content_model.hpp"

namespace corvel::compiler {

struct CompileContext {
  explicit CompileContext(const SchemaSet& s) : set(s) {}
  const SchemaSet& set;
  std::optional<NameId> target_namespace;  // of the complex type being compiled
  std::size_t depth = 0;                   // group references (and the own content)
  std::size_t inline_depth = 0;            // nested inline model groups
  std::size_t limit = 100;
  bool upa_mode = false;
  // The current component's element particles, by ordinal.
  const std::vector<std::optional<ElementKey>>* local_elements = nullptr;
  const std::vector<std::optional<TypeKey>>* local_types = nullptr;
  std::size_t element_ordinal = 0;
  // The members of the innermost compositor; their names are what ##definedSibling means.
  // Turned into names only when a wildcard asks for them.
  const std::vector<Particle>* sibling_members = nullptr;
  // While the body of a redefining group is compiled: its own name and the group it replaces.
  std::optional<std::pair<QName, ModelGroupKey>> redefinition;
};

// The bound of group-reference nesting: 100, or max(100, 2 x max_depth + 16).
std::size_t nesting_limit(const SchemaSet& set);

// The document of a position; null when it names none.
const SchemaDocument* document_of(const SchemaSet& set, const std::optional<SourceRef>& position);

// The key a group reference names in this context (the redefinition self-reference first).
std::optional<ModelGroupKey> resolve_group_key(const CompileContext& ctx, const QName& ref);

// The expanded name of a local element declaration written at `given` (else at its own
// position); none without a name.
std::optional<QName> local_element_name(const SchemaSet& set, const LocalElement& element,
                                        const std::optional<SourceRef>& given,
                                        std::optional<NameId> fallback_namespace);

// The label of an xs:any particle.
WildcardTerm convert_wildcard(const CompileContext& ctx, const WildcardDecl& wildcard);

// The names ##definedSibling stands for among `members`.
std::vector<QName> sibling_element_names(const CompileContext& ctx,
                                         const std::vector<Particle>& members);

// The open content that applies to a type, with whether its notQName held ##definedSibling.
struct EffectiveOpenContent {
  OpenContent content;
  bool defined_sibling = false;
};
std::optional<EffectiveOpenContent> effective_open_content(const SchemaSet& set,
                                                           const ComplexTypeDef& type);
CompiledContentModel attach_open_content(const SchemaSet& set, CompiledContentModel model,
                                         std::optional<EffectiveOpenContent> open);

// Relabels every wildcard of a model inherited across target namespaces.
void anchor_model_wildcards(CompiledContentModel& model, std::optional<NameId> target);

}  // namespace corvel::compiler
