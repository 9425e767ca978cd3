// The name table, XML names, qualified names and their display, namespace contexts and
// source locations.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "corvel/namespace/name_table.hpp"
#include "corvel/namespace/namespace_context.hpp"
#include "corvel/namespace/qname.hpp"
#include "corvel/parser/location.hpp"
#include "corvel/xml/xml_names.hpp"

namespace corvel {
namespace {

// Checks the path from text to names: interning in the name table, scanning XML names, resolving
// prefixes against bindings, showing qualified names, and turning byte offsets into lines and
// columns. Names are handled as ids into a table, so an id has meaning only together with the
// table that gave it. Several tests compare the table size before and after a lookup, because
// lookups must not add names. A table can also be written out as one string and adopted by another
// table, and both intact and damaged strings are tried.
TEST(NameTable, WellKnownEntriesHaveFixedIds) {
  NameTable t = NameTable::with_well_known_names();
  ASSERT_EQ(t.size(), 14u);
  for (NameId id = 0; id < 14; ++id) {
    EXPECT_EQ(t.view(id), well_known_text(static_cast<WellKnownName>(id)));
  }
  // The lengths are checked apart from the text, because the loop above compares the table with
  // its own source and would accept a misspelt namespace.
  EXPECT_EQ(t.view(well_known(WellKnownName::XsdNamespace)).size(), 32u);
  EXPECT_EQ(t.view(well_known(WellKnownName::XsiNamespace)).size(), 41u);
  EXPECT_EQ(t.view(well_known(WellKnownName::XmlNamespace)).size(), 36u);
  EXPECT_EQ(t.view(well_known(WellKnownName::XmlnsNamespace)).size(), 29u);
  EXPECT_EQ(find_name(t, "", hash_name(t, "")), std::optional<NameId>(0));
}

TEST(NameTable, InternsOnceAndGrowsByDoubling) {
  NameTable t;
  NameId a = intern(t, "Invoice");
  EXPECT_EQ(intern(t, "Invoice"), a);
  EXPECT_NE(intern(t, "invoice"), a);  // case matters
  std::vector<NameId> ids;
  for (int i = 0; i < 300; ++i) ids.push_back(intern(t, "name" + std::to_string(i)));
  // The table holds 301 names at this point. 256 buckets would be fewer than the names, and 512 is
  // the next power of two.
  EXPECT_EQ(t.bucket_count(), 512u);
  // These names went in while the table was still growing, so finding them all shows that growth
  // keeps both the chains and the ids.
  for (int i = 0; i < 300; ++i) {
    std::string n = "name" + std::to_string(i);
    EXPECT_EQ(find_name(t, n, hash_name(t, n)), std::optional<NameId>(ids[i]));
    EXPECT_EQ(name_string(t, ids[i]), n);
  }
  std::size_t before = t.size();
  EXPECT_FALSE(find_name(t, "absent", hash_name(t, "absent")));
  EXPECT_EQ(t.size(), before);
}

TEST(NameTable, LaidOutNamesAreUsedWhereTheyLie) {
  NameTable built = NameTable::with_well_known_names();
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back(std::to_string(i) + "n");
  names.push_back(std::string(300, 'x'));  // longer than the hash's blocks
  for (const std::string& n : names) intern(built, n);
  const std::string layout = lay_out_names(built);
  // Laying out twice must give the same bytes, since the test compares layouts of two different
  // tables further down.
  EXPECT_EQ(lay_out_names(built), layout) << "the layout depends on more than the names";

  // The names stay in the layout string and are not copied, so the string must outlive the table
  // and must not change. It is declared first and therefore destroyed last.
  NameTable t;
  ASSERT_TRUE(adopt_laid_out_names(t, layout));
  ASSERT_EQ(t.size(), built.size());
  EXPECT_EQ(t.total_bytes(), built.total_bytes());
  for (NameId id = 0; id < built.size(); ++id) {
    const std::string_view n = built.view(id);
    EXPECT_EQ(t.view(id), n);
    EXPECT_EQ(find_name(t, n, hash_name(t, n)), std::optional<NameId>(id)) << n;
    // Interning must find the laid-out entry and return its id. The size check after the loop
    // would catch a second entry for the same text.
    EXPECT_EQ(intern(t, n), id) << n;
  }
  EXPECT_EQ(t.size(), built.size()) << "a laid-out name was interned again";
  EXPECT_FALSE(find_name(t, "absent", hash_name(t, "absent")));

  // Names interned later follow the layout's ids and lay out again with them.
  const NameId added = intern(t, "added");
  // Ids count from 0, so the next free id equals the number of names laid out.
  EXPECT_EQ(added, built.size());
  EXPECT_EQ(intern(t, "added"), added);
  EXPECT_EQ(find_name(t, "added", hash_name(t, "added")), std::optional<NameId>(added));
  EXPECT_EQ(t.view(added), "added");
  // The first table gets the same name as well, so both hold the same names in the same order and
  // must lay out to the same bytes.
  EXPECT_EQ(intern(built, "added"), added);
  EXPECT_EQ(lay_out_names(t), lay_out_names(built));
}

// A layout whose parts do not fit is refused on opening; damage within the parts is met by the
// lookups and views, which must still end and stay within the layout.
TEST(NameTable, DamagedLayoutsAreRefusedOrContained) {
  // The 14 well-known names and the two added here make 16, with ids 0 to 15. The offsets and
  // damaged values below depend on that count.
  NameTable built = NameTable::with_well_known_names();
  intern(built, "Invoice");
  intern(built, "Note");
  const std::string good = lay_out_names(built);
  const std::size_t records = 40;               // after the counts and keys
  // 40 + 16 * 12 = 232, where the bucket heads start, four bytes each.
  const std::size_t heads = records + 16 * 12;  // 16 names of three numbers
  // Writes a number with its lowest byte first, the byte order of the layout.
  const auto set32 = [](std::string& s, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
  };
  // The number of names lies at offset 0 and the number of buckets at 4. In a record, the first
  // number is where the name ends and the second links to the next name of its chain; 12 * 15
  // picks the last record. The changed byte at size - 12 sits just before the 7 + 4 = 11 bytes of
  // "Invoice" and "Note", so it belongs to the last well-known name.
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    bool refused;
  } cases[] = {
      {"cut_in_the_header", [](std::string& s) { s.resize(20); }, true},
      {"cut_in_the_records", [](std::string& s) { s.resize(100); }, true},
      {"fewer_than_the_well_known", [&](std::string& s) { set32(s, 0, 3); }, true},
      {"more_names_than_records", [&](std::string& s) { set32(s, 0, 100000); }, true},
      {"buckets_not_a_power_of_two", [&](std::string& s) { set32(s, 4, 17); }, true},
      {"no_buckets", [&](std::string& s) { set32(s, 4, 0); }, true},
      {"well_known_name_changed", [&](std::string& s) { s[s.size() - 12] ^= 1; }, true},
      {"cut_in_the_names", [](std::string& s) { s.pop_back(); }, false},
      {"bytes_after_the_names", [](std::string& s) { s += "x"; }, false},
      {"name_ends_before_it_starts", [&](std::string& s) { set32(s, records + 12 * 15, 0); },
       false},
      {"name_ends_past_the_bytes", [&](std::string& s) { set32(s, records + 12 * 15, 9999); },
       false},
      {"chain_leads_up", [&](std::string& s) { set32(s, records + 12 * 2 + 4, 9); }, false},
      {"chain_loops", [&](std::string& s) { set32(s, records + 12 * 2 + 4, 2); }, false},
      {"bucket_names_no_id",
       [&](std::string& s) {
         // Id 16 is one past the last valid id 15. Setting all 16 heads makes sure that each
         // lookup meets it.
         for (std::size_t b = 0; b < 16; ++b) set32(s, heads + 4 * b, 16);
       },
       false},
  };
  for (const Case& c : cases) {
    std::string layout = good;
    c.damage(layout);
    NameTable t;
    // Put in before the adoption, so that a refused layout can be seen to leave the table as it
    // was, with this one name at id 0.
    intern(t, "kept");
    const bool adopted = adopt_laid_out_names(t, layout);
    EXPECT_EQ(adopted, !c.refused) << c.name;
    if (!adopted) {
      EXPECT_EQ(t.size(), 1u) << c.name;
      EXPECT_EQ(t.view(0), "kept") << c.name;
      continue;
    }
    for (NameId id = 0; id < t.size(); ++id) {
      const std::string_view v = t.view(id);
      // An empty view is accepted for a damaged record. Any other view must begin and end within
      // the layout's bytes.
      EXPECT_TRUE(v.empty() || (v.data() >= layout.data() &&
                                v.data() + v.size() <= layout.data() + layout.size()))
          << c.name << ": name " << id << " lies outside the layout";
    }
    for (NameId id = 0; id < built.size(); ++id) {
      const std::string_view n = built.view(id);
      // A damaged chain may lose a name, so not finding it is accepted. An id that is found must
      // still stand for the text asked for.
      if (const auto found = find_name(t, n, hash_name(t, n))) {
        EXPECT_EQ(t.view(*found), n) << c.name;
      }
    }
    // Interning walks the same damaged chains, so it too has to end, and the new name must read
    // back correctly.
    const NameId added = intern(t, "added");
    EXPECT_EQ(t.view(added), "added") << c.name;
  }
}

TEST(NameTableDeath, UnknownIdStopsTheProgram) {
  NameTable t;
  // The statement runs in a child process, and the text is matched against what that process
  // writes to its error output. The table is empty, so id 5 does not exist.
  EXPECT_DEATH((void)name_string(t, 5), "index out of bounds");
}

TEST(XmlNames, ScanName) {
  auto s = scan_name("a:b-c.d1 x", 0);
  ASSERT_TRUE(s);
  // The end is exclusive: the name covers bytes 0 to 7 and the space is at 8. The scan accepts
  // colons and reports them, leaving it to the caller to judge them.
  EXPECT_EQ(s->end, 8u);
  EXPECT_EQ(s->colon, std::optional<std::size_t>(1));
  EXPECT_EQ(s->colon_count, 1u);
  EXPECT_FALSE(scan_name("-a", 0));
  EXPECT_FALSE(scan_name("", 0));
  // The byte C3 opens a two-byte UTF-8 sequence, but the bracket cannot continue it. The scan
  // keeps the valid "ab" and stops at 2.
  auto broken = scan_name("ab\xC3(", 0);
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->end, 2u);
  EXPECT_TRUE(is_name_char(0xE9));
  // The middle dot may occur within a name but not start one, so the two predicates must differ on
  // it.
  EXPECT_TRUE(is_name_char(0xB7));
  EXPECT_FALSE(is_name_start_char(0xB7));
  EXPECT_FALSE(is_name_char(0x37E));
  EXPECT_TRUE(is_ncname("string"));
  EXPECT_FALSE(is_ncname("xs:string"));
  EXPECT_FALSE(is_ncname(""));
  EXPECT_FALSE(is_ncname("1a"));
}

