// The start-tag rules of schema documents: which attributes an XSD element must or must not
// carry for its kind and place, conditional inclusion by the versioning attributes, and the
// refusal of XSD 1.1 constructs under XSD 1.0 rules.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "parser/items.hpp"

namespace corvel::parser {

struct FrameContext {
  SourceRef position;
  bool xsd11 = false;
  bool top_level = false;        // the parent holds top-level declarations
  bool in_complex_type = false;  // some ancestor is an xs:complexType
};

// The first failing presence, absence or name rule of the element; no location.
Status check_element_attributes(std::string_view local, const Attributes& attributes,
                                const NameTable& names, const FrameContext& context);

// Interns the values of the name-like attributes so that the frames find them by lookup.
void intern_declared_names(std::string_view local, const Attributes& attributes, NameTable& names);

// True when the versioning attributes among the foreign attributes exclude the element.
Result<bool> evaluate_version_condition(const Attributes& foreign, const NameTable& names,
                                        const std::vector<std::pair<NameId, NameId>>& prefixes,
                                        bool xsd11);

Status check_xsd11_element(std::string_view local, bool xsd11);
Status check_xsd11_attribute(std::string_view attribute, std::string_view element, bool xsd11);

}  // namespace corvel::parser
