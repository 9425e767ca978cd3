// Particle restriction through complex type restrictions: a base type with one content model
// and a type restricting it with another.

#include <gtest/gtest.h>

#include "corvel/pipeline/schema_build.hpp"
#include "schema_helpers.hpp"

namespace corvel {
namespace {

using testing::SchemaBuilder;

// build() turns exactly this value into MaxOccurs::unbounded(), so it cannot also serve as a
// finite limit.
constexpr std::uint32_t U = 0xFFFFFFFFu;  // maxOccurs unbounded in the tables below

// A content model written compactly: elements name local declarations of type xs:string.
struct P {
  // kind has no default and is set by the helpers below; it decides which of the other fields
  // build() reads. The name matters for elements only, the children for groups only.
  enum Kind { Element, Sequence, Choice, All, Any } kind;
  const char* name = "";
  std::uint32_t min = 1, max = 1;
  std::vector<P> children;
};
// Giving only the minimum leaves the maximum at 1: el("x", 0) is an optional element. A minimum
// above 1 needs an explicit maximum too, as in el("a", 3, 3), or the range would be inverted.
P el(const char* name, std::uint32_t min = 1, std::uint32_t max = 1) {
  return P{P::Element, name, min, max, {}};
}
P seq(std::vector<P> c, std::uint32_t min = 1, std::uint32_t max = 1) {
  return P{P::Sequence, "", min, max, std::move(c)};
}
P choice(std::vector<P> c, std::uint32_t min = 1, std::uint32_t max = 1) {
  return P{P::Choice, "", min, max, std::move(c)};
}
P all(std::vector<P> c, std::uint32_t min = 1, std::uint32_t max = 1) {
  return P{P::All, "", min, max, std::move(c)};
}

// Translates the compact form into schema components, recursing through groups so that children
// keep their written order.
Particle build(SchemaBuilder& sb, const P& p) {
  MaxOccurs max = p.max == U ? MaxOccurs::unbounded() : MaxOccurs::of(p.max);
  if (p.kind == P::Element) {
    // Every element gets type xs:string, so names, order and occurrence decide a case, never the
    // element type.
    LocalElement e;
    e.name = sb.name(p.name);
    e.type_ref = sb.xs("string");
    return Particle{std::move(e), p.min, max, std::nullopt};
  }
  if (p.kind == P::Any) {
    WildcardDecl w;
    return Particle{w, p.min, max, std::nullopt};
  }
  ModelGroupTerm g;
  g.compositor = p.kind == P::Sequence ? Compositor::Sequence
                 : p.kind == P::Choice ? Compositor::Choice
                                       : Compositor::All;
  // The group's range is stored in the term as well as in the particle returned below, and the two
  // copies must stay equal.
  g.min_occurs = p.min;
  g.max_occurs = max;
  for (const P& c : p.children) g.particles.push_back(build(sb, c));
  return Particle{std::move(g), p.min, max, std::nullopt};
}

// The derivation method is written to both the content and the type, so the two agree. The base is
// passed as a name, to be resolved when the set is built.
ComplexTypeKey content_type(SchemaBuilder& sb, const char* name, const P& p, QName base,
                            DerivationMethod method) {
  ComplexContent content;
  content.derivation_method = method;
  content.particle = build(sb, p);
  ComplexTypeDef t;
  t.content = std::move(content);
  t.base_ref = base;
  t.derivation_method = method;
  return sb.complex(name, std::move(t));
}

// A new builder for each call keeps the B and D of one case apart from those of the next. B itself
// restricts xs:anyType, so an error about B would also be returned here and would not equal
// kNotRestriction.
std::string restrict(const P& base, const P& derived, XsdVersion version) {
  SchemaBuilder sb;
  sb.set().xsd_version = version;
  content_type(sb, "B", base, sb.xs("anyType"), DerivationMethod::Restriction);
  content_type(sb, "D", derived, sb.q("B"), DerivationMethod::Restriction);
  auto r = build_schema_set(sb.set());
  return r ? std::string("ok") : display_schema_error(r.error());
}

// Compared with the whole message, so a change in its wording breaks every negative case.
constexpr const char* kNotRestriction =
    "Schema structural error: Content model of 'D' is not a valid restriction of base type 'B' "
    "(constraint: derivation-ok-restriction)";

struct Case {
  const char* name;
  P base, derived;
  bool ok_10, ok_11;
};

TEST(ParticleRestriction, CaseAnalysisByVersion) {
  // Rows where the versions differ show 1.0 matching particle to particle while 1.1 looks at what
  // the content accepts. A choice's branches must keep their order under 1.0 only. A sequence of
  // exactly three a, repeated 1 to 4 times, accepts 3, 6, 9 or 12: six fits under 1.1, but 1.0
  // compares 6..6 with the inner 3..3 and refuses. Seven is no multiple of three, so both refuse.
  // The sequence a, b needs two passes through a choice, so 1..2 admits it and 1..1 does not.
  const Case cases[] = {
      {"same sequence", seq({el("a"), el("b")}), seq({el("a"), el("b")}), true, true},
      {"optional base element skipped", seq({el("a"), el("x", 0), el("b")}),
       seq({el("a"), el("b")}), true, true},
      {"required base element missing", seq({el("a"), el("x"), el("b")}), seq({el("a"), el("b")}),
       false, false},
      {"inner base sequence", seq({el("a"), seq({el("b"), el("c")})}),
       seq({el("a"), el("b"), el("c")}), true, true},
      {"optional inner base sequence", seq({el("a"), seq({el("b"), el("c")}, 0)}),
       seq({el("a"), el("b"), el("c")}), true, true},
      {"choice branches in order", choice({el("a"), el("b"), el("c")}), choice({el("a"), el("c")}),
       true, true},
      {"choice branches reordered", choice({el("a"), el("b"), el("c")}), choice({el("c"), el("a")}),
       false, true},
      {"optional element against optional choice", choice({el("a"), el("b")}, 0), seq({el("a", 0)}),
       false, true},
      {"sequence into repeated choice", choice({el("a"), el("b")}, 1, 2), seq({el("a"), el("b")}),
       true, true},
      {"sequence into single choice", choice({el("a"), el("b")}), seq({el("a"), el("b")}), false,
       false},
      {"element against a sequence that can occur once", seq({el("a"), el("b", 0)}), el("a"), true,
       true},
      {"branch then rest", seq({el("a"), el("b", 0), el("c", 0), el("d")}),
       seq({el("a"), choice({el("b"), el("c")}), el("d")}), false, true},
      {"all against sequence", seq({el("a"), el("b")}), all({el("a"), el("b")}), false, false},
      {"group against element", el("a"), seq({el("a"), el("b")}), false, false},
      {"wider occurrence", seq({el("a", 1, 3)}), seq({el("a", 1, 4)}), false, false},
      {"narrower occurrence", seq({el("a", 0, U)}), seq({el("a", 2, 5)}), true, true},
      {"exact counts of a repeated group", seq({el("a", 3, 3)}, 1, 4), seq({el("a", 6, 6)}), false,
       true},
      {"count between the multiples", seq({el("a", 3, 3)}, 1, 4), seq({el("a", 7, 7)}), false,
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(restrict(c.base, c.derived, XsdVersion::V1_0), c.ok_10 ? "ok" : kNotRestriction)
        << c.name << " (1.0)";
    EXPECT_EQ(restrict(c.base, c.derived, XsdVersion::V1_1), c.ok_11 ? "ok" : kNotRestriction)
        << c.name << " (1.1)";
  }
}

TEST(ParticleRestriction, AllGroupsUnderXsd11) {
  // An all group counts occurrences per member, whatever the order. Two a elements fill the 1..2
  // range of the first base and b may be absent, so that case holds; against a member limited to
  // 1..1 the same two exceed the range.
  const Case cases[] = {
      {"all reordered with an optional base member", all({el("b"), el("a"), el("c", 0)}),
       all({el("a"), el("b")}), false, true},
      {"sequence filling an all member's bucket", all({el("a", 1, 2), el("b", 0)}),
       seq({el("a"), el("a")}), false, true},
      {"bucket beyond the member's range", all({el("a"), el("b", 0)}), seq({el("a"), el("a")}),
       false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(restrict(c.base, c.derived, XsdVersion::V1_1), c.ok_11 ? "ok" : kNotRestriction)
        << c.name;
  }
}

// The empty choice has the default range 1..1, which is what makes it unsatisfiable; with a
// minimum of 0 it would accept empty content, which a base requiring a does not. The 0..0 sequence
// accepts just that empty content, hence the optional a in its base.
TEST(ParticleRestriction, MatchesNothingAndEmptyUnderXsd11) {
  // An empty choice that must occur matches nothing: it restricts any base.
  EXPECT_EQ(restrict(seq({el("a")}), choice({}), XsdVersion::V1_1), "ok");
  // A particle that matches only the empty sequence needs an emptiable base.
  EXPECT_EQ(restrict(seq({el("a", 0)}), seq({el("a")}, 0, 0), XsdVersion::V1_1), "ok");
}

}  // namespace
}  // namespace corvel