// gtest builds a new object for each test, so names interned by one test do not reach the next.
struct Fixture : ::testing::Test {
  NameTable t = NameTable::with_well_known_names();
  NameId xs = well_known(WellKnownName::Xs);
  NameId xsd_ns = well_known(WellKnownName::XsdNamespace);
  // Must come after xs and xsd_ns, because members are initialised in the order of their
  // declaration. There is no default namespace, and xs is the only bound prefix.
  NamespaceBindings bindings{std::nullopt, {{xs, xsd_ns}}};
};

using QNames = Fixture;

TEST_F(QNames, ResolveLexicalQName) {
  auto q = resolve_lexical_qname("\t xs:string\r\n", bindings, t);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->name.namespace_id, std::optional<NameId>(xsd_ns));
  EXPECT_EQ(t.view(q->name.local), "string");
  EXPECT_EQ(q->prefix, std::optional<NameId>(xs));

  // The syntax is checked before the prefix is looked up: "a:b:c" is reported as invalid although
  // a is unbound too. A missing local name has its own message, while a missing prefix, as in
  // ":a", counts as invalid syntax.
  struct Case {
    const char* name;
    const char* text;
    std::string want;
  } failures[] = {
      {"colon_alone", "xs:", "Empty local name in QName"},
      {"empty", "  ", "Empty local name in QName"},
      {"leading_colon", ":a", "Invalid QName syntax: ':a'"},
      {"two_colons", "a:b:c", "Invalid QName syntax: 'a:b:c'"},
      {"not_ncname", "1a", "Invalid QName syntax: '1a'"},
      {"unbound", "q:a", "Undefined prefix: 'q'"},
      // Only XML white space around the name is dropped.
      {"no_break_space_before", "\u00A0xs:string", "Invalid QName syntax: '\u00A0xs:string'"},
      {"ideographic_space_after", "xs:string\u3000", "Invalid QName syntax: 'xs:string\u3000'"},
  };
  for (const Case& c : failures) {
    auto r = resolve_lexical_qname(c.text, bindings, t);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(to_string(r.error()), c.want) << c.name;
  }
  // The prefix xml resolves with empty bindings, as XML binds it without a declaration.
  auto xml = resolve_lexical_qname("xml:lang", NamespaceBindings{}, t);
  ASSERT_TRUE(xml);
  EXPECT_EQ(xml->name.namespace_id, std::optional<NameId>(well_known(WellKnownName::XmlNamespace)));
  // An unprefixed name takes the default namespace, and its prefix stays absent.
  NamespaceBindings with_default{intern(t, "urn:d"), {}};
  auto plain = resolve_lexical_qname("a", with_default, t);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->name.namespace_id, with_default.default_namespace);
  EXPECT_FALSE(plain->prefix);
}

