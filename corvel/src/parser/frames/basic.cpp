// The skip frame, the shared frame behaviour, the annotation family, facets, selector and
// field, the directives and the two wildcards.
#include "parser/frames/frames.hpp"

namespace corvel::parser {

// --- shared behaviour ------------------------------------------------------------------

bool SchemaFrame::accepts_child(std::string_view local) const { return local == "annotation"; }

// Walks the attributes in list order and stops at the first local name that the frame's
// accepts_attribute refuses, so one error is reported even when several names are wrong. An empty
// list passes.
Status SchemaFrame::check_attributes(const Attributes& attributes, const NameTable& names) const {
  for (const SchemaAttribute& a : attributes) {
    std::string_view local = names.view(a.local);
    if (!accepts_attribute(local)) {
      return base::Err(structural("Attribute '" + std::string(local) + "' is not allowed here",
                                  "s4s-att-not-allowed"));
    }
  }
  return {};
}

// Base handling for frames whose only useful child is an annotation: it is kept, and an item of
// another kind is dropped without an error. A frame that overrides this has to store annotation_
// itself.
Status SchemaFrame::add_child(ParseItem item) {
  if (auto* a = std::get_if<Annotation>(&item)) annotation_ = std::move(*a);
  return {};
}

std::optional<Annotation> SchemaFrame::merged_annotation() {
  // The stored annotation is moved out, so finish() can take it only once.
  if (foreign_.empty()) return std::move(annotation_);
  if (!annotation_) {
    Annotation made;
    made.source = position_;
    return made;
  }
  return std::move(annotation_);
}

// The texts "required" and "prohibited" are matched exactly, and any other text gives Optional.
// Only item.attribute has been moved from when use_text is read, so use_text still holds its
// value.
AttributeUse to_attribute_use(AttributeItem item) {
  AttributeUse use = std::move(item.attribute);
  use.use = item.use_text == "required"     ? AttributeUseKind::Required
            : item.use_text == "prohibited" ? AttributeUseKind::Prohibited
                                            : AttributeUseKind::Optional;
  return use;
}

// Wraps a model group in a particle that carries the group's own occurrence bounds. Bounds and
// source are read first because the last step moves the group away. With keep_position false the
// particle's source stays at its default, while the group inside still has its own.
Particle group_particle(ModelGroupItem group, bool keep_position) {
  Particle p;
  p.min_occurs = group.group.min_occurs;
  p.max_occurs = group.group.max_occurs;
  if (keep_position) p.source = group.group.source;
  p.term = std::move(group.group);
  return p;
}

namespace {

// --- skip ------------------------------------------------------------------------------

class SkipFrame final : public SchemaFrame {
 public:
  explicit SkipFrame(SourceRef position) : SchemaFrame(position) {}
  // Takes in whatever comes, since nothing below a skipped element is to be checked or kept;
  // add_child and set_foreign_attributes drop their argument.
  bool accepts_child(std::string_view) const override { return true; }
  bool accepts_attribute(std::string_view) const override { return true; }
  void child_started(std::string_view) override { ++depth_; }
  Status add_child(ParseItem) override { return {}; }
  Result<ParseItem> finish() override { return ParseItem{SkippedItem{}}; }
  void set_foreign_attributes(Attributes) override {}
  bool is_skipping() const override { return true; }
  bool has_annotation() const override { return false; }
  // Tells whether the end just seen closes the skipped element itself. A started child raises
  // depth_ and its end lowers it, so for a child with one grandchild the count goes 1, 2, then 1
  // and 0 with false returned, and the last end finds 0 and returns true. Testing for 0 before the
  // decrement also keeps the unsigned counter from wrapping.
  bool child_ended() override {
    if (depth_ == 0) return true;
    --depth_;
    return false;
  }

