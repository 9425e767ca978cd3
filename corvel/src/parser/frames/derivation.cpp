// Type definitions and their derivation children: xs:restriction with its facets,
// xs:extension, xs:complexContent, xs:simpleContent, xs:list, xs:union, xs:simpleType and
// xs:complexType.
#include <limits>

#include "corvel/types/builtin_type.hpp"
#include "parser/frames/frames.hpp"
#include "parser/text.hpp"

namespace corvel::parser {

// The table is indexed by the enumerator's value, so its order has to follow that of FacetElement.
// An enumerator added there needs its name at the same place here, or error messages name the
// wrong facet; a value past the end would read outside the table.
std::string_view facet_element_name(FacetElement kind) {
  static constexpr std::string_view kNames[] = {
      "enumeration",    "pattern",    "minInclusive", "maxInclusive",    "minExclusive",
      "maxExclusive",   "minLength",  "maxLength",    "length",          "totalDigits",
      "fractionDigits", "whiteSpace", "assertion",    "explicitTimezone"};
  return kNames[static_cast<std::size_t>(kind)];
}

namespace {

// The class of a child of xs:restriction or xs:extension.
enum class ChildClass : std::uint8_t {
  Annotation,
  Content,
  ModelGroup,
  SimpleType,
  Facet,
  Attribute,
  AnyAttribute,
  Other
};

// Maps a local name to its class, so that the order rules of xs:restriction and xs:extension can
// speak of a few classes and not of single element names. A group reference counts as a model
// group and an attributeGroup as an attribute. A name listed nowhere becomes Other, which both
// frames refuse.
ChildClass classify_derivation_child(std::string_view local) {
  if (local == "annotation") return ChildClass::Annotation;
  if (local == "simpleContent" || local == "complexContent") return ChildClass::Content;
  if (one_of(local, {"all", "choice", "group", "sequence"})) return ChildClass::ModelGroup;
  if (local == "simpleType") return ChildClass::SimpleType;
  if (one_of(local, {"length", "minLength", "maxLength", "pattern", "enumeration", "whiteSpace",
                     "minInclusive", "maxInclusive", "minExclusive", "maxExclusive", "totalDigits",
                     "fractionDigits", "assertion", "explicitTimezone"})) {
    return ChildClass::Facet;
  }
  if (local == "attribute" || local == "attributeGroup") return ChildClass::Attribute;
  if (local == "anyAttribute") return ChildClass::AnyAttribute;
  return ChildClass::Other;
}

// The order state: the class of the last child started; Start before any.
enum class DerivationState : std::uint8_t {
  Start,
  AfterAnnotation,
  AfterModelGroup,
  AfterSimpleType,
  AfterFacet,
  AfterAttribute,
  AfterAnyAttribute
};

// The new state follows from the class of the child alone; judging whether the child may come at
// this point is left to accepts_child. Content and Other keep the current state, so a child that
// has no place in the order does not disturb it.
DerivationState state_after(ChildClass c, DerivationState current) {
  switch (c) {
    case ChildClass::Annotation:
      return DerivationState::AfterAnnotation;
    case ChildClass::ModelGroup:
      return DerivationState::AfterModelGroup;
    case ChildClass::SimpleType:
      return DerivationState::AfterSimpleType;
    case ChildClass::Facet:
      return DerivationState::AfterFacet;
    case ChildClass::Attribute:
      return DerivationState::AfterAttribute;
    case ChildClass::AnyAttribute:
      return DerivationState::AfterAnyAttribute;
    default:
      return current;
  }
}

using S = DerivationState;

bool in_states(DerivationState s, std::initializer_list<DerivationState> states) {
  for (DerivationState x : states) {
    if (x == s) return true;
  }
  return false;
}

// "nonNegativeInteger" reading of length, minLength, maxLength, totalDigits and
// fractionDigits: trimmed, one leading '+' allowed, '-' followed by zeros is 0.
std::optional<std::uint64_t> read_count(std::string_view text, std::uint64_t max) {
  std::string_view v = trim_xml_space(text);
  // With a minus sign only zeros are valid: "-00" gives 0 and "-5" gives no value. A lone "-" is
  // shorter than 2, so it goes on to the digit loop, which refuses it.
  if (v.size() >= 2 && v[0] == '-') {
    for (char c : v.substr(1)) {
      if (c != '0') return std::nullopt;
    }
    return 0;
  }
  // Only one sign is taken off, so "++5" fails at the second '+', and a bare "+" leaves an empty
  // text, which the next line refuses.
  if (!v.empty() && v[0] == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so that n * 10 + d can neither wrap nor exceed max. With max
    // 4294967295 and n at 429496729, the digit 5 passes, since (max - 5) / 10 is 429496729, while
    // the digit 6 gives 429496728 and the value is refused.
    if (n > (max - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

// Files one facet item into a facet set; the annotation of the facet is dropped.
Status file_facet(FacetSet& facets, FacetItem facet) {
  const char* code = "st-props-correct";
  std::string name(facet_element_name(facet.kind));
  // The single-valued facets run this check before their value is parsed, so a repeated facet is
  // reported as a repeat even if its text is bad too. Enumeration, pattern and assertion may
  // repeat and do not use it.
  auto once = [&](bool present) -> Status {
    if (present) {
      return base::Err(
          structural("Facet '" + name + "' must not appear more than once in a restriction", code));
    }
    return {};
  };
  // Quotes facet.value in the message, so it must be called before that string is moved from.
  auto not_count = [&] {
    return base::Err(structural(
        "Invalid " + name + " value '" + facet.value + "': must be a nonNegativeInteger", code));
  };
  switch (facet.kind) {
    case FacetElement::Enumeration: {
      if (!facets.enumeration) {
        facets.enumeration.emplace();
        facets.enumeration->source = facet.position;
      }
      // The text has to go into texts before the next statement moves the string into values.
      facets.enumeration->texts.insert(facet.value);
      facets.enumeration->values.push_back({std::move(facet.value),
                                            facet.namespace_bindings.value_or(NamespaceBindings{}),
                                            facet.position});
      return {};
    }
    case FacetElement::Pattern:
      // The patterns of one restriction share one group, which is created with the first of them.
      // XML Schema joins patterns of the same derivation step with "or" and those of different
      // steps with "and", so splitting them here would change what the type accepts.
      if (facets.patterns.empty()) facets.patterns.emplace_back();
      facets.patterns.back().push_back({std::move(facet.value), facet.position, nullptr});
      return {};
    case FacetElement::Assertion:
      facets.assertions.push_back({std::move(facet.value), std::move(facet.xpath_default_namespace),
                                   facet.namespace_bindings.value_or(NamespaceBindings{}),
                                   facet.position});
      return {};
    case FacetElement::MinInclusive:
    case FacetElement::MaxInclusive:
    case FacetElement::MinExclusive:
    case FacetElement::MaxExclusive: {
      // Picks the slot by kind, so the four bounds share the repeat check and the assignment. The
      // bound stays text: its value depends on the base type, which at this point may be just a
      // name.
      std::optional<BoundFacet>* slot =
          facet.kind == FacetElement::MinInclusive   ? &facets.min_inclusive
          : facet.kind == FacetElement::MaxInclusive ? &facets.max_inclusive
          : facet.kind == FacetElement::MinExclusive ? &facets.min_exclusive
                                                     : &facets.max_exclusive;
      CORVEL_CHECK(once(slot->has_value()));
      *slot = BoundFacet{std::move(facet.value), facet.fixed, facet.position};
      return {};
    }
    case FacetElement::Length:
    case FacetElement::MinLength:
    case FacetElement::MaxLength: {
      std::optional<LengthFacet>* slot = facet.kind == FacetElement::Length ? &facets.length
                                         : facet.kind == FacetElement::MinLength
                                             ? &facets.min_length
                                             : &facets.max_length;
      CORVEL_CHECK(once(slot->has_value()));
      // Lengths may use the full 64-bit range. The digit facets below pass the 32-bit limit
      // instead, which is what keeps their cast to uint32_t free of loss.
      auto n = read_count(facet.value, std::numeric_limits<std::uint64_t>::max());
      if (!n) return not_count();
      *slot = LengthFacet{*n, facet.fixed, facet.position};
      return {};
    }
    case FacetElement::TotalDigits:
    case FacetElement::FractionDigits: {
      bool total = facet.kind == FacetElement::TotalDigits;
      std::optional<DigitsFacet>* slot = total ? &facets.total_digits : &facets.fraction_digits;
      CORVEL_CHECK(once(slot->has_value()));
      auto n = read_count(facet.value, std::numeric_limits<std::uint32_t>::max());
      if (!n) return not_count();
      // Zero is refused for totalDigits only; fractionDigits may be 0. The check works on the
      // number and not on the text, so "-0" and "+00" are refused as well.
      if (total && *n == 0) {
        return base::Err(
            structural("Invalid totalDigits value '0': must be a positiveInteger (> 0)", code));
      }
      *slot = DigitsFacet{static_cast<std::uint32_t>(*n), facet.fixed, facet.position};
      return {};
    }
    case FacetElement::WhiteSpace: {
      CORVEL_CHECK(once(facets.white_space.has_value()));
      std::string v = collapse_space(facet.value);
      WhiteSpace mode;
      if (v == "preserve") {
        mode = WhiteSpace::Preserve;
      } else if (v == "replace") {
        mode = WhiteSpace::Replace;
      } else if (v == "collapse") {
        mode = WhiteSpace::Collapse;
      } else {
        return base::Err(structural(
            "Invalid whiteSpace value '" + v + "': expected 'preserve', 'replace', or 'collapse'",
            code));
      }
      facets.white_space = WhiteSpaceFacet{mode, facet.fixed, facet.position};
      return {};
    }
    case FacetElement::ExplicitTimezone: {
      CORVEL_CHECK(once(facets.explicit_timezone.has_value()));
      std::string v = collapse_space(facet.value);
      ExplicitTimezone mode;
      if (v == "required") {
        mode = ExplicitTimezone::Required;
      } else if (v == "prohibited") {
        mode = ExplicitTimezone::Prohibited;
      } else if (v == "optional") {
        mode = ExplicitTimezone::Optional;
      } else {
        return base::Err(structural("Invalid explicitTimezone value '" + v +
                                        "': expected 'required', 'prohibited', or 'optional'",
                                    code));
      }
      facets.explicit_timezone = TimezoneFacet{mode, facet.fixed, facet.position};
      return {};
    }
  }
  return {};
}

// Tells three outcomes apart: an absent attribute gives success with an empty optional, a value
// that cannot be resolved gives the error, and a good one gives the name. Whether absence is
// allowed is left to the caller.
Result<std::optional<QName>> read_qname(const FrameInput& in, std::string_view attribute) {
  const SchemaAttribute* a = find_attribute(in.attributes, in.names, attribute);
  if (!a) return std::optional<QName>{};
  auto q = resolve_qname_attribute(a->value, in.names, in.bindings);
  if (!q) return base::Err(std::move(q).error());
  return std::optional<QName>{*q};
}

// What xs:restriction and xs:extension hand on to their xs:simpleContent or
// xs:complexContent alike: the attribute declarations and the id.
template <class Content, class Derivation>
void take_attributes(Content& c, Derivation& d) {
  // The members are moved, so the derivation item is spent in these fields afterwards. Its base
  // and content particle are not touched and remain for the caller to take. The id is that of
  // xs:restriction or xs:extension, not of the content element around it.
  c.attribute_wildcard = std::move(d.attribute_wildcard);
  c.attribute_uses = std::move(d.attribute_uses);
  c.attribute_group_refs = std::move(d.attribute_group_refs);
  c.id = std::move(d.id);
}

// --- xs:restriction --------------------------------------------------------------------

class RestrictionFrame final : public SchemaFrame {
 public:
  explicit RestrictionFrame(const FrameInput& in) : SchemaFrame(in.position) {
    item_->position = in.position;
  }
  Status read(const FrameInput& in) {
    auto base = read_qname(in, "base");
    if (!base) return base::Err(std::move(base).error());
    item_->base = *base;
    item_->id = attribute_text(in.attributes, in.names, "id");
    return {};
  }
  bool accepts_attribute(std::string_view local) const override {
    return local == "id" || local == "base";
  }
  // Enforces the order: an annotation, then an inline simpleType or a model group, then facets,
  // then attributes, then one anyAttribute. This is the union of what the possible parents allow,
  // and each parent refuses the rest in its own add_child: complexContent the facets and the
  // inline type, simpleContent the model group, simpleType the model group and the attributes.
  bool accepts_child(std::string_view local) const override {
    switch (classify_derivation_child(local)) {
      case ChildClass::Annotation:
        return state_ == S::Start;
      case ChildClass::SimpleType:
      case ChildClass::ModelGroup:
        return in_states(state_, {S::Start, S::AfterAnnotation});
      case ChildClass::Facet:
        // Facets may follow one another in any mix, but not a model group or an attribute. For the
        // children annotation, pattern, attribute, length the states run AfterAnnotation,
        // AfterFacet, AfterAttribute, and the length is then refused.
        return in_states(state_, {S::Start, S::AfterAnnotation, S::AfterSimpleType, S::AfterFacet});
      case ChildClass::Attribute:
      case ChildClass::AnyAttribute:
        return state_ != S::AfterAnyAttribute;
      default:
        return false;
    }
  }
  void child_started(std::string_view local) override {
    state_ = state_after(classify_derivation_child(local), state_);
  }
  Status add_child(ParseItem item) override {
    RestrictionItem& r = *item_;
    if (auto* t = std::get_if<TypeDefinitionItem>(&item)) {
      if (t->is_simple()) r.inline_simple_type = std::move(std::get<0>(t->definition));
    } else if (auto* a = std::get_if<AttributeItem>(&item)) {
      r.attribute_uses.push_back(to_attribute_use(std::move(*a)));
    } else if (auto* g = std::get_if<GroupItem>(&item)) {
      if (g->is_model_group()) {
        r.content_particle = group_particle(std::move(std::get<0>(g->group)), false);
      } else if (std::get<1>(g->group).ref) {
        r.attribute_group_refs.push_back(*std::get<1>(g->group).ref);
      }
    } else if (auto* an = std::get_if<Annotation>(&item)) {
      annotation_ = std::move(*an);
    } else if (auto* w = std::get_if<WildcardDecl>(&item)) {
      r.attribute_wildcard = std::move(*w);
    } else if (auto* p = std::get_if<Particle>(&item)) {
      r.content_particle = std::move(*p);
    } else if (auto* f = std::get_if<FacetItem>(&item)) {
      // The facet is filed as soon as its item arrives, so a repeated or malformed one fails at
      // that point, and has_facets is set only after success. The flag lets ComplexContentFrame
      // refuse facets without looking through the slots of the set.
      CORVEL_CHECK(file_facet(r.facets, std::move(*f)));
      r.has_facets = true;
    }
    return {};
  }
  Result<ParseItem> finish() override {
    // The annotation is set first because the Box is then moved into the result. Parents look for
    // a Box<RestrictionItem>, not for a bare RestrictionItem.
    item_->annotation = merged_annotation();
    return ParseItem{std::move(item_)};
  }

 private:
  Box<RestrictionItem> item_;
  DerivationState state_ = S::Start;
};

// --- xs:extension ----------------------------------------------------------------------

class ExtensionFrame final : public SchemaFrame {
 public:
  explicit ExtensionFrame(const FrameInput& in) : SchemaFrame(in.position) {
    item_.position = in.position;
  }
  Status read(const FrameInput& in) {
    auto base = read_qname(in, "base");
    if (!base) return base::Err(std::move(base).error());
    item_.base = *base;
    item_.id = attribute_text(in.attributes, in.names, "id");
    return {};
  }
  bool accepts_attribute(std::string_view local) const override {
    return local == "id" || local == "base";
  }
  // Stricter than xs:restriction: no inline simpleType and no facets. One model group may come,
  // then any number of attributes, then one anyAttribute, after which nothing more is accepted.
  // With sequence, attribute, anyAttribute the states run AfterModelGroup, AfterAttribute,
  // AfterAnyAttribute, and a further attribute is refused.
  bool accepts_child(std::string_view local) const override {
    switch (classify_derivation_child(local)) {
      case ChildClass::Annotation:
        return state_ == S::Start;
      case ChildClass::ModelGroup:
        return in_states(state_, {S::Start, S::AfterAnnotation});
      case ChildClass::Attribute:
      case ChildClass::AnyAttribute:
        return in_states(state_,
                         {S::Start, S::AfterAnnotation, S::AfterModelGroup, S::AfterAttribute});
      default:
        return false;
    }
  }
  void child_started(std::string_view local) override {
    state_ = state_after(classify_derivation_child(local), state_);
  }
  Status add_child(ParseItem item) override {
    if (auto* a = std::get_if<AttributeItem>(&item)) {
      item_.attribute_uses.push_back(to_attribute_use(std::move(*a)));
    } else if (auto* g = std::get_if<GroupItem>(&item)) {
      if (g->is_model_group()) {
        item_.content_particle = group_particle(std::move(std::get<0>(g->group)), false);
      } else if (std::get<1>(g->group).ref) {
        item_.attribute_group_refs.push_back(*std::get<1>(g->group).ref);
      }
    } else if (auto* p = std::get_if<Particle>(&item)) {
      item_.content_particle = std::move(*p);
    } else if (auto* w = std::get_if<WildcardDecl>(&item)) {
      item_.attribute_wildcard = std::move(*w);
    } else if (auto* an = std::get_if<Annotation>(&item)) {
      annotation_ = std::move(*an);
    }
    return {};
  }
  Result<ParseItem> finish() override {
    item_.annotation = merged_annotation();
    return ParseItem{std::move(item_)};
  }

 private:
  ExtensionItem item_;
  DerivationState state_ = S::Start;
};

// --- xs:complexContent -----------------------------------------------------------------

class ComplexContentFrame final : public SchemaFrame {
 public:
  explicit ComplexContentFrame(const FrameInput& in) : SchemaFrame(in.position) {}
  Status read(const FrameInput& in) {
    id_ = attribute_text(in.attributes, in.names, "id");
    auto mixed = parse_boolean_attribute(in.attributes, in.names, "mixed");
    if (!mixed) return base::Err(std::move(mixed).error());
    // Stays an empty optional when the attribute is absent; ComplexTypeFrame needs that to tell an
    // unstated mixed from mixed="false".
    item_.content.mixed = *mixed;
    return {};
  }
  bool accepts_attribute(std::string_view local) const override {
    return local == "id" || local == "mixed";
  }
  bool accepts_child(std::string_view local) const override {
    // Once a restriction or extension has started nothing more is let in, so a second derivation
    // and a late annotation are both refused.
    return !derivation_started_ && one_of(local, {"annotation", "restriction", "extension"});
  }
  void child_started(std::string_view local) override {
    if (local == "restriction" || local == "extension") derivation_started_ = true;
  }
  Status add_child(ParseItem item) override {
    ComplexContent& c = item_.content;
    if (auto* an = std::get_if<Annotation>(&item)) {
      annotation_ = std::move(*an);
    } else if (auto* rb = std::get_if<Box<RestrictionItem>>(&item)) {
      RestrictionItem& r = **rb;
      if (r.has_facets) {
        return base::Err(
            structural("Facet elements are not allowed in a complexContent restriction", "src-ct"));
      }
      if (r.inline_simple_type) {
        return base::Err(
            structural("xs:simpleType is not allowed in a complexContent restriction", "src-ct"));
      }
      derived_ = true;
      c.derivation_method = DerivationMethod::Restriction;
      c.base = r.base;
      c.particle = std::move(r.content_particle);
      take_attributes(c, r);
    } else if (auto* e = std::get_if<ExtensionItem>(&item)) {
      derived_ = true;
      c.derivation_method = DerivationMethod::Extension;
      c.base = e->base;
      c.particle = std::move(e->content_particle);
      take_attributes(c, *e);
    }
    return {};
  }
  Result<ParseItem> finish() override {
    if (!derived_) {
      return base::Err(structural(
          "xs:complexContent requires an xs:restriction or xs:extension child", "src-ct"));
    }
    item_.position = position_;
    return ParseItem{std::move(item_)};
  }

 private:
  ComplexContentItem item_;
  // Set when the derivation child starts and used for the order rule. The flag derived_ is set
  // only when the item of that child has arrived, and finish() relies on it.
  bool derivation_started_ = false;
  bool derived_ = false;
};

// --- xs:simpleContent ------------------------------------------------------------------

class SimpleContentFrame final : public SchemaFrame {
 public:
  explicit SimpleContentFrame(const FrameInput& in) : SchemaFrame(in.position) {
    id_ = attribute_text(in.attributes, in.names, "id");
  }
  bool accepts_attribute(std::string_view local) const override { return local == "id"; }
  bool accepts_child(std::string_view local) const override {
    return !derivation_started_ && one_of(local, {"annotation", "restriction", "extension"});
  }
  void child_started(std::string_view local) override {
    if (local == "restriction" || local == "extension") derivation_started_ = true;
  }
  Status add_child(ParseItem item) override {
    SimpleContent& c = item_.content;
    if (auto* an = std::get_if<Annotation>(&item)) {
      annotation_ = std::move(*an);
    } else if (auto* rb = std::get_if<Box<RestrictionItem>>(&item)) {
      RestrictionItem& r = **rb;
      // RestrictionFrame and ExtensionFrame let a model group through because complexContent needs
      // it, so for simple content it has to be refused here.
      if (r.content_particle)
        return base::Err(model_group_error("xs:simpleContent/xs:restriction"));
      c.base = r.base;
      if (r.inline_simple_type) c.simple_type = std::move(r.inline_simple_type);
      // A restriction may get its base from the attribute, from the inline simpleType or from
      // both, so either one satisfies finish(). The test looks at c.simple_type because the inline
      // type has just been moved there. An extension has only the attribute.
      has_base_ = r.base.has_value() || c.simple_type.has_value();
      c.facets = std::move(r.facets);
      take_attributes(c, r);
      c.derivation_method = DerivationMethod::Restriction;
    } else if (auto* e = std::get_if<ExtensionItem>(&item)) {
      if (e->content_particle) return base::Err(model_group_error("xs:simpleContent/xs:extension"));
      c.base = e->base;
      has_base_ = e->base.has_value();
      take_attributes(c, *e);
      c.derivation_method = DerivationMethod::Extension;
    }
    return {};
  }
  Result<ParseItem> finish() override {
    if (!has_base_) {
      return base::Err(structural("xs:simpleContent requires a base type", "s4s-att-must-appear"));
    }
    item_.position = position_;
    return ParseItem{std::move(item_)};
  }

 private:
  static SchemaError model_group_error(const char* where) {
    return structural(std::string(where) +
                          " must not contain a model group (xs:sequence, xs:choice, xs:all, or "
                          "xs:group)",
                      "src-ct");
  }
  SimpleContentItem item_;
  bool derivation_started_ = false;
  bool has_base_ = false;
};

// --- xs:list and xs:union --------------------------------------------------------------

class ListUnionFrame final : public SchemaFrame {
 public:
  ListUnionFrame(const FrameInput& in, bool list) : SchemaFrame(in.position), list_(list) {}
  Status read(const FrameInput& in) {
    id_ = attribute_text(in.attributes, in.names, "id");
    if (list_) {
      auto item = read_qname(in, "itemType");
      if (!item) return base::Err(std::move(item).error());
      item_type_ = *item;
    } else if (const SchemaAttribute* m = find_attribute(in.attributes, in.names, "memberTypes")) {
      auto members = resolve_qname_list(m->value, in.names, in.bindings);
      if (!members) return base::Err(std::move(members).error());
      // References from memberTypes are entered before any inline child arrives, so they come
      // first in member_refs and the inline types follow in the order written: two names and one
      // inline type give name, name, inline type.
      for (const QName& q : *members) record_.member_refs.emplace_back(q);
    }
    return {};
  }
  bool accepts_attribute(std::string_view local) const override {
    return local == "id" || local == (list_ ? "itemType" : "memberTypes");
  }
  // A second simpleType is let in for xs:list too; add_child then refuses it with the error code
  // meant for list item types.
  bool accepts_child(std::string_view local) const override {
    return (local == "annotation" && !content_started_) || local == "simpleType";
  }
  void child_started(std::string_view local) override {
    if (local == "simpleType") content_started_ = true;
  }
  Status add_child(ParseItem item) override {
    if (auto* t = std::get_if<TypeDefinitionItem>(&item)) {
      if (!t->is_simple()) return {};
      if (!list_) {
        record_.member_refs.emplace_back(std::move(std::get<0>(t->definition)));
        return {};
      }
      if (inline_type_) {
        return base::Err(structural("xs:list may contain at most one inline <simpleType>",
                                    "src-list-itemType-or-simpleType"));
      }
      inline_type_ = std::move(std::get<0>(t->definition));
    } else if (auto* an = std::get_if<Annotation>(&item)) {
      annotation_ = std::move(*an);
    }
    return {};
  }
  Result<ParseItem> finish() override {
    if (list_) {
      const char* code = "src-list-itemType-or-simpleType";
      // Exactly one source for the item type is required, so neither and both are separate errors.
      // Past these checks an unset item_type_ means that inline_type_ is set and can be
      // dereferenced.
      if (!item_type_ && !inline_type_) {
        return base::Err(
            structural("List must have either 'itemType' attribute or inline simpleType", code));
      }
      if (item_type_ && inline_type_) {
        return base::Err(
            structural("List cannot have both 'itemType' attribute and inline simpleType", code));
      }
      record_.variety = Variety::List;
      if (item_type_) {
        record_.item_ref = *item_type_;
      } else {
        record_.item_ref = std::move(*inline_type_);
      }
    } else {
      // Names from the attribute and inline types are counted together, so a union may have either
      // or both. A memberTypes that yields no name is not enough by itself.
      if (record_.member_refs.empty()) {
        return base::Err(
            structural("Union must have 'memberTypes' attribute or inline simpleType children",
                       "src-union-memberTypes-or-simpleTypes"));
      }
      record_.variety = Variety::Union;
    }
    // This id belongs to xs:list or xs:union, hence derivation_id; the id of the type itself is
    // read by SimpleTypeFrame.
    record_.derivation_id = std::move(id_);
    record_.annotation = merged_annotation();
    record_.source = position_;
    // The record travels as a simple type definition without a name, final or block, and
    // SimpleTypeFrame::add_child unpacks it into its own definition.
    TypeDefinitionItem item{Box<SimpleTypeDef>(std::move(record_)), std::nullopt, std::nullopt};
    return ParseItem{std::move(item)};
  }

 private:
  bool list_;
  SimpleTypeDef record_;
  std::optional<QName> item_type_;
  std::optional<Box<SimpleTypeDef>> inline_type_;
  bool content_started_ = false;
};

// --- xs:simpleType ---------------------------------------------------------------------

class SimpleTypeFrame final : public SchemaFrame {
 public:
  explicit SimpleTypeFrame(const FrameInput& in) : SchemaFrame(in.position) {
    def_.source = in.position;
  }
  Status read(const FrameInput& in) {
    def_.name = attribute_name_id(in.attributes, in.names, "name");
    const SchemaAttribute* f = find_attribute(in.attributes, in.names, "final");
    // An absent attribute is passed as nullopt and not as empty text, so that final="" and no
    // final at all can be told apart.
    auto final = parse_derivation_set(f ? std::optional<std::string_view>(f->value) : std::nullopt);
    if (!final) return base::Err(std::move(final).error());
    final_ = *final;
    def_.id = attribute_text(in.attributes, in.names, "id");
    return {};
  }
  bool accepts_attribute(std::string_view local) const override {
    return one_of(local, {"id", "name", "final"});
  }
  // The state is 0 at the start, 1 after the annotation and 2 after another child. An annotation
  // is accepted at 0 alone and a derivation at 0 or 1, so there is one derivation and it is the
  // last child.
  bool accepts_child(std::string_view local) const override {
    if (state_ == 0 && local == "annotation") return true;
    return state_ < 2 && one_of(local, {"restriction", "list", "union"});
  }
  void child_started(std::string_view local) override { state_ = local == "annotation" ? 1 : 2; }
  Status add_child(ParseItem item) override {
    if (auto* t = std::get_if<TypeDefinitionItem>(&item)) {
      if (!t->is_simple()) return {};
      // The record comes from ListUnionFrame, as an inline simpleType is not an accepted child of
      // this frame. Only the parts that define the derivation are taken over; name, id, final and
      // source remain those of this element.
      SimpleTypeDef& d = *std::get<0>(t->definition);
      derived_ = true;
      def_.variety = d.variety;
      def_.base_ref = std::move(d.base_ref);
      def_.item_ref = std::move(d.item_ref);
      def_.member_refs = std::move(d.member_refs);
      def_.facets = std::move(d.facets);
      def_.derivation_id = std::move(d.derivation_id);
    } else if (auto* rb = std::get_if<Box<RestrictionItem>>(&item)) {
      RestrictionItem& r = **rb;
      if (r.base && r.inline_simple_type) {
        return base::Err(
            structural("Simple type restriction cannot have both 'base' attribute and inline type",
                       "src-restriction-base-or-simpleType"));
      }
      // RestrictionFrame is shared with the complex types and lets attributes and model groups in,
      // so they have to be turned away here.
      if (!r.attribute_uses.empty() || !r.attribute_group_refs.empty() || r.attribute_wildcard ||
          r.content_particle) {
        return base::Err(structural(
            "Simple type restriction only allows annotation, an inline simpleType, and facet "
            "elements",
            "src-simple-type"));
      }
      derived_ = true;
      def_.variety = Variety::Atomic;
      if (r.base) {
        def_.base_ref = *r.base;
      } else if (r.inline_simple_type) {
        def_.base_ref = std::move(*r.inline_simple_type);
      }
      def_.facets = std::move(r.facets);
      def_.derivation_id = std::move(r.id);
    } else if (auto* an = std::get_if<Annotation>(&item)) {
      annotation_ = std::move(*an);
    }
    return {};
  }
  Result<ParseItem> finish() override {
    if (!derived_) {
      return base::Err(structural(
          "simpleType must contain one of <restriction>, <list>, or <union>", "src-simple-type"));
    }
    def_.annotation = merged_annotation();
    // Written only if the attribute was present, and before def_ is moved. The optional final_ is
    // handed on as well, so the receiver can tell an absent attribute from an empty set, which
    // def_.final alone would not show.
    if (final_) def_.final = *final_;
    TypeDefinitionItem item{Box<SimpleTypeDef>(std::move(def_)), final_, std::nullopt};
    return ParseItem{std::move(item)};
  }

 private:
  SimpleTypeDef def_;
  std::optional<DerivationSet> final_;
  std::uint8_t state_ = 0;
  bool derived_ = false;
};

// --- xs:complexType --------------------------------------------------------------------

int complex_child_class(std::string_view local) {
  // The numbers are labels that accepts_child switches on and that child_started turns into a
  // state by adding 1; 2 is not used. simpleType and the facets have classes of their own although
  // accepts_child refuses them, since they are valid only inside a derivation. The result -1 marks
  // any other name.
  if (local == "annotation") return 0;
  if (local == "simpleContent" || local == "complexContent") return 1;
  if (one_of(local, {"sequence", "choice", "all", "group"})) return 3;
  if (local == "simpleType") return 4;
  if (one_of(local, {"length", "minLength", "maxLength", "pattern", "enumeration", "whiteSpace",
                     "totalDigits", "fractionDigits", "minInclusive", "maxInclusive",
                     "minExclusive", "maxExclusive"})) {
    return 5;
  }
  if (local == "attribute" || local == "attributeGroup") return 6;
  if (local == "anyAttribute") return 7;
  return -1;
}

// Builds a complex type from one of two shapes: an explicit simpleContent or complexContent, whose
// base and attributes are lifted into the type, or a model group and attributes written directly.
// accepts_child keeps the two from mixing, so the content and the attribute lists are filled along
// one path only.
class ComplexTypeFrame final : public SchemaFrame {
 public:
  explicit ComplexTypeFrame(const FrameInput& in) : SchemaFrame(in.position) {
    def_.source = in.position;
  }
  Status read(const FrameInput& in) {
    const Attributes& at = in.attributes;
    def_.name = attribute_name_id(at, in.names, "name");
    auto mixed = parse_boolean_attribute(at, in.names, "mixed");
    if (!mixed) return base::Err(std::move(mixed).error());
    // Remembers that the attribute was written, as def_.mixed is false both for mixed="false" and
    // for no attribute. Only a written value can conflict with the one on xs:complexContent.
    mixed_present_ = mixed->has_value();
    def_.mixed = mixed->value_or(false);
    auto abstract = parse_boolean_attribute(at, in.names, "abstract");
    if (!abstract) return base::Err(std::move(abstract).error());
    def_.abstract = abstract->value_or(false);
    const SchemaAttribute* f = find_attribute(at, in.names, "final");
    auto final = parse_derivation_set(f ? std::optional<std::string_view>(f->value) : std::nullopt);
    if (!final) return base::Err(std::move(final).error());
    final_ = *final;
    const SchemaAttribute* b = find_attribute(at, in.names, "block");
    auto block = parse_derivation_set(b ? std::optional<std::string_view>(b->value) : std::nullopt);
    if (!block) return base::Err(std::move(block).error());
    block_ = *block;
    auto apply = parse_default_attributes_apply(at, in.names);
    if (!apply) return base::Err(std::move(apply).error());
    def_.default_attributes_apply = *apply;
    def_.id = attribute_text(at, in.names, "id");
    return {};
  }
  bool accepts_attribute(std::string_view local) const override {
    return one_of(local,
                  {"id", "name", "mixed", "final", "block", "abstract", "defaultAttributesApply"});
  }
  // The state is the class of the last child plus 1, with 0 for none: 1 after the annotation, 2
  // after simpleContent or complexContent, 4 after a model group, 7 after an attribute and 8 after
  // anyAttribute.
  bool accepts_child(std::string_view local) const override {
    switch (complex_child_class(local)) {
      case 0:
        return state_ == 0;
      case 1:
      case 3:
        return state_ == 0 || state_ == 1;
      case 6:
      case 7:
        // Attributes are barred after 2, because there they belong inside the derivation, and
        // after 8, because anyAttribute comes last. For sequence, attribute, sequence the states
        // are 4 and 7, and the second sequence is refused since it needs 0 or 1.
        return state_ != 2 && state_ != 8;
      default:
        return false;
    }
  }
  void child_started(std::string_view local) override {
    int c = complex_child_class(local);
    // A name without a class leaves the state alone. Adding 1 to -1 would reset it to 0 and open
    // the order again to an annotation or a content child.
    if (c >= 0) state_ = static_cast<std::uint8_t>(c + 1);
  }
  bool is_complex_type() const override { return true; }
  Status add_child(ParseItem item) override {
    if (auto* a = std::get_if<AttributeItem>(&item)) {
      def_.attribute_uses.push_back(to_attribute_use(std::move(*a)));
    } else if (auto* g = std::get_if<GroupItem>(&item)) {
      if (!g->is_model_group()) {
        if (std::get<1>(g->group).ref)
          def_.attribute_group_refs.push_back(*std::get<1>(g->group).ref);
      } else {
        implicit_content(group_particle(std::move(std::get<0>(g->group)), false));
      }
    } else if (auto* p = std::get_if<Particle>(&item)) {
      implicit_content(std::move(*p));
    } else if (auto* an = std::get_if<Annotation>(&item)) {
      annotation_ = std::move(*an);
    } else if (auto* w = std::get_if<WildcardDecl>(&item)) {
      def_.attribute_wildcard = std::move(*w);
    } else if (auto* s = std::get_if<SimpleContentItem>(&item)) {
      SimpleContent& c = s->content;
      // Has to run before the content is moved into the type, as it empties the attribute fields
      // of c that the type now owns.
      take_derivation(c);
      def_.content = std::move(c);
    } else if (auto* cc = std::get_if<ComplexContentItem>(&item)) {
      ComplexContent& c = cc->content;
      take_derivation(c);
      // The error needs both attributes written and different. With mixed="true" on the type and
      // "false" on the content it is raised; with nothing on the type and "true" on the content,
      // mixed_present_ is false and the type becomes mixed below.
      if (c.mixed && mixed_present_ && *c.mixed != def_.mixed) {
        return base::Err(
            structural(std::string("<complexType mixed=") + (def_.mixed ? "true" : "false") +
                           "> and <complexContent mixed=" + (*c.mixed ? "true" : "false") +
                           "> are both present but disagree (\xC2\xA7"
                           "3.4.2.3 step 1)",
                       "src-ct"));
      }
      // After this step both hold the same value: the content's if it was written, otherwise the
      // type's, which is false when neither was.
      if (c.mixed) {
        def_.mixed = *c.mixed;
      } else {
        c.mixed = def_.mixed;
      }
      def_.content = std::move(c);
    }
    return {};
  }
  Result<ParseItem> finish() override {
    def_.annotation = merged_annotation();
    if (final_) def_.final = *final_;
    if (block_) def_.block = *block_;
    TypeDefinitionItem item{Box<ComplexTypeDef>(std::move(def_)), final_, block_};
    return ParseItem{std::move(item)};
  }

 private:
  // Base, method and attributes of xs:simpleContent or xs:complexContent move up to the type;
  // the content keeps only what is its own.
  template <typename Content>
  void take_derivation(Content& c) {
    if (c.base) {
      def_.base_ref = *c.base;
    } else {
      def_.base_ref = std::monostate{};
    }
    def_.derivation_method = c.derivation_method;
    // Plain assignment loses nothing: accepts_child refuses attributes after a content child, and
    // a content child after attributes, so the type's own lists are still empty here.
    def_.attribute_uses = std::move(c.attribute_uses);
    def_.attribute_group_refs = std::move(c.attribute_group_refs);
    def_.attribute_wildcard = std::move(c.attribute_wildcard);
    // A moved-from container has an unspecified value and a moved-from optional still counts as
    // set, so the fields are emptied by hand. Without the reset the content would seem to have an
    // attribute wildcard of its own.
    c.attribute_uses.clear();
    c.attribute_group_refs.clear();
    c.attribute_wildcard.reset();
  }

  // A model group written directly in xs:complexType: complex content restricting
  // xs:anyType, whose mixed is the type's own.
  void implicit_content(Particle particle) {
    ComplexContent c;
    c.derivation_method = DerivationMethod::Restriction;
    // The value is settled by now, because read() sets def_.mixed before the frame receives its
    // first child.
    c.mixed = def_.mixed;
    c.particle = std::move(particle);
    def_.content = std::move(c);
  }

  ComplexTypeDef def_;
  std::optional<DerivationSet> final_;
  std::optional<DerivationSet> block_;
  bool mixed_present_ = false;
  std::uint8_t state_ = 0;
};

// Builds the frame, then calls read(), whose error is returned in place of the frame. Args carries
// what the constructor needs beyond the input, such as the list flag of ListUnionFrame. Frame must
// offer read(); SimpleContentFrame has none, since it reads only an id in its constructor, and is
// made directly.
template <class Frame, class... Args>
Result<FramePtr> make_reading(const FrameInput& in, Args... args) {
  auto f = std::make_unique<Frame>(in, args...);
  CORVEL_CHECK(f->read(in));
  return FramePtr(std::move(f));
}

}  // namespace

Result<FramePtr> make_restriction_frame(const FrameInput& in) {
  return make_reading<RestrictionFrame>(in);
}
Result<FramePtr> make_extension_frame(const FrameInput& in) {
  return make_reading<ExtensionFrame>(in);
}
Result<FramePtr> make_complex_content_frame(const FrameInput& in) {
  return make_reading<ComplexContentFrame>(in);
}
Result<FramePtr> make_simple_content_frame(const FrameInput& in) {
  return FramePtr(std::make_unique<SimpleContentFrame>(in));
}
Result<FramePtr> make_list_frame(const FrameInput& in) {
  return make_reading<ListUnionFrame>(in, true);
}
Result<FramePtr> make_union_frame(const FrameInput& in) {
  return make_reading<ListUnionFrame>(in, false);
}
Result<FramePtr> make_simple_type_frame(const FrameInput& in) {
  return make_reading<SimpleTypeFrame>(in);
}
Result<FramePtr> make_complex_type_frame(const FrameInput& in) {
  return make_reading<ComplexTypeFrame>(in);
}

}  // namespace corvel::parser
