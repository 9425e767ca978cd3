// Model groups, named groups and attribute groups, notations, identity constraints, element
// and attribute declarations.
#include "corvel/parser/schema_parser.hpp"
#include "parser/frames/frames.hpp"

namespace corvel::parser {
namespace {

// --- xs:sequence, xs:choice, xs:all ----------------------------------------------------

class ModelGroupFrame final : public SchemaFrame {
 public:
  // The compositor is stored at construction because accepts_child chooses its list of permitted
  // children by it.
  ModelGroupFrame(const FrameInput& in, Compositor compositor) : SchemaFrame(in.position) {
    group_.compositor = compositor;
    group_.source = in.position;
  }
  // Copies the occurrence bounds and id into group_, stopping at the first bound that fails to
  // parse. The factory runs this before handing the frame out, so no child reaches a frame with
  // unread bounds.
  Status read(const FrameInput& in) {
    auto min = read_min_occurs(in.attributes, in.names);
    if (!min) return base::Err(std::move(min).error());
    group_.min_occurs = *min;
    auto max = parse_max_occurs(in.attributes, in.names);
    if (!max) return base::Err(std::move(max).error());
    group_.max_occurs = *max;
    group_.id = attribute_text(in.attributes, in.names, "id");
    return {};
  }
  bool accepts_attribute(std::string_view local) const override {
    return one_of(local, {"id", "minOccurs", "maxOccurs"});
  }
  // An annotation is accepted until other content starts. Inside an all group, nested choice and
  // sequence are refused: with Compositor::All, "choice" gives false, while inside a sequence it
  // gives true.
  bool accepts_child(std::string_view local) const override {
    if (local == "annotation") return !content_started_;
    if (group_.compositor == Compositor::All) return one_of(local, {"element", "group", "any"});
    return one_of(local, {"element", "group", "choice", "sequence", "any"});
  }
  void child_started(std::string_view local) override {
    if (local != "annotation") content_started_ = true;
  }
  // Turns what a finished child frame produced into an entry of group_.particles, in order of
  // arrival. The item's alternative decides the branch, so a new kind of child needs its own
  // branch here, or it is silently dropped.
  Status add_child(ParseItem item) override {
    if (auto* e = std::get_if<ElementItem>(&item)) {
      // Occurrence bounds belong to the particle, not to the element, so they are copied out of
      // the ElementItem. The source is read before the element is moved into the term, as the
      // moved-from element must not be relied on.
      Particle p;
      p.min_occurs = e->min_occurs;
      p.max_occurs = e->max_occurs;
      p.source = e->element.source;
      p.term = std::move(e->element);
      group_.particles.push_back(std::move(p));
    } else if (auto* g = std::get_if<GroupItem>(&item)) {
      // GroupItem carries either a model group or an attribute group, and std::get<0> would throw
      // on the latter, hence the test first.
      if (g->is_model_group()) {
        group_.particles.push_back(group_particle(std::move(std::get<0>(g->group)), true));
      }
    } else if (auto* p = std::get_if<Particle>(&item)) {
      // A nested sequence or choice has already been wrapped as a Particle by its own
      // ModelGroupFrame::finish, so it goes in unchanged.
      group_.particles.push_back(std::move(*p));
    } else if (auto* a = std::get_if<Annotation>(&item)) {
      annotation_ = std::move(*a);
    }
    return {};
  }
  // Wraps the group in a Particle, which is the form a parent ModelGroupFrame or GroupFrame
  // expects. The bounds are copied out before group_ is moved away, which leaves the frame spent,
  // so finish can run once.
  Result<ParseItem> finish() override {
    group_.annotation = merged_annotation();
    Particle p;
    p.min_occurs = group_.min_occurs;
    p.max_occurs = group_.max_occurs;
    p.source = position_;
    p.term = std::move(group_);
    return ParseItem{std::move(p)};
  }

