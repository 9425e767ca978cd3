// xs:redefine: originals, self-references, the order of nested redefinitions and the
// restriction rules of redefined groups.

#include <gtest/gtest.h>

#include "corvel/pipeline/schema_build.hpp"
#include "schema_helpers.hpp"

namespace corvel {
namespace {

using testing::SchemaBuilder;

// Success and failure are both given as text, so one comparison checks the outcome, the message,
// the position and the constraint name together.
std::string build_error(SchemaSet& set) {
  auto r = build_schema_set(set);
  return r ? std::string("ok") : display_schema_error(r.error());
}

// Documents and their components, written as the loader and parser leave them.
class Redefines {
 public:
  // Only a reference is kept, so the builder must outlive this object; the tests declare it first.
  explicit Redefines(SchemaBuilder& sb) : sb_(sb) {}

  // The documents have no target namespace, which is why the helpers below register their
  // components under std::nullopt.
  DocumentId doc(const char* uri) { return sb_.document(uri, std::nullopt, "<schema/>"); }

  // A named simple type defined at the top level of a document.
  SimpleTypeKey simple(DocumentId d, const char* name, TypeRef base) {
    // A top-level type is written in three places: the store of simple types, the global table and
    // the component table of its document. The last records which document holds it. A second call
    // with the same name would replace the global entry.
    SimpleTypeDef t;
    t.name = sb_.name(name);
    t.base_ref = std::move(base);
    t.source = SchemaBuilder::at(d);
    SimpleTypeKey k = sb_.set().simple_types.insert(std::move(t));
    sb_.set().globals[std::nullopt].types[sb_.name(name)] = TypeKey::simple(k);
    table(d, ComponentKind::SimpleType, name, ComponentKey::of(ComponentKind::SimpleType, k));
    return k;
  }

  // A simple type inside an xs:redefine of `target` written in `d`.
  SimpleTypeKey redefined_simple(DocumentId d, std::optional<DocumentId> target, const char* name,
                                 TypeRef base) {
    // Unlike simple(), this makes no entry in the global table or the component table. The type is
    // listed only in its redefine directive, and it is the build that puts it in the place of the
    // original.
    SimpleTypeDef t;
    t.name = sb_.name(name);
    t.base_ref = std::move(base);
    t.source = SchemaBuilder::at(d);
    SimpleTypeKey k = sb_.set().simple_types.insert(std::move(t));
    directive(d, target).simple_types.push_back(k);
    return k;
  }

  ModelGroupKey group(DocumentId d, const char* name, std::vector<Particle> particles,
                      bool redefining, std::optional<DocumentId> target = std::nullopt) {
    ModelGroupDef g;
    g.name = sb_.name(name);
    g.compositor = Compositor::Sequence;
    g.particles = std::move(particles);
    g.source = SchemaBuilder::at(d);
    ModelGroupKey k = sb_.set().model_groups.insert(std::move(g));
    // A redefining group is listed only in the directive for the target; an ordinary one goes into
    // the global and component tables, and the target is then not read.
    if (redefining) {
      directive(d, target).model_groups.push_back(k);
    } else {
      sb_.set().globals[std::nullopt].model_groups[sb_.name(name)] = k;
      table(d, ComponentKind::ModelGroup, name, ComponentKey::of(ComponentKind::ModelGroup, k));
    }
    return k;
  }

  void include(DocumentId from, DocumentId to) {
    IncludeDirective i;
    // The include is written as already resolved, so the build can follow it from one document to
    // the other without loading anything.
    i.resolved = to;
    sb_.set().documents[from].includes.push_back(i);
  }

 private:
  void table(DocumentId d, ComponentKind kind, const char* name, ComponentKey key) {
    sb_.set().documents[d].component_table[ComponentName{kind, std::nullopt, sb_.name(name)}] = key;
  }

  // Finds the directive of this document for the target or adds one, so several components
  // redefined from one target share a directive. An empty target stands for a document that was
  // not loaded. Callers use the returned reference at once, since a later push_back to the list
  // could invalidate it.
  RedefineDirective& directive(DocumentId d, std::optional<DocumentId> target) {
    auto& list = sb_.set().documents[d].redefines;
    for (auto& r : list) {
      if (r.resolved == target) return r;
    }
    RedefineDirective r;
    r.resolved = target;
    r.position = SchemaBuilder::at(d);
    list.push_back(r);
    return list.back();
  }

