// Shared pieces of the frame implementations.
#pragma once

#include <initializer_list>
#include <string_view>

#include "parser/items.hpp"
#include "parser/values.hpp"

namespace corvel::parser {

inline bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

// The use kind of an attribute item from its use text.
AttributeUse to_attribute_use(AttributeItem item);

// The particle of an xs:group reference: its record as the term, its occurrence range.
Particle group_particle(ModelGroupItem group, bool keep_position);

// The frame constructors, one per kind; each reads its attributes from the input.
Result<FramePtr> make_annotation_frame(const FrameInput& in);
Result<FramePtr> make_documentation_frame(const FrameInput& in, bool documentation);
Result<FramePtr> make_facet_frame(const FrameInput& in, FacetElement kind);
Result<FramePtr> make_xpath_frame(const FrameInput& in, bool selector);
Result<FramePtr> make_directive_frame(const FrameInput& in, DirectiveKind kind);
Result<FramePtr> make_wildcard_frame(const FrameInput& in, bool element_wildcard);
Result<FramePtr> make_model_group_frame(const FrameInput& in, Compositor compositor);
Result<FramePtr> make_group_frame(const FrameInput& in);
Result<FramePtr> make_attribute_group_frame(const FrameInput& in);
Result<FramePtr> make_notation_frame(const FrameInput& in);
Result<FramePtr> make_identity_frame(const FrameInput& in, IdentityConstraintKind kind);
Result<FramePtr> make_element_frame(const FrameInput& in);
Result<FramePtr> make_attribute_frame(const FrameInput& in);
Result<FramePtr> make_restriction_frame(const FrameInput& in);
Result<FramePtr> make_extension_frame(const FrameInput& in);
Result<FramePtr> make_complex_content_frame(const FrameInput& in);
Result<FramePtr> make_simple_content_frame(const FrameInput& in);
Result<FramePtr> make_list_frame(const FrameInput& in);
Result<FramePtr> make_union_frame(const FrameInput& in);
Result<FramePtr> make_simple_type_frame(const FrameInput& in);
Result<FramePtr> make_complex_type_frame(const FrameInput& in);
Result<FramePtr> make_schema_frame(const FrameInput& in);

// Unwraps a Result into a variable or returns its error.
#define CORVEL_TRY(var, expr)                                           \
  auto var##_result = (expr);                                           \
  if (!var##_result) return base::Err(std::move(var##_result).error()); \
  auto var = std::move(*var##_result)  // NOLINT(bugprone-macro-parentheses): var is a name

#define CORVEL_CHECK(expr)                                      \
  do {                                                          \
    auto _status = (expr);                                      \
    if (!_status) return base::Err(std::move(_status).error()); \
  } while (0)

}  // namespace corvel::parser