 private:
  ModelGroupTerm group_;
  bool content_started_ = false;
};

// --- xs:group --------------------------------------------------------------------------

class GroupFrame final : public SchemaFrame {
 public:
  explicit GroupFrame(const FrameInput& in) : SchemaFrame(in.position) {
    item_.group.source = in.position;
  }
  // Serves both the definition (name) and the reference (ref) form. Which of the two was filled in
  // later steers accepts_child, add_child and finish, so these fields must be set before any child
  // is offered.
  Status read(const FrameInput& in) {
    item_.name = attribute_name_id(in.attributes, in.names, "name");
    if (const SchemaAttribute* ref = find_attribute(in.attributes, in.names, "ref")) {
      auto q = resolve_qname_attribute(ref->value, in.names, in.bindings);
      if (!q) return base::Err(std::move(q).error());
      item_.group.ref = *q;
    }
    auto min = read_min_occurs(in.attributes, in.names);
    if (!min) return base::Err(std::move(min).error());
    item_.group.min_occurs = *min;
    auto max = parse_max_occurs(in.attributes, in.names);
    if (!max) return base::Err(std::move(max).error());
    item_.group.max_occurs = *max;
    item_.group.id = attribute_text(in.attributes, in.names, "id");
    return {};
  }
  bool accepts_attribute(std::string_view local) const override {
    return one_of(local, {"id", "ref", "name", "minOccurs", "maxOccurs"});
  }
  bool accepts_child(std::string_view local) const override {
    if (local == "annotation") return !content_started_;
    // A reference takes no compositor, and a definition takes one. The compositor field is filled
    // by add_child, so a second sequence, choice or all is refused once the first has been
    // delivered.
    if (item_.group.ref || item_.group.compositor) return false;
    return one_of(local, {"sequence", "choice", "all"});
  }
  void child_started(std::string_view local) override {
    if (local != "annotation") content_started_ = true;
  }
  Status add_child(ParseItem item) override {
    if (auto* a = std::get_if<Annotation>(&item)) {
      annotation_ = std::move(*a);
      return {};
    }
    // The compositor child arrives as a Particle whose term is a ModelGroupTerm, built by
    // ModelGroupFrame::finish. Items of another shape are ignored without an error.
    auto* p = std::get_if<Particle>(&item);
    if (!p) return {};
    auto* term = std::get_if<ModelGroupTerm>(&p->term);
    if (!term) return {};
    // Repeats the limit of one compositor that accepts_child applies, so that a second one can't
    // overwrite the particles already stored.
    if (item_.group.compositor) {
      return base::Err(structural(
          "Group definition must have exactly one compositor child (sequence, choice, or all)",
          "src-group"));
    }
    // A named definition has its compositor occur exactly once; repetition is expressed where the
    // group is referenced. For example, a sequence with minOccurs="0" gives 0 and 1 and fails,
    // while an explicit minOccurs="1" passes, since values are compared and not the presence of
    // the attributes.
    if (item_.name && !(p->min_occurs == 1 && p->max_occurs == MaxOccurs::of(1))) {
      return base::Err(structural(
          "Compositor in top-level group definition cannot have minOccurs/maxOccurs", "src-group"));
    }
    // The compositor and its particles are lifted straight into the group and the wrapping
    // particle is dropped, so the bounds kept in the item are those of the group element itself.
    item_.group.compositor = term->compositor;
    item_.group.particles = std::move(term->particles);
    return {};
  }
  Result<ParseItem> finish() override {
    // This can be judged only once all children have been seen. A reference is exempt because it
    // has no compositor of its own.
    if (item_.name && !item_.group.ref && !item_.group.compositor) {
      return base::Err(
          structural("Named group definition must contain a compositor (sequence, choice, or all)",
                     "src-group"));
    }
    item_.group.annotation = merged_annotation();
    // The GroupItem is built inside the result and the model group is emplaced by type, which
    // selects the alternative that is_model_group and std::get<0> look for in
    // ModelGroupFrame::add_child.
    ParseItem out{std::in_place_type<GroupItem>};
    std::get<GroupItem>(out).group.emplace<ModelGroupItem>(std::move(item_));
    return out;
  }