 private:
  std::uint32_t depth_ = 0;
};

// --- annotation family -----------------------------------------------------------------

class AnnotationFrame final : public SchemaFrame {
 public:
  explicit AnnotationFrame(const FrameInput& in) : SchemaFrame(in.position) {
    id_ = attribute_text(in.attributes, in.names, "id");
  }
  bool accepts_child(std::string_view local) const override {
    return local == "documentation" || local == "appinfo";
  }
  bool accepts_attribute(std::string_view local) const override { return local == "id"; }
  // Both kinds go into one list, so documentation and appinfo keep the order in which they were
  // written. Other items are dropped.
  Status add_child(ParseItem item) override {
    if (auto* d = std::get_if<DocumentationItem>(&item)) {
      annotation_.items.push_back(std::move(d->item));
    } else if (auto* a = std::get_if<AppInfoItem>(&item)) {
      annotation_.items.push_back(std::move(a->item));
    }
    return {};
  }
  bool has_annotation() const override { return false; }
  Result<ParseItem> finish() override {
    annotation_.id = std::move(id_);
    annotation_.source = position_;
    return ParseItem{std::move(annotation_)};
  }

 private:
  Annotation annotation_;
};

// One frame for both xs:documentation and xs:appinfo. The flag documentation_ decides the kind of
// the item, whether "lang" is read and accepted, and which item type finish() returns.
class DocumentationFrame final : public SchemaFrame {
 public:
  DocumentationFrame(const FrameInput& in, bool documentation)
      : SchemaFrame(in.position), documentation_(documentation) {
    item_.kind =
        documentation ? AnnotationItem::Kind::Documentation : AnnotationItem::Kind::AppInfo;
    item_.source = attribute_text(in.attributes, in.names, "source");
    if (documentation) item_.lang = attribute_text(in.attributes, in.names, "lang");
    item_.position = in.position;
  }
  bool accepts_child(std::string_view) const override { return true; }
  bool accepts_attribute(std::string_view local) const override {
    return local == "source" || (documentation_ && local == "lang");
  }
  Status add_child(ParseItem) override { return {}; }
  bool has_annotation() const override { return false; }
  bool accepts_text() const override { return true; }
  bool accepts_foreign_elements() const override { return true; }
  Result<ParseItem> finish() override {
    if (documentation_) return ParseItem{DocumentationItem{std::move(item_)}};
    return ParseItem{AppInfoItem{std::move(item_)}};
  }

 private:
  AnnotationItem item_;
  bool documentation_;
};

// --- facets ----------------------------------------------------------------------------

class FacetFrame final : public SchemaFrame {
 public:
  FacetFrame(const FrameInput& in, FacetElement kind) : SchemaFrame(in.position) {
    item_.kind = kind;
    item_.position = in.position;
  }
  // Needs the kind set by the constructor, since an assertion takes its text from "test" and the
  // other facets from "value". A missing attribute becomes an empty string and is no error here;
  // for the length and digit facets read_count refuses it later.
  Status read(const FrameInput& in) {
    bool assertion = item_.kind == FacetElement::Assertion;
    item_.value = attribute_text(in.attributes, in.names, assertion ? "test" : "value")
                      .value_or(std::string());
    auto fixed = parse_boolean_attribute(in.attributes, in.names, "fixed");
    if (!fixed) return base::Err(std::move(fixed).error());
    item_.fixed = fixed->value_or(false);
    id_ = attribute_text(in.attributes, in.names, "id");
    if (assertion) {
      item_.xpath_default_namespace =
          attribute_text(in.attributes, in.names, "xpathDefaultNamespace");
    }
    // An assertion's XPath and an enumeration value of type QName or NOTATION may hold prefixes.
    // These can be resolved only with the bindings in scope at this element, so the bindings are
    // kept with the item.
    if (assertion || item_.kind == FacetElement::Enumeration)
      item_.namespace_bindings = in.bindings;
    return {};
  }
  bool accepts_attribute(std::string_view local) const override {
    if (item_.kind == FacetElement::Assertion) {
      return one_of(local, {"id", "test", "xpathDefaultNamespace"});
    }
    return one_of(local, {"id", "value", "fixed"});
  }
  Result<ParseItem> finish() override {
    item_.annotation = merged_annotation();
    return ParseItem{std::move(item_)};
  }