  SchemaBuilder& sb_;
};

TEST(Redefinition, ReplacesTheOriginalAndResolvesTheSelfReference) {
  SchemaBuilder sb;
  Redefines r(sb);
  DocumentId d = r.doc("d.xsd");
  DocumentId t = r.doc("t.xsd");
  SimpleTypeKey original = r.simple(t, "Code", sb.xs("token"));
  // The base of the replacement names Code, its own name. Before the build the global table still
  // gives the original for that name.
  SimpleTypeKey replacement = r.redefined_simple(d, t, "Code", sb.q("Code"));
  ASSERT_EQ(build_error(sb.set()), "ok");
  SchemaSet& set = sb.set();
  // The name must now lead to the replacement, while the replacement's base leads to the original;
  // if the base were looked up by name after the exchange, the type would derive from itself.
  EXPECT_EQ(lookup_global_type(set, std::nullopt, sb.name("Code")), TypeKey::simple(replacement));
  const SimpleTypeDef* def = set.simple_types.get(replacement);
  EXPECT_EQ(def->redefined_original, original);
  EXPECT_EQ(def->base_type, TypeKey::simple(original));
  // The origin is filed under the component's name. It keeps both documents: d, which holds the
  // redefinition, and t, which held the original.
  const ComponentOrigin& o = set.component_origins.at(
      ComponentName{ComponentKind::SimpleType, std::nullopt, sb.name("Code")});
  EXPECT_EQ(o.kind, ComponentOrigin::Kind::Redefined);
  EXPECT_EQ(o.redefining, d);
  EXPECT_EQ(o.original, t);
}

TEST(Redefinition, OriginalsFoundThroughIncludesAndNestedRedefinesInnermostFirst) {
  {
    SchemaBuilder sb;
    Redefines r(sb);
    DocumentId d = r.doc("d.xsd");
    DocumentId t = r.doc("t.xsd");
    DocumentId part = r.doc("part.xsd");
    // The redefine directive targets t.xsd, but Code is written in part.xsd, so the search for the
    // original has to follow the includes of the target.
    r.include(t, part);
    SimpleTypeKey original = r.simple(part, "Code", sb.xs("token"));
    SimpleTypeKey replacement = r.redefined_simple(d, t, "Code", sb.q("Code"));
    ASSERT_EQ(build_error(sb.set()), "ok");
    EXPECT_EQ(sb.set().simple_types.get(replacement)->redefined_original, original);
  }
  {
    // D redefines E, E redefines F: E's redefinition comes first.
    SchemaBuilder sb;
    Redefines r(sb);
    DocumentId d = r.doc("d.xsd");
    DocumentId e = r.doc("e.xsd");
    DocumentId f = r.doc("f.xsd");
    SimpleTypeKey in_f = r.simple(f, "Code", sb.xs("token"));
    // The outer redefinition is inserted before the inner one, so insertion order is the wrong
    // order here. Taken that way, in_d would be paired with in_f. The chain must be in_d to in_e
    // to in_f.
    SimpleTypeKey in_d = r.redefined_simple(d, e, "Code", sb.q("Code"));
    SimpleTypeKey in_e = r.redefined_simple(e, f, "Code", sb.q("Code"));
    ASSERT_EQ(build_error(sb.set()), "ok");
    EXPECT_EQ(sb.set().simple_types.get(in_e)->redefined_original, in_f);
    EXPECT_EQ(sb.set().simple_types.get(in_d)->redefined_original, in_e);
  }
}

TEST(Redefinition, Errors) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture and get the builder and the
    // helper as arguments.
    void (*build)(SchemaBuilder&, Redefines&);
    const char* expected;
  };
  const Case cases[] = {
      {"anchor only in the redefining document",
       [](SchemaBuilder& sb, Redefines& r) {
         DocumentId d = r.doc("d.xsd");
         DocumentId t = r.doc("t.xsd");
         // The include leads from the target back to the redefining document. The search does
         // reach an Other there, but a type in d.xsd cannot serve as the original for a
         // redefinition written in d.xsd.
         r.include(t, d);
         r.simple(d, "Other", sb.xs("token"));
         r.redefined_simple(d, t, "Other", sb.q("Other"));
       },
       "Schema structural error at d.xsd:1:1: Original simple type 'Other' not found at parse "
       "time in 't.xsd' for redefinition from 'd.xsd' (the redefine chain has no non-cyclic "
       "anchor) (constraint: src-redefine)"},
      {"anonymous base",
       [](SchemaBuilder& sb, Redefines& r) {
         DocumentId d = r.doc("d.xsd");
         DocumentId t = r.doc("t.xsd");
         r.simple(t, "Code", sb.xs("token"));
         // The base is a type definition written in place, not a name, so there is no reference
         // that could name the original.
         SimpleTypeDef inline_base;
         inline_base.base_ref = sb.xs("string");
         r.redefined_simple(d, t, "Code", Box<SimpleTypeDef>(inline_base));
       },
       "Schema structural error at d.xsd:1:1: Redefined simple type must have a base type "
       "reference (constraint: src-redefine)"},
      {"base of another name",
       [](SchemaBuilder& sb, Redefines& r) {
         DocumentId d = r.doc("d.xsd");
         DocumentId t = r.doc("t.xsd");
         r.simple(t, "Code", sb.xs("token"));
         // The base exists and is even the one the original derives from, but a redefinition has
         // to name Code itself.
         r.redefined_simple(d, t, "Code", sb.xs("token"));
       },
       "Schema structural error at d.xsd:1:1: Redefined simple type must derive from the "
       "original type (self-reference) (constraint: src-redefine)"},
      {"unloaded target",
       [](SchemaBuilder& sb, Redefines& r) {
         DocumentId d = r.doc("d.xsd");
         // Without a target no document can be searched, and the expected message carries no
         // position.
         r.redefined_simple(d, std::nullopt, "Code", sb.q("Code"));
       },
       "Schema structural error: Original simple type 'Code' not found for redefinition in "
       "schema (constraint: src-redefine)"},
      {"group referring to itself twice",
       [](SchemaBuilder& sb, Redefines& r) {
         DocumentId d = r.doc("d.xsd");
         DocumentId t = r.doc("t.xsd");
         r.group(t, "G", {}, false);
         ModelGroupTerm self;
         self.ref = sb.q("G");
         // The same particle is listed twice below. Each occurs exactly once, so only the number
         // of self-references is at fault.
         Particle p{self, 1, MaxOccurs::of(1), std::nullopt};
         r.group(d, "G", {p, p}, true, t);
       },
       "Schema structural error at d.xsd:1:1: Redefined group must contain at most one "
       "self-reference (found 2) (constraint: src-redefine)"},
      {"optional self-reference",
       [](SchemaBuilder& sb, Redefines& r) {
         DocumentId d = r.doc("d.xsd");
         DocumentId t = r.doc("t.xsd");
         r.group(t, "G", {}, false);
         ModelGroupTerm self;
         self.ref = sb.q("G");
         // Both bounds differ from the required 1, and the message reports them together.
         r.group(d, "G", {Particle{self, 0, MaxOccurs::unbounded(), std::nullopt}}, true, t);
       },
       "Schema structural error at d.xsd:1:1: Self-referencing group particle must have "
       "minOccurs=1 and maxOccurs=1, but found minOccurs=0 maxOccurs=unbounded (constraint: "
       "src-redefine)"},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh set, because a build changes the set it works on.
    SchemaBuilder sb;
    Redefines r(sb);
    c.build(sb, r);
    EXPECT_EQ(build_error(sb.set()), c.expected) << c.name;
  }
}