 private:
  ModelGroupItem item_;
  bool content_started_ = false;
};

// --- xs:attributeGroup -----------------------------------------------------------------

class AttributeGroupFrame final : public SchemaFrame {
 public:
  explicit AttributeGroupFrame(const FrameInput& in) : SchemaFrame(in.position) {
    group_.source = in.position;
  }
  // Reads name and ref without judging their combination. A ref that doesn't resolve to a
  // qualified name ends the read with that error.
  Status read(const FrameInput& in) {
    group_.name = attribute_name_id(in.attributes, in.names, "name");
    if (const SchemaAttribute* ref = find_attribute(in.attributes, in.names, "ref")) {
      auto q = resolve_qname_attribute(ref->value, in.names, in.bindings);
      if (!q) return base::Err(std::move(q).error());
      group_.ref = *q;
    }
    group_.id = attribute_text(in.attributes, in.names, "id");
    return {};
  }
  bool accepts_attribute(std::string_view local) const override {
    return one_of(local, {"id", "ref", "name"});
  }
  bool accepts_child(std::string_view local) const override {
    if (local == "annotation") return !content_started_;
    // With a ref set, nothing but a leading annotation is accepted, because the content comes from
    // the group referred to.
    return !group_.ref && one_of(local, {"attribute", "attributeGroup", "anyAttribute"});
  }
  void child_started(std::string_view local) override {
    if (local != "annotation") content_started_ = true;
  }
  // Sorts children into separate lists for attribute uses and group references, so the relative
  // order of an attribute and a nested group is not kept, though the order within each list is.
  Status add_child(ParseItem item) override {
    if (auto* a = std::get_if<AttributeItem>(&item)) {
      group_.attribute_uses.push_back(to_attribute_use(std::move(*a)));
    } else if (auto* g = std::get_if<GroupItem>(&item)) {
      if (!g->is_model_group()) {
        // Index 1 is the attribute group alternative, reached after is_model_group has ruled out
        // index 0. From a nested group just the reference is recorded; its target is not looked up
        // here.
        auto& nested = std::get<1>(g->group);
        if (nested.ref) group_.attribute_group_refs.push_back(*nested.ref);
      }
    } else if (auto* an = std::get_if<Annotation>(&item)) {
      annotation_ = std::move(*an);
    } else if (auto* w = std::get_if<WildcardDecl>(&item)) {
      group_.attribute_wildcard = std::move(*w);
    }
    return {};
  }
  Result<ParseItem> finish() override {
    group_.annotation = merged_annotation();
    return ParseItem{GroupItem{std::move(group_)}};
  }

 private:
  AttributeGroupDef group_;
  bool content_started_ = false;
};

// --- xs:notation -----------------------------------------------------------------------

class NotationFrame final : public SchemaFrame {
 public:
  // Everything is read in the constructor because none of these lookups reports an error. That is
  // why this frame has no read step and its factory has no check.
  explicit NotationFrame(const FrameInput& in) : SchemaFrame(in.position) {
    decl_.name = attribute_name_id(in.attributes, in.names, "name");
    decl_.public_id = attribute_text(in.attributes, in.names, "public");
    decl_.system_id = attribute_text(in.attributes, in.names, "system");
    decl_.id = attribute_text(in.attributes, in.names, "id");
    decl_.source = in.position;
  }
  bool accepts_attribute(std::string_view local) const override {
    return one_of(local, {"id", "public", "system", "name"});
  }
  Result<ParseItem> finish() override {
    decl_.annotation = merged_annotation();
    return ParseItem{std::move(decl_)};
  }