 private:
  FacetItem item_;
};

// --- selector and field ----------------------------------------------------------------

class XPathFrame final : public SchemaFrame {
 public:
  XPathFrame(const FrameInput& in, bool selector) : SchemaFrame(in.position), selector_(selector) {
    path_.xpath = attribute_text(in.attributes, in.names, "xpath").value_or(std::string());
    // Prefixes in the path have the meaning they have at this element, so its bindings travel with
    // the path.
    path_.namespace_bindings = in.bindings;
    path_.source = in.position;
    id_ = attribute_text(in.attributes, in.names, "id");
  }
  bool accepts_attribute(std::string_view local) const override {
    return local == "id" || local == "xpath";
  }
  Result<ParseItem> finish() override {
    if (selector_) return ParseItem{SelectorItem{std::move(path_)}};
    return ParseItem{FieldItem{std::move(path_)}};
  }

 private:
  IdentityXPath path_;
  bool selector_;
};

// --- directives ------------------------------------------------------------------------

class DirectiveFrame final : public SchemaFrame {
 public:
  DirectiveFrame(const FrameInput& in, DirectiveKind kind) : SchemaFrame(in.position) {
    item_.kind = kind;
    if (kind == DirectiveKind::Import) {
      item_.namespace_text = attribute_text(in.attributes, in.names, "namespace");
    }
    item_.schema_location = attribute_text(in.attributes, in.names, "schemaLocation");
    id_ = attribute_text(in.attributes, in.names, "id");
    item_.position = in.position;
  }
  bool accepts_child(std::string_view local) const override {
    if (item_.kind != DirectiveKind::Redefine) return local == "annotation";
    return one_of(local, {"annotation", "simpleType", "complexType", "group", "attributeGroup"});
  }
  bool accepts_attribute(std::string_view local) const override {
    return local == "id" || local == "schemaLocation" ||
           (item_.kind == DirectiveKind::Import && local == "namespace");
  }
  bool is_top_level_container() const override { return item_.kind == DirectiveKind::Redefine; }
  // xs:redefine may hold several annotations between its components, so it reports none even when
  // one is stored; the other directives report theirs.
  bool has_annotation() const override {
    return item_.kind != DirectiveKind::Redefine && annotation_.has_value();
  }
  // Components reach this method only for xs:redefine, the one directive whose accepts_child lets
  // them in. A type brings along its final and block, which a group does not have. Variant index 0
  // is the simple type or the model group, index 1 the complex type or the attribute group.
  Status add_child(ParseItem item) override {
    if (auto* t = std::get_if<TypeDefinitionItem>(&item)) {
      RedefinedComponent c;
      if (t->is_simple()) {
        c.record = std::move(std::get<0>(t->definition));
      } else {
        c.record = std::move(std::get<1>(t->definition));
      }
      c.final = t->final;
      c.block = t->block;
      item_.redefined.push_back(std::move(c));
    } else if (auto* g = std::get_if<GroupItem>(&item)) {
      RedefinedComponent c;
      if (g->is_model_group()) {
        c.record = Box<ModelGroupItem>(std::move(std::get<0>(g->group)));
      } else {
        c.record = Box<AttributeGroupDef>(std::move(std::get<1>(g->group)));
      }
      item_.redefined.push_back(std::move(c));
    } else if (auto* a = std::get_if<Annotation>(&item)) {
      annotation_ = std::move(*a);
    }
    return {};
  }
  Result<ParseItem> finish() override {
    // The check waits for finish() because the constructor has no way to return an error.
    // xs:import may leave schemaLocation out, so it passes with the location unset.
    if (!item_.schema_location) {
      if (item_.kind == DirectiveKind::Include) {
        return base::Err(
            structural("xs:include requires 'schemaLocation' attribute", "src-include"));
      }
      if (item_.kind == DirectiveKind::Redefine) {
        return base::Err(
            structural("xs:redefine requires 'schemaLocation' attribute", "src-redefine"));
      }
    }
    item_.id = std::move(id_);
    item_.annotation = merged_annotation();
    return ParseItem{std::move(item_)};
  }