TEST_F(QNames, ResolvePrefix) {
  // An empty prefix without a default binding means no namespace, which is a different answer from
  // an unbound prefix.
  EXPECT_EQ(resolve_prefix(bindings, t, ""), (PrefixResolution{PrefixResolution::NoNamespace, 0}));
  EXPECT_EQ(resolve_prefix(bindings, t, "xs"),
            (PrefixResolution{PrefixResolution::Namespace, xsd_ns}));
  EXPECT_EQ(
      resolve_prefix(bindings, t, "xml"),
      (PrefixResolution{PrefixResolution::Namespace, well_known(WellKnownName::XmlNamespace)}));
  std::size_t before = t.size();
  EXPECT_EQ(resolve_prefix(bindings, t, "never").result, PrefixResolution::Unbound);
  EXPECT_EQ(t.size(), before);  // never interns
  EXPECT_EQ(resolve_prefix(bindings, t, "xsd").result, PrefixResolution::Unbound);
  BindingsResolver resolver(bindings, t);
  EXPECT_EQ(resolver.resolve_prefix("xs").namespace_id, xsd_ns);

  // The position does not affect the lookup. It is handed through to the error message.
  auto x = resolve_xpath_prefix(bindings, t, "q", 7);
  ASSERT_FALSE(x);
  EXPECT_EQ(to_string(x.error()), "identity XPath error at position 7: unbound prefix `q`");
  EXPECT_EQ(*resolve_xpath_prefix(bindings, t, "xml", 0), well_known(WellKnownName::XmlNamespace));
}