 private:
  NotationDecl decl_;
};

// --- xs:key, xs:keyref, xs:unique ------------------------------------------------------

class IdentityFrame final : public SchemaFrame {
 public:
  IdentityFrame(const FrameInput& in, IdentityConstraintKind kind)
      : SchemaFrame(in.position), kind_(kind) {}
  Status read(const FrameInput& in) {
    // The name is kept both as text and as an id. finish needs the text to tell a missing name
    // from an unusable one and to quote it in the message.
    name_text_ = attribute_text(in.attributes, in.names, "name");
    name_ = attribute_name_id(in.attributes, in.names, "name");
    if (const SchemaAttribute* ref = find_attribute(in.attributes, in.names, "ref")) {
      auto q = resolve_qname_attribute(ref->value, in.names, in.bindings);
      if (!q) return base::Err(std::move(q).error());
      ref_ = *q;
    }
    // For key and unique, refer_ stays empty whatever the attributes contain; accepts_attribute
    // refuses the attribute for those kinds.
    if (kind_ == IdentityConstraintKind::Keyref) {
      if (const SchemaAttribute* refer = find_attribute(in.attributes, in.names, "refer")) {
        auto q = resolve_qname_attribute(refer->value, in.names, in.bindings);
        if (!q) return base::Err(std::move(q).error());
        refer_ = *q;
      }
    }
    id_ = attribute_text(in.attributes, in.names, "id");
    return {};
  }
  // The answer for "refer" depends on ref_, so it is meaningful only after read has run. The
  // factory guarantees that by reading before it returns the frame.
  bool accepts_attribute(std::string_view local) const override {
    if (one_of(local, {"id", "name", "ref"})) return true;
    return local == "refer" && kind_ == IdentityConstraintKind::Keyref && !ref_;
  }
  // Enforces the order annotation, selector, then fields, using the stored results as state
  // instead of a counter. A field is accepted once a selector has been delivered through
  // add_child, and a second selector is refused because selector_ is then set. With a ref, a
  // single annotation is all that may appear.
  bool accepts_child(std::string_view local) const override {
    if (ref_) return local == "annotation" && !annotation_;
    if (local == "annotation") return !selector_ && fields_.empty() && !annotation_;
    if (local == "selector") return !selector_ && fields_.empty();
    if (local == "field") return selector_.has_value();
    return false;
  }
  Status add_child(ParseItem item) override {
    if (auto* a = std::get_if<Annotation>(&item)) {
      annotation_ = std::move(*a);
    } else if (auto* s = std::get_if<SelectorItem>(&item)) {
      selector_ = std::move(s->path);
    } else if (auto* f = std::get_if<FieldItem>(&item)) {
      fields_.push_back(std::move(f->path));
    }
    return {};
  }
  Result<ParseItem> finish() override {
    std::optional<Annotation> annotation = merged_annotation();
    // A reference yields a different item type from a definition and returns before the checks for
    // name, selector and fields, none of which apply to it.
    if (ref_) {
      if (name_text_) {
        return base::Err(structural("Identity constraint with 'ref' must not have 'name'",
                                    "src-identity-constraint.1"));
      }
      return ParseItem{IdentityConstraintRef{kind_, *ref_, position_}};
    }
    const char* code = "src-identity-constraint";
    // Dereferences name_text_, so it may be called only where the name attribute is known to be
    // present. Both uses below come after that has been settled.
    auto bad_name = [&] {
      return base::Err(structural(
          "Identity constraint 'name' attribute value '" + *name_text_ + "' is not a valid NCName",
          code));
    };
    // An empty name_ has two causes: with no text the attribute is missing, and with text its
    // value is what gets reported.
    if (!name_) {
      if (!name_text_) {
        return base::Err(structural("Identity constraint requires 'name' attribute", code));
      }
      return bad_name();
    }
    // Having an id does not prove the name is well formed. A value such as "a:b" contains a colon,
    // so it is no NCName and is rejected here.
    if (!is_ncname(*name_text_)) return bad_name();
    if (!selector_) return base::Err(structural("Identity constraint requires a selector", code));
    if (fields_.empty()) {
      return base::Err(structural("Identity constraint requires at least one field", code));
    }
    // From here on name, selector and at least one field are known to exist, which makes the
    // dereferences below valid. The selector, fields and id are moved out, leaving the frame
    // spent.
    IdentityConstraintDef def;
    def.kind = kind_;
    def.name = *name_;
    def.selector = std::move(*selector_);
    def.fields = std::move(fields_);
    def.refer = refer_;
    def.annotation = std::move(annotation);
    def.source = position_;
    def.id = std::move(id_);
    return ParseItem{std::move(def)};
  }

