// Source attributes of xs:documentation and xs:appinfo must be URIs (XML Schema 1.0).

#include "pipeline/phases.hpp"
#include "schema/datatype_services.hpp"

namespace corvel {
namespace {

// An item without a source passes. The first invalid one ends the check, and its own position goes
// into the error.
PhaseStatus check_items(const SchemaSet& set, const Annotation& a) {
  for (const AnnotationItem& item : a.items) {
    if (!item.source || any_uri_is_valid(*item.source)) continue;
    const char* tag =
        item.kind == AnnotationItem::Kind::Documentation ? "documentation" : "appinfo";
    return base::Err(structural(set,
                                std::string("<xs:") + tag + " source=\"" + *item.source +
                                    "\"> is not a valid xs:anyURI (XSD 1.0 strict scheme syntax)",
                                item.position, "cvc-datatype-valid"));
  }
  return {};
}

// Works for any arena that iterates as key and record pairs whose record has an optional-like
// annotation; records without one are skipped.
template <class ArenaT>
PhaseStatus check_arena(const SchemaSet& set, const ArenaT& arena) {
  for (auto [key, record] : arena) {
    if (!record.annotation) continue;
    if (auto s = check_items(set, *record.annotation); !s) return s;
  }
  return {};
}

}  // namespace

PhaseStatus compile_pattern_facets(SchemaSet& set) { return compile_all_patterns(set); }

// Applies to XSD 1.0 only, so a 1.1 set passes at once. Component arenas come first and the
// annotations held by the documents themselves last; because the first failure returns, this order
// decides which error is seen. A new kind of component with annotations needs its own line here.
PhaseStatus check_annotation_sources(const SchemaSet& set) {
  if (is_xsd11(set)) return {};
  if (auto s = check_arena(set, set.complex_types); !s) return s;
  if (auto s = check_arena(set, set.simple_types); !s) return s;
  if (auto s = check_arena(set, set.elements); !s) return s;
  if (auto s = check_arena(set, set.attributes); !s) return s;
  if (auto s = check_arena(set, set.attribute_groups); !s) return s;
  if (auto s = check_arena(set, set.model_groups); !s) return s;
  if (auto s = check_arena(set, set.notations); !s) return s;
  if (auto s = check_arena(set, set.identity_constraints); !s) return s;
  for (const SchemaDocument& d : set.documents) {
    for (const Annotation& a : d.annotations) {
      if (auto s = check_items(set, a); !s) return s;
    }
  }
  return {};
}

}  // namespace corvel
