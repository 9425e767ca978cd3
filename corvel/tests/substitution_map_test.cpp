// The substitution-group map: which names a particle for a head declaration accepts.
#include "corvel/compiler/substitution_map.hpp"

#include <gtest/gtest.h>

#include "content_helpers.hpp"

namespace corvel::testing {
namespace {

// Supplies one base type with a type derived by extension, one derived by restriction, and one
// unrelated to it. The tests add elements of these types, adjust their declarations through `b`,
// and build the map last, so that it sees the final block and abstract settings.
class Groups : public ::testing::Test {
 protected:
  Groups() : b("urn:t") {
    base = b.type("Base", ModelBuilder::seq({}));
    by_extension = b.extension("Ext", base, std::nullopt);
    // The restriction is spelled out field by field: base_type and derivation_method are what tie
    // "Res" to "Base".
    ComplexTypeDef r;
    r.content = ComplexContent{};
    r.base_type = TypeKey::complex(base);
    r.derivation_method = DerivationMethod::Restriction;
    by_restriction = b.complex("Res", std::move(r));
    unrelated = b.type("Other", ModelBuilder::seq({}));
  }
  // Declares a global element; without `type` the declaration has none. The link is stored on the
  // member, which lists its head, so the head has to be declared first.
  ElementKey element(std::string_view name, std::optional<ComplexTypeKey> type,
                     std::optional<ElementKey> head = std::nullopt) {
    ElementKey k =
        b.global(name, type ? std::optional<TypeKey>(TypeKey::complex(*type)) : std::nullopt);
    if (head) b.decl(k).substitution_groups.push_back(*head);
    return k;
  }
  // Gives the local names only, and an empty list both for a missing entry and for an empty one.
  // Tests that tell these two apart call find() themselves.
  std::vector<std::string> names(const SubstitutionMap& map, ElementKey k) {
    std::vector<std::string> out;
    if (const QNameSet* s = map.find(k)) {
      for (const QName& q : *s) out.push_back(name_string(b.set().name_table, q.local));
    }
    // Sorting makes the comparison independent of the set's own order.
    std::sort(out.begin(), out.end());
    return out;
  }
  ModelBuilder b;
  ComplexTypeKey base, by_extension, by_restriction, unrelated;
};

using Names = std::vector<std::string>;

TEST_F(Groups, HeadAcceptsItsDerivedMembers) {
  ElementKey alone = element("alone", base);
  ElementKey a = element("a", base);
  ElementKey m = element("m", by_extension, a);
  SubstitutionMap map = build_substitution_map(b.set(), XsdVersion::V1_0);
  // A declaration that nothing can replace gets no entry, not a set holding just its own name; the
  // same goes for `m`, which is a member but heads no group.
  EXPECT_EQ(map.find(alone), nullptr);
  EXPECT_EQ(names(map, a), (Names{"a", "m"}));
  EXPECT_EQ(map.find(m), nullptr);
}

TEST_F(Groups, MembersAreTransitiveWhateverTheMiddleOutcome) {
  ElementKey a = element("a", base);
  ElementKey mid = element("mid", unrelated, a);  // not derived: left out
  // "leaf" names only `mid` as its head, yet reaches `a` through it. Its own type is checked
  // against Base, so the rejected middle does not cut the chain.
  element("leaf", by_restriction, mid);
  SubstitutionMap map = build_substitution_map(b.set(), XsdVersion::V1_0);
  EXPECT_EQ(names(map, a), (Names{"a", "leaf"}));
}

TEST_F(Groups, BlockOfTheHead) {
  ElementKey no_subst = element("no_subst", base);
  b.decl(no_subst).block.bits = DerivationSet::kSubstitution;
  // The member has the head's own type, so derivation cannot be what keeps it out; only the block
  // does.
  element("m1", base, no_subst);
  ElementKey abstract_blocked = element("abstract_blocked", base);
  b.decl(abstract_blocked).block.bits = DerivationSet::kAll;
  b.decl(abstract_blocked).abstract = true;
  element("m2", base, abstract_blocked);
  ElementKey no_ext = element("no_ext", base);
  b.decl(no_ext).block.bits = DerivationSet::kExtension;
  element("ext", by_extension, no_ext);
  element("res", by_restriction, no_ext);
  // A head whose complex type blocks restriction.
  ComplexTypeKey base2 = b.type("Base2", ModelBuilder::seq({}));
  // The block sits on the type here, not on the element. Base2 needs derived types of its own,
  // since Ext and Res derive from Base. The restricted res2 is left out and the extended ext2
  // stays.
  b.def(base2).block.bits = DerivationSet::kRestriction;
  ComplexTypeDef r;
  r.content = ComplexContent{};
  r.base_type = TypeKey::complex(base2);
  r.derivation_method = DerivationMethod::Restriction;
  ComplexTypeKey res2_type = b.complex("Res2", std::move(r));
  ElementKey type_blocks = element("type_blocks", base2);
  element("res2", res2_type, type_blocks);
  element("ext2", b.extension("Ext2", base2, std::nullopt), type_blocks);
  SubstitutionMap map = build_substitution_map(b.set(), XsdVersion::V1_0);
  EXPECT_EQ(map.find(no_subst), nullptr);
  // ASSERT rather than EXPECT, because the next line dereferences the pointer. names() could not
  // show the difference between this empty entry and the null one of `no_subst`.
  ASSERT_NE(map.find(abstract_blocked), nullptr);  // abstract under 1.0: empty entry
  EXPECT_TRUE(map.find(abstract_blocked)->empty());
  EXPECT_EQ(names(map, no_ext), (Names{"no_ext", "res"}));
  EXPECT_EQ(names(map, type_blocks), (Names{"ext2", "type_blocks"}));
}

TEST_F(Groups, AbstractDeclarationsByVersion) {
  ElementKey head = element("head", base);
  b.decl(head).abstract = true;
  ElementKey middle = element("middle", base, head);
  b.decl(middle).abstract = true;
  element("leaf", base, middle);
  // Both maps come from the same model, so only the version argument can explain the difference.
  // Under 1.0 the abstract head and middle drop out and "leaf" remains through the chain; under
  // 1.1 the abstract names are listed too.
  SubstitutionMap v10 = build_substitution_map(b.set(), XsdVersion::V1_0);
  EXPECT_EQ(names(v10, head), (Names{"leaf"}));
  SubstitutionMap v11 = build_substitution_map(b.set(), XsdVersion::V1_1);
  EXPECT_EQ(names(v11, head), (Names{"head", "leaf", "middle"}));
}

TEST_F(Groups, MemberWithoutTypeCountsAsAnyType) {
  ElementKey typed = element("typed", base);
  element("untyped1", std::nullopt, typed);
  ElementKey untyped_head = element("untyped_head", std::nullopt);
  element("untyped2", std::nullopt, untyped_head);
  SubstitutionMap map = build_substitution_map(b.set(), XsdVersion::V1_0);
  // anyType is not derived from Base, so "untyped1" is no member and `typed` ends up without an
  // entry, like a head that has no members. Below, head and member both count as anyType and
  // match.
  EXPECT_EQ(map.find(typed), nullptr);
  EXPECT_EQ(names(map, untyped_head), (Names{"untyped2", "untyped_head"}));
}

}  // namespace
}  // namespace corvel::testing