 private:
  IdentityConstraintKind kind_;
  std::optional<std::string> name_text_;
  std::optional<NameId> name_;
  std::optional<QName> ref_;
  std::optional<QName> refer_;
  std::optional<IdentityXPath> selector_;
  std::vector<IdentityXPath> fields_;
};

// --- xs:element ------------------------------------------------------------------------

class ElementFrame final : public SchemaFrame {
 public:
  explicit ElementFrame(const FrameInput& in) : SchemaFrame(in.position) {
    item_.element.source = in.position;
  }
  // Fills the element in attribute order and returns at the first value that fails, so later
  // fields may still hold their defaults on an error. The factory then discards the frame, and the
  // partial element is never seen.
  Status read(const FrameInput& in) {
    LocalElement& e = item_.element;
    const Attributes& at = in.attributes;
    e.name = attribute_name_id(at, in.names, "name");
    if (const SchemaAttribute* ref = find_attribute(at, in.names, "ref")) {
      auto q = resolve_qname_attribute(ref->value, in.names, in.bindings);
      if (!q) return base::Err(std::move(q).error());
      e.ref = *q;
    }
    if (const SchemaAttribute* tns = find_attribute(at, in.names, "targetNamespace")) {
      e.target_namespace = intern(in.names, tns->value);
    }
    if (const SchemaAttribute* type = find_attribute(at, in.names, "type")) {
      auto q = resolve_qname_attribute(type->value, in.names, in.bindings);
      if (!q) return base::Err(std::move(q).error());
      e.type_ref = *q;
    }
    if (const SchemaAttribute* sg = find_attribute(at, in.names, "substitutionGroup")) {
      auto list = resolve_qname_list(sg->value, in.names, in.bindings);
      if (!list) return base::Err(std::move(list).error());
      e.substitution_group_refs = std::move(*list);
    }
    e.default_value = attribute_text(at, in.names, "default");
    e.fixed_value = attribute_text(at, in.names, "fixed");
    auto nillable = parse_boolean_attribute(at, in.names, "nillable");
    if (!nillable) return base::Err(std::move(nillable).error());
    // The parsed value has two layers: the outer one reports a malformed boolean, the inner one
    // tells whether the attribute was there. An absent attribute counts as false, and the same
    // holds for abstract below.
    e.nillable = nillable->value_or(false);
    auto abstract = parse_boolean_attribute(at, in.names, "abstract");
    if (!abstract) return base::Err(std::move(abstract).error());
    e.abstract = abstract->value_or(false);
    auto min = read_min_occurs(at, in.names);
    if (!min) return base::Err(std::move(min).error());
    item_.min_occurs = *min;
    auto max = parse_max_occurs(at, in.names);
    if (!max) return base::Err(std::move(max).error());
    item_.max_occurs = *max;
    // A missing block is passed on as an empty optional rather than an empty string, which leaves
    // the parser able to tell the two apart.
    auto block = parse_derivation_set(text_of(at, in.names, "block"));
    if (!block) return base::Err(std::move(block).error());
    e.block = *block;
    auto final = parse_derivation_set(text_of(at, in.names, "final"));
    if (!final) return base::Err(std::move(final).error());
    e.final = *final;
    e.form = attribute_text(at, in.names, "form");
    e.id = attribute_text(at, in.names, "id");
    return {};
  }
  // The returned view points into the attribute's own value, so it must not outlive the attribute
  // list. Both callers use it up within the same statement.
  static std::optional<std::string_view> text_of(const Attributes& at, const NameTable& names,
                                                 std::string_view local) {
    const SchemaAttribute* a = find_attribute(at, names, local);
    return a ? std::optional<std::string_view>(a->value) : std::nullopt;
  }
  bool accepts_attribute(std::string_view local) const override {
    return one_of(local, {"id", "ref", "name", "type", "form", "fixed", "block", "final", "default",
                          "nillable", "abstract", "minOccurs", "maxOccurs", "targetNamespace",
                          "substitutionGroup"});
  }
  // state_ is 0 before any child, 1 after an annotation and 2 after anything else. So annotation,
  // complexType, key goes 0, 1, 2, 2 and is accepted, while a type after a key is refused. An
  // element with a ref takes one annotation and nothing more.
  bool accepts_child(std::string_view local) const override {
    if (item_.element.ref) return local == "annotation" && state_ == 0;
    bool constraint = one_of(local, {"key", "keyref", "unique"});
    switch (state_) {
      case 0:
        return constraint || one_of(local, {"annotation", "simpleType", "complexType"});
      case 1:
        return constraint || local == "simpleType" || local == "complexType";
      default:
        return constraint;
    }
  }
  // Must run after accepts_child has been asked about the same child; otherwise an annotation
  // would move the state to 1 and then be refused.
  void child_started(std::string_view local) override { state_ = local == "annotation" ? 1 : 2; }
  Status add_child(ParseItem item) override {
    LocalElement& e = item_.element;
    if (auto* t = std::get_if<TypeDefinitionItem>(&item)) {
      // The flag is needed because the inline type goes into the same type_ref as the type
      // attribute and overwrites it. Afterwards type_ref alone can't show that both were given.
      inline_type_ = true;
      if (t->is_simple()) {
        e.type_ref = std::move(std::get<0>(t->definition));
      } else {
        e.type_ref = std::move(std::get<1>(t->definition));
      }
    } else if (auto* a = std::get_if<Annotation>(&item)) {
      annotation_ = std::move(*a);
    } else if (auto* c = std::get_if<IdentityConstraintDef>(&item)) {
      e.identity_constraints.push_back(std::move(*c));
    } else if (auto* r = std::get_if<IdentityConstraintRef>(&item)) {
      e.identity_constraint_refs.push_back(std::move(*r));
    }
    return {};
  }
  Result<ParseItem> finish() override {
    // Checked at the end, when both flags are final: one is set by the factory and the other by
    // add_child.
    if (inline_type_ && has_type_attribute()) {
      return base::Err(structural(
          "Element cannot have both 'type' attribute and inline type definition", "src-element"));
    }
    item_.element.annotation = merged_annotation();
    return ParseItem{std::move(item_)};
  }
  // Called by make_element_frame after read. Without that call the clash between a type attribute
  // and an inline type would go unnoticed.
  void note_type_attribute(bool present) { type_attribute_ = present; }