TEST_F(QNames, Display) {
  NameId local = intern(t, "a");
  EXPECT_EQ(expanded_name(t, xsd_ns, local), "{http://www.w3.org/2001/XMLSchema}a");
  // The id of the empty name and an absent namespace must look the same, without braces.
  EXPECT_EQ(expanded_name(t, well_known(WellKnownName::Empty), local), "a");
  EXPECT_EQ(expanded_name(t, std::nullopt, local), "a");
  EXPECT_EQ(component_name(t, std::nullopt), "(anonymous)");
  EXPECT_EQ(component_name(t, QName{xsd_ns, local}), "{http://www.w3.org/2001/XMLSchema}a");
  // Path steps keep the braces even without a namespace, and an element step adds its position.
  // The attribute step below has none.
  EXPECT_EQ(to_string(PathSegment(ElementStep{{"a", std::nullopt}, 2})), "Q{}a[2]");
  EXPECT_EQ(to_string(PathSegment(AttributeStep{{"b", "urn:x"}})), "@Q{urn:x}b");

  auto v = qname_value(PrefixedQName{QName{xsd_ns, local}, xs}, t);
  EXPECT_EQ(v->lexical, "xs:a");
  // The length of the prefix without its colon, so "xs:a" gives 2, and 0 means that there is no
  // prefix.
  EXPECT_EQ(v->prefix_length, 2u);
  auto bare = qname_value(PrefixedQName{QName{std::nullopt, local}, std::nullopt}, t);
  EXPECT_EQ(bare->lexical, "a");
  EXPECT_EQ(bare->prefix_length, 0u);
  // Id 9999 is not in the table. The value gets empty text here, whereas name_string stops the
  // program on an unknown id.
  auto unknown = qname_value(PrefixedQName{QName{std::nullopt, 9999}, std::nullopt}, t);
  EXPECT_EQ(unknown->lexical, "");
}