 private:
  DirectiveItem item_;
};

// --- wildcards -------------------------------------------------------------------------

class WildcardFrame final : public SchemaFrame {
 public:
  WildcardFrame(const FrameInput& in, bool element) : SchemaFrame(in.position), element_(element) {
    wildcard_.source = in.position;
    wildcard_.target_namespace = in.target_namespace;
  }
  // Runs right after construction and returns the first error met. The occurrence attributes are
  // read for the element wildcard only, as xs:anyAttribute has none.
  Status read(const FrameInput& in) {
    const SchemaAttribute* ns = find_attribute(in.attributes, in.names, "namespace");
    auto constraint = parse_namespace_constraint(
        ns ? std::optional<std::string_view>(ns->value) : std::nullopt, in.names);
    if (!constraint) return base::Err(std::move(constraint).error());
    wildcard_.namespace_constraint = std::move(*constraint);
    auto pc = parse_process_contents(in.attributes, in.names);
    if (!pc) return base::Err(std::move(pc).error());
    wildcard_.process_contents = *pc;
    if (element_) {
      auto min = read_min_occurs(in.attributes, in.names);
      if (!min) return base::Err(std::move(min).error());
      min_ = *min;
      auto max = parse_max_occurs(in.attributes, in.names);
      if (!max) return base::Err(std::move(max).error());
      max_ = *max;
    }
    wildcard_.id = attribute_text(in.attributes, in.names, "id");
    return {};
  }
  bool accepts_attribute(std::string_view local) const override {
    if (one_of(local, {"id", "namespace", "notNamespace", "notQName", "processContents"})) {
      return true;
    }
    return element_ && (local == "minOccurs" || local == "maxOccurs");
  }
  // The result type tells the two wildcards apart for the parent: xs:any becomes a Particle with
  // its bounds, xs:anyAttribute a bare WildcardDecl, which the type frames store as the attribute
  // wildcard. The annotation must be set before wildcard_ is moved into either.
  Result<ParseItem> finish() override {
    wildcard_.annotation = merged_annotation();
    if (!element_) return ParseItem{std::move(wildcard_)};
    Particle p;
    p.source = position_;
    p.min_occurs = min_;
    p.max_occurs = max_;
    p.term = std::move(wildcard_);
    return ParseItem{std::move(p)};
  }

 private:
  WildcardDecl wildcard_;
  bool element_;
  std::uint32_t min_ = 1;
  MaxOccurs max_;
};

}  // namespace

FramePtr make_skip_frame(SourceRef position) { return std::make_unique<SkipFrame>(position); }

Result<FramePtr> make_annotation_frame(const FrameInput& in) {
  return FramePtr(std::make_unique<AnnotationFrame>(in));
}
Result<FramePtr> make_documentation_frame(const FrameInput& in, bool documentation) {
  return FramePtr(std::make_unique<DocumentationFrame>(in, documentation));
}
Result<FramePtr> make_facet_frame(const FrameInput& in, FacetElement kind) {
  // The attributes are read in a second step because read() can fail and a constructor cannot
  // return a Status; the frame is handed out only once read() has succeeded.
  auto f = std::make_unique<FacetFrame>(in, kind);
  CORVEL_CHECK(f->read(in));
  return FramePtr(std::move(f));
}
Result<FramePtr> make_xpath_frame(const FrameInput& in, bool selector) {
  return FramePtr(std::make_unique<XPathFrame>(in, selector));
}
Result<FramePtr> make_directive_frame(const FrameInput& in, DirectiveKind kind) {
  return FramePtr(std::make_unique<DirectiveFrame>(in, kind));
}
Result<FramePtr> make_wildcard_frame(const FrameInput& in, bool element_wildcard) {
  auto f = std::make_unique<WildcardFrame>(in, element_wildcard);
  CORVEL_CHECK(f->read(in));
  return FramePtr(std::move(f));
}

}  // namespace corvel::parser