 private:
  bool has_type_attribute() const { return type_attribute_; }
  ElementItem item_;
  std::uint8_t state_ = 0;
  bool inline_type_ = false;
  bool type_attribute_ = false;
};

// --- xs:attribute ----------------------------------------------------------------------

class AttributeFrame final : public SchemaFrame {
 public:
  explicit AttributeFrame(const FrameInput& in) : SchemaFrame(in.position) {
    item_.attribute.source = in.position;
  }
  // Works like the element's read, but it records the presence of a type attribute itself, so the
  // factory has no extra step.
  Status read(const FrameInput& in) {
    AttributeUse& a = item_.attribute;
    const Attributes& at = in.attributes;
    a.name = attribute_name_id(at, in.names, "name");
    if (const SchemaAttribute* ref = find_attribute(at, in.names, "ref")) {
      auto q = resolve_qname_attribute(ref->value, in.names, in.bindings);
      if (!q) return base::Err(std::move(q).error());
      a.ref = *q;
    }
    if (const SchemaAttribute* tns = find_attribute(at, in.names, "targetNamespace")) {
      a.target_namespace = intern(in.names, tns->value);
    }
    if (const SchemaAttribute* type = find_attribute(at, in.names, "type")) {
      auto q = resolve_qname_attribute(type->value, in.names, in.bindings);
      if (!q) return base::Err(std::move(q).error());
      a.type_ref = *q;
      // Remembered separately because an inline simpleType later replaces type_ref.
      type_attribute_ = true;
    }
    a.default_value = attribute_text(at, in.names, "default");
    a.fixed_value = attribute_text(at, in.names, "fixed");
    if (const SchemaAttribute* use = find_attribute(at, in.names, "use")) {
      // The comparison is exact, so "Required" is an error. An absent use leaves use_text
      // untouched.
      if (!one_of(use->value, {"optional", "prohibited", "required"})) {
        return base::Err(invalid_value("use", "Invalid use value: '" + use->value + "'"));
      }
      item_.use_text = use->value;
    }
    // Run purely for its check: a bad form stops the read here, and the line below stores the
    // attribute's text rather than the parsed value.
    CORVEL_CHECK(parse_form(at, in.names, "form"));
    a.form = attribute_text(at, in.names, "form");
    auto inheritable = parse_boolean_attribute(at, in.names, "inheritable");
    if (!inheritable) return base::Err(std::move(inheritable).error());
    // Stored with its absence intact, unlike nillable on elements, so a missing attribute stays
    // distinct from an explicit false.
    a.inheritable = *inheritable;
    a.id = attribute_text(at, in.names, "id");
    return {};
  }
  bool accepts_attribute(std::string_view local) const override {
    return one_of(local, {"id", "ref", "use", "name", "type", "form", "fixed", "default",
                          "inheritable", "targetNamespace"});
  }
  // inline_type_ is set when the simpleType is delivered, which limits an attribute to one. An
  // annotation has to come before it.
  bool accepts_child(std::string_view local) const override {
    if (local == "annotation") return !content_started_;
    return local == "simpleType" && !inline_type_;
  }
  void child_started(std::string_view local) override {
    if (local != "annotation") content_started_ = true;
  }
  Status add_child(ParseItem item) override {
    if (auto* t = std::get_if<TypeDefinitionItem>(&item)) {
      if (t->is_simple()) {
        item_.attribute.type_ref = std::move(std::get<0>(t->definition));
        inline_type_ = true;
      }
    } else if (auto* a = std::get_if<Annotation>(&item)) {
      annotation_ = std::move(*a);
    }
    return {};
  }
  Result<ParseItem> finish() override {
    // An inline type is ruled out by a ref as well as by a type attribute. Both tests wait until
    // finish because accepts_child lets the simpleType in regardless, which gives these specific
    // messages.
    if (item_.attribute.ref && inline_type_) {
      return base::Err(
          structural("Attribute reference cannot have inline simpleType", "src-attribute"));
    }
    if (type_attribute_ && inline_type_) {
      return base::Err(structural(
          "Attribute cannot have both 'type' attribute and inline simpleType", "src-attribute"));
    }
    item_.attribute.annotation = merged_annotation();
    return ParseItem{std::move(item_)};
  }

