// The xs:schema frame and the frame factory.
#include "parser/frames/frames.hpp"

namespace corvel::parser {
namespace {

// Frame for the xs:schema element. read() takes the attributes into item_, child_started() and
// add_child() follow the children, and finish() hands the collected item over.
class SchemaRootFrame final : public SchemaFrame {
 public:
  explicit SchemaRootFrame(const FrameInput& in) : SchemaFrame(in.position) {
    item_.position = in.position;
  }
  // Separate from the constructor because it can fail: the first bad attribute value ends the read
  // with its error, leaving item_ partly filled.
  Status read(const FrameInput& in) {
    const Attributes& at = in.attributes;
    if (const SchemaAttribute* tns = find_attribute(at, in.names, "targetNamespace")) {
      item_.target_namespace = intern(in.names, tns->value);
    }
    // parse_form only validates here; its parsed value is dropped and the item keeps the
    // attribute's text. The check has to come first so that a rejected form never reaches item_.
    CORVEL_CHECK(parse_form(at, in.names, "elementFormDefault"));
    item_.element_form_default = attribute_text(at, in.names, "elementFormDefault");
    CORVEL_CHECK(parse_form(at, in.names, "attributeFormDefault"));
    item_.attribute_form_default = attribute_text(at, in.names, "attributeFormDefault");
    // Shared by blockDefault and finalDefault. An absent attribute goes to the parser as nullopt,
    // and a successful parse that yields no set becomes an empty DerivationSet, so the item always
    // stores a concrete set.
    auto set_of = [&](std::string_view name) -> Result<DerivationSet> {
      const SchemaAttribute* a = find_attribute(at, in.names, name);
      auto s = parse_derivation_set(a ? std::optional<std::string_view>(a->value) : std::nullopt);
      if (!s) return base::Err(std::move(s).error());
      return s->value_or(DerivationSet{});
    };
    auto block = set_of("blockDefault");
    if (!block) return base::Err(std::move(block).error());
    item_.block_default = *block;
    if (const SchemaAttribute* da = find_attribute(at, in.names, "defaultAttributes")) {
      // The value is a QName, so it is resolved against the namespace bindings in the input
      // instead of being kept as text.
      auto q = resolve_qname_attribute(da->value, in.names, in.bindings);
      if (!q) return base::Err(std::move(q).error());
      item_.default_attributes = *q;
    }
    auto final = set_of("finalDefault");
    if (!final) return base::Err(std::move(final).error());
    item_.final_default = *final;
    item_.version = attribute_text(at, in.names, "version");
    item_.id = attribute_text(at, in.names, "id");
    // Looked up once here so that set_foreign_attributes can compare ids instead of strings. The
    // result is empty when the name table has no "lang".
    lang_id_ = find_name(in.names, "lang", hash_name(in.names, "lang"));
    return {};
  }
  bool accepts_attribute(std::string_view local) const override {
    return one_of(local, {"id", "version", "targetNamespace", "blockDefault", "finalDefault",
                          "elementFormDefault", "attributeFormDefault", "defaultAttributes"});
  }
  bool accepts_child(std::string_view local) const override {
    if (one_of(local, {"annotation", "simpleType", "complexType", "group", "attributeGroup",
                       "element", "attribute", "notation"})) {
      return true;
    }
    // Directives are accepted only until the first definition starts. For the children include,
    // annotation, include, element, import, both includes pass, since an annotation does not end
    // the directive part, but the import is refused.
    return !definitions_started_ && one_of(local, {"include", "import", "redefine"});
  }
  void child_started(std::string_view local) override {
    // Must list every definition child that accepts_child allows; a name left out here would let
    // directives follow it. The flag is set when the child starts, not when its item is added, and
    // is never cleared.
    if (one_of(local, {"element", "attribute", "simpleType", "complexType", "group",
                       "attributeGroup", "notation"})) {
      definitions_started_ = true;
    }
  }
  Status add_child(ParseItem item) override {
    // The case numbers are positions in the ParseItem variant, so reordering its alternatives
    // means renumbering them; a mismatch makes std::get throw. All five kinds go into one list,
    // which keeps them in the order they were added.
    switch (item.index()) {
      case 1:
        item_.definitions.emplace_back(std::move(std::get<TypeDefinitionItem>(item)));
        break;
      case 2:
        item_.definitions.emplace_back(std::move(std::get<ElementItem>(item)));
        break;
      case 3:
        item_.definitions.emplace_back(std::move(std::get<AttributeItem>(item)));
        break;
      case 4:
        item_.definitions.emplace_back(std::move(std::get<GroupItem>(item)));
        break;
      case 5:
        item_.definitions.emplace_back(std::move(std::get<NotationDecl>(item)));
        break;
      // Directives and annotations are matched by type, whatever their index. Any other item is
      // dropped without an error.
      default:
        if (auto* d = std::get_if<DirectiveItem>(&item)) {
          item_.directives.push_back(std::move(*d));
        } else if (auto* a = std::get_if<Annotation>(&item)) {
          item_.annotations.push_back(std::move(*a));
        }
    }
    return {};
  }
  // Relies on read() having set lang_id_; without it the scan is skipped and xml_lang stays unset.
  // Both namespace and local name must match, so a lang attribute from another namespace is
  // ignored.
  void set_foreign_attributes(Attributes foreign) override {
    if (lang_id_) {
      for (const SchemaAttribute& a : foreign) {
        if (a.namespace_id == well_known(WellKnownName::XmlNamespace) && a.local == *lang_id_) {
          item_.xml_lang = a.value;
          break;
        }
      }
    }
    // Comes after the scan because the move empties the list being searched.
    foreign_ = std::move(foreign);
  }
  bool is_top_level_container() const override { return true; }
  bool has_annotation() const override { return false; }
  // Moves item_ out, so it can be called only once.
  Result<ParseItem> finish() override { return ParseItem{std::move(item_)}; }