// The type and the upper bound are fixed, so the particles of the restriction cases differ only in
// their names and in whether they are optional.
Particle element(SchemaBuilder& sb, std::string_view name, std::uint32_t min = 1) {
  LocalElement e;
  e.name = sb.name(name);
  e.type_ref = sb.xs("string");
  return Particle{e, min, MaxOccurs::of(1), std::nullopt};
}

TEST(Redefinition, GroupsWithoutSelfReferenceMustRestrictTheOriginal) {
  struct Case {
    const char* name;
    std::vector<const char*> original;  // "x?" is optional
    std::vector<const char*> redefined;
    const char* expected;
  };
  // Narrowing b from 0..1 to 1..1 stays inside the original range, while a second element b has no
  // counterpart in a group of a alone. An empty group passes against a? b?, which can match
  // nothing, but not against a required a.
  const Case cases[] = {
      {"narrower", {"a", "b?"}, {"a", "b"}, "ok"},
      {"adds an element",
       {"a"},
       {"a", "b"},
       "Schema structural error at d.xsd:1:1: Redefined group 'G' must be a valid restriction of "
       "the original (§src-redefine 6.2.2): content model is not a valid restriction of the "
       "original group (constraint: src-redefine.6.2.2)"},
      {"empty over emptiable", {"a?", "b?"}, {}, "ok"},
      {"empty over required",
       {"a"},
       {},
       "Schema structural error at d.xsd:1:1: Redefined group 'G' must be a valid restriction of "
       "the original (§src-redefine 6.2.2): removes required content model of the original group "
       "(constraint: src-redefine.6.2.2)"},
  };
  for (const Case& c : cases) {
    SchemaBuilder sb;
    Redefines r(sb);
    DocumentId d = r.doc("d.xsd");
    DocumentId t = r.doc("t.xsd");
    auto particles = [&](const std::vector<const char*>& names) {
      std::vector<Particle> out;
      // Each name is copied into a string because the mark is cut off it: "b?" becomes the element
      // b with a minimum of 0. Names must not be empty, since back() is called on them.
      for (std::string n : names) {
        bool optional = n.back() == '?';
        if (optional) n.pop_back();
        out.push_back(element(sb, n, optional ? 0 : 1));
      }
      return out;
    };
    r.group(t, "G", particles(c.original), false);
    // The redefined group has no reference to G in it, and that is what brings the restriction
    // rule into play instead of the self-reference checks.
    r.group(d, "G", particles(c.redefined), true, t);
    EXPECT_EQ(build_error(sb.set()), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace corvel