 private:
  AttributeItem item_;
  bool content_started_ = false;
  bool inline_type_ = false;
  bool type_attribute_ = false;
};

}  // namespace

// The pattern shared by most factories here: build the concrete frame, read its attributes, then
// convert to FramePtr. The read has to come before the conversion, as it belongs to the concrete
// class. If it fails, the unique_ptr frees the frame and the caller gets the error.
Result<FramePtr> make_model_group_frame(const FrameInput& in, Compositor compositor) {
  auto f = std::make_unique<ModelGroupFrame>(in, compositor);
  CORVEL_CHECK(f->read(in));
  return FramePtr(std::move(f));
}
Result<FramePtr> make_group_frame(const FrameInput& in) {
  auto f = std::make_unique<GroupFrame>(in);
  CORVEL_CHECK(f->read(in));
  return FramePtr(std::move(f));
}
Result<FramePtr> make_attribute_group_frame(const FrameInput& in) {
  auto f = std::make_unique<AttributeGroupFrame>(in);
  CORVEL_CHECK(f->read(in));
  return FramePtr(std::move(f));
}
Result<FramePtr> make_notation_frame(const FrameInput& in) {
  return FramePtr(std::make_unique<NotationFrame>(in));
}
Result<FramePtr> make_identity_frame(const FrameInput& in, IdentityConstraintKind kind) {
  auto f = std::make_unique<IdentityFrame>(in, kind);
  CORVEL_CHECK(f->read(in));
  return FramePtr(std::move(f));
}
Result<FramePtr> make_element_frame(const FrameInput& in) {
  auto f = std::make_unique<ElementFrame>(in);
  CORVEL_CHECK(f->read(in));
  // Has to happen while f still has its concrete type, and before any child is parsed, since
  // finish relies on the flag.
  f->note_type_attribute(find_attribute(in.attributes, in.names, "type") != nullptr);
  return FramePtr(std::move(f));
}
Result<FramePtr> make_attribute_frame(const FrameInput& in) {
  auto f = std::make_unique<AttributeFrame>(in);
  CORVEL_CHECK(f->read(in));
  return FramePtr(std::move(f));
}

}  // namespace corvel::parser