 private:
  SchemaItem item_;
  std::optional<NameId> lang_id_;
  bool definitions_started_ = false;
};

using Maker = Result<FramePtr> (*)(const FrameInput&);

// Maker is a plain function pointer, so an entry can be a make function or a lambda without
// captures.
struct FactoryEntry {
  std::string_view name;
  Maker make;
};

// Fixes the facet kind inside the lambda body, since a capture would prevent conversion to Maker.
#define FACET(kind) [](const FrameInput& in) { return make_facet_frame(in, FacetElement::kind); }

// Entries are grouped by name length, from "all" with 3 characters to "explicitTimezone" with 16.
// The lookup does not depend on this order, but names must be unique because the first match wins.
const FactoryEntry kFactory[] = {
    {"all", [](const FrameInput& in) { return make_model_group_frame(in, Compositor::All); }},
    {"any", [](const FrameInput& in) { return make_wildcard_frame(in, true); }},
    {"key",
     [](const FrameInput& in) { return make_identity_frame(in, IdentityConstraintKind::Key); }},
    {"list", make_list_frame},
    {"group", make_group_frame},
    {"union", make_union_frame},
    {"field", [](const FrameInput& in) { return make_xpath_frame(in, false); }},
    {"schema",
     [](const FrameInput& in) -> Result<FramePtr> {
       // Held by its concrete type so that read() can be called before it becomes a FramePtr. The
       // explicit return type lets the error and the frame leave through the same lambda.
       auto f = std::make_unique<SchemaRootFrame>(in);
       CORVEL_CHECK(f->read(in));
       return FramePtr(std::move(f));
     }},
    {"choice", [](const FrameInput& in) { return make_model_group_frame(in, Compositor::Choice); }},
    {"import",
     [](const FrameInput& in) { return make_directive_frame(in, DirectiveKind::Import); }},
    {"keyref",
     [](const FrameInput& in) { return make_identity_frame(in, IdentityConstraintKind::Keyref); }},
    {"unique",
     [](const FrameInput& in) { return make_identity_frame(in, IdentityConstraintKind::Unique); }},
    {"length", FACET(Length)},
    {"element", make_element_frame},
    {"appinfo", [](const FrameInput& in) { return make_documentation_frame(in, false); }},
    {"include",
     [](const FrameInput& in) { return make_directive_frame(in, DirectiveKind::Include); }},
    {"pattern", FACET(Pattern)},
    {"notation", make_notation_frame},
    {"sequence",
     [](const FrameInput& in) { return make_model_group_frame(in, Compositor::Sequence); }},
    {"redefine",
     [](const FrameInput& in) { return make_directive_frame(in, DirectiveKind::Redefine); }},
    {"selector", [](const FrameInput& in) { return make_xpath_frame(in, true); }},
    {"attribute", make_attribute_frame},
    {"extension", make_extension_frame},
    {"minLength", FACET(MinLength)},
    {"maxLength", FACET(MaxLength)},
    {"assertion", FACET(Assertion)},
    {"simpleType", make_simple_type_frame},
    {"annotation", make_annotation_frame},
    {"whiteSpace", FACET(WhiteSpace)},
    {"complexType", make_complex_type_frame},
    {"restriction", make_restriction_frame},
    {"enumeration", FACET(Enumeration)},
    {"totalDigits", FACET(TotalDigits)},
    {"anyAttribute", [](const FrameInput& in) { return make_wildcard_frame(in, false); }},
    {"minInclusive", FACET(MinInclusive)},
    {"maxInclusive", FACET(MaxInclusive)},
    {"minExclusive", FACET(MinExclusive)},
    {"maxExclusive", FACET(MaxExclusive)},
    {"simpleContent", make_simple_content_frame},
    {"documentation", [](const FrameInput& in) { return make_documentation_frame(in, true); }},
    {"attributeGroup", make_attribute_group_frame},
    {"complexContent", make_complex_content_frame},
    {"fractionDigits", FACET(FractionDigits)},
    {"explicitTimezone", FACET(ExplicitTimezone)},
};

#undef FACET

}  // namespace

// Chooses the frame by local name alone; the element's namespace is not examined here.
Result<FramePtr> create_frame(const FrameInput& in) {
  for (const FactoryEntry& e : kFactory) {
    // The length test rejects most entries cheaply: "keyref" skips "key" on size, while "key"
    // compares text with "all" and "any" before it matches.
    if (e.name.size() != in.local_name.size() || e.name != in.local_name) continue;
    auto frame = e.make(in);
    if (!frame) return frame;
    // Runs on the finished frame, so an error from the maker is reported before one from this
    // check. Skipped elements never get here, and their attributes are not checked.
    CORVEL_CHECK((*frame)->check_attributes(in.attributes, in.names));
    return frame;
  }
  // assert, alternative, openContent, defaultOpenContent, override and every unknown name:
  // the subtree is read and ignored.
  return make_skip_frame(in.position);
}

}  // namespace corvel::parser