TEST(NamespaceContextTest, ScopesStackAndPop) {
  NameTable t = NameTable::with_well_known_names();
  NamespaceContext ns;
  EXPECT_EQ(ns.resolve("xml"), well_known_text(WellKnownName::XmlNamespace));
  EXPECT_EQ(ns.resolve(""), "");
  ns.push_scope();
  ns.declare("", "urn:a");
  ns.declare("p", "urn:p");
  ns.push_scope();
  ns.declare("p", "urn:q");
  // Declaring the empty prefix with an empty namespace removes the outer default for this scope,
  // so the snapshot below has no default either.
  ns.declare("", "");
  EXPECT_EQ(ns.resolve("p"), "urn:q");
  EXPECT_EQ(ns.resolve(""), "");
  // The snapshot holds the bindings in force: p appears once with its inner value, and the
  // built-in xml is not listed.
  NamespaceBindings inner = ns.snapshot(t);
  EXPECT_FALSE(inner.default_namespace);
  ASSERT_EQ(inner.pairs.size(), 1u);
  EXPECT_EQ(t.view(inner.pairs[0].second), "urn:q");
  ASSERT_TRUE(ns.pop_scope());
  EXPECT_EQ(ns.resolve("p"), "urn:p");
  EXPECT_EQ(ns.resolve(""), "urn:a");
  ASSERT_TRUE(ns.pop_scope());
  EXPECT_FALSE(ns.has_binding("p"));
  // Both pushed scopes are gone, so another pop reports failure and the outermost level stays.
  EXPECT_FALSE(ns.pop_scope());
}

TEST(Locations, LinesAndColumns) {
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t offset;
    std::uint64_t line, full_column, compact_column;
  } cases[] = {
      {"start", "ab\ncd", 0, 1, 1, 1},
      {"lf_line_start", "ab\ncd", 3, 2, 1, 1},
      {"lf_second_letter", "ab\ncd", 4, 2, 2, 2},
      {"crlf", "ab\r\ncd", 4, 2, 1, 1},
      {"lone_cr", "a\rb", 2, 2, 1, 1},
      {"two_byte_char",
       "x\n\xC3\xA9"
       "b",
       4, 2, 2, 3},
      {"beyond_text", "ab", 10, 1, 3, 11},
      {"inside_a_char", "\xC3\xA9x", 1, 1, 2, 2},
      {"beyond_two_chars", "a\n\xC3\xA9\xC3\xA9", 9, 2, 3, 8},
  };
  for (const Case& c : cases) {
    LineIndex idx = make_line_index("d.xsd", c.text);
    SourceLocation full = locate_offset(idx, c.offset);
    EXPECT_EQ(full.line, c.line) << c.name;
    EXPECT_EQ(full.column, c.full_column) << c.name;
    LineIndexTable compact(LineIndexTable::Form::Compact);
    compact.push(idx);
    auto loc = locate(compact, c.offset, 0);
    ASSERT_TRUE(loc) << c.name;
    EXPECT_EQ(loc->line, c.line) << c.name;
    EXPECT_EQ(loc->column, c.compact_column) << c.name;
    LineIndexTable counted(LineIndexTable::Form::Counted);
    counted.push(idx);
    // The counted form drops the text and must still give the character columns of the full form.
    EXPECT_TRUE(counted.at(0).text.empty()) << c.name;
    EXPECT_EQ(locate(counted, c.offset, 0), full) << c.name;
  }
  LineIndexTable table;
  table.push(make_line_index("a.xsd", "x"));
  // The last argument selects the document. The table holds one, at index 0, so index 1 gives no
  // location.
  EXPECT_FALSE(locate(table, 0, 1));
  EXPECT_EQ(to_string(*locate(table, 0, 0)), "a.xsd:1:1");
  LineIndex empty{"e", "", {}};
  EXPECT_EQ(locate_offset(empty, 0), (SourceLocation{"e", 1, 1}));
}

}  // namespace
}  // namespace corvel
