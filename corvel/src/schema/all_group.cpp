/*
 * Tests the occurrence range of an xs:all group's own particle by the rules of the schema's XSD
 * version, and puts content-model errors into words. check_all_group_occurs fills a
 * ContentModelCompileError, and to_string picks the fields its kind uses: the text for some, the
 * two occurrence numbers for InvalidOccurrence.
 */
#include "corvel/schema/content_model_error.hpp"

namespace corvel {

std::string to_string(const ContentModelCompileError& e) {
  using K = ContentModelCompileError::Kind;
  switch (e.kind) {
    case K::UnresolvedGroupReference:
      return "unresolved group reference: " + e.text;
    case K::UnresolvedElementReference:
      return "unresolved element reference: " + e.text;
    case K::InvalidOccurrence:
      return "invalid occurrence: minOccurs (" + std::to_string(e.min_occurs) + ") > maxOccurs (" +
             std::to_string(e.max_occurs) + ")";
    case K::AllGroupNonElement:
      return "xs:all group can only contain element particles in XSD 1.0";
    case K::InvalidAllOccurrence:
      return "invalid xs:all occurrence constraint: " + e.text;
    case K::RecursionLimit:
      return "recursion limit exceeded while compiling content model";
  }
  return "";
}

// Gives the first rule broken, or nothing when the range is allowed. It does not test that p is an
// xs:all group; the caller must know that already.
std::optional<ContentModelCompileError> check_all_group_occurs(const Particle& p,
                                                               XsdVersion version) {
  using K = ContentModelCompileError::Kind;
  const auto* g = std::get_if<ModelGroupTerm>(&p.term);
  // A reference with range 0..0 is accepted before the version rules, which under 1.0 would refuse
  // its maxOccurs of 0.
  if (g && g->ref && p.min_occurs == 0 && p.max_occurs == MaxOccurs::of(0)) return std::nullopt;
  auto all_error = [&](std::string text) {
    return ContentModelCompileError{K::InvalidAllOccurrence, std::move(text), 0, 0, p.source};
  };
  if (version != XsdVersion::V1_0) {
    if (!p.max_occurs.bounded || p.max_occurs.value > 1) {
      return all_error(
          "cos-all-limited.1.2: an xs:all group that is the particle of a content type must have "
          "maxOccurs 0 or 1, found " +
          (p.max_occurs.bounded ? std::to_string(p.max_occurs.value) : std::string("unbounded")));
    }
  } else if (p.min_occurs > 1) {
    return all_error("cos-all-limited.2: minOccurs must be 0 or 1 for xs:all group, found " +
                     std::to_string(p.min_occurs));
  } else if (!p.max_occurs.bounded) {
    return all_error("cos-all-limited.2: maxOccurs='unbounded' not allowed for xs:all group");
  } else if (p.max_occurs.value != 1) {
    return all_error("cos-all-limited.2: maxOccurs must be 1 for xs:all group, found " +
                     std::to_string(p.max_occurs.value));
  }
  // Matters outside 1.0, where minOccurs 2 with maxOccurs 1 passes the limit above and fails here.
  // Under 1.0 the tests above leave minOccurs at most 1 and maxOccurs exactly 1.
  if (p.max_occurs.value < p.min_occurs) {
    return ContentModelCompileError{K::InvalidOccurrence, "", p.min_occurs, p.max_occurs.value,
                                    p.source};
  }
  return std::nullopt;
}

}  // namespace corvel
