#include "xpath/document.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using xpath::Document;
using xpath::Node;
using xpath::NodeKind;
using xpath::ParseErrorKind;

std::unique_ptr<Document> parse_ok(std::string_view text, const xpath::ParseOptions& o = {}) {
  auto r = Document::parse(text, o);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().description());
  return r.ok() ? std::move(r).value() : nullptr;
}

// One line per node: kind, qualified name, parent, subtree end, string value.
std::string dump(const Document& d) {
  static const char* kinds[] = {"doc", "elem", "attr", "text", "comment", "pi"};
  std::string out;
  for (xpath::NodeId i = 0; i < d.node_count(); ++i) {
    Node n = d.node(i);
    out += std::to_string(i) + " " + kinds[static_cast<int>(n.kind())] + " " + n.qualified_name() +
           " p=" + (d.parent(i) == xpath::kNoNode ? "-" : std::to_string(d.parent(i))) +
           " e=" + std::to_string(d.subtree_end(i)) + " [" + std::string(n.string_value()) + "]\n";
  }
  return out;
}

TEST(DocumentTree, NodesInDocumentOrderWithAttributesBeforeChildren) {
  auto d = parse_ok(
      "<?xml version='1.0'?><!--c0--><r a='1' b='x&lt;y'>t1<![CDATA[<c>]]>&amp;&#x41;"
      "<k/><?pi some data?><!--c1-->  </r>");
  ASSERT_TRUE(d);
  EXPECT_EQ(dump(*d),
            "0 doc  p=- e=10 [t1<c>&A  ]\n"
            "1 comment  p=0 e=2 [c0]\n"
            "2 elem r p=0 e=10 [t1<c>&A  ]\n"
            "3 attr a p=2 e=4 [1]\n"
            "4 attr b p=2 e=5 [x<y]\n"
            "5 text  p=2 e=6 [t1<c>&A]\n"
            "6 elem k p=2 e=7 []\n"
            "7 pi pi p=2 e=8 [some data]\n"
            "8 comment  p=2 e=9 [c1]\n"
            "9 text  p=2 e=10 [  ]\n");
  Node r = d->document_element();
  EXPECT_EQ(r.id(), 2u);
  std::vector<xpath::NodeId> kids;
  for (Node c : r.children()) kids.push_back(c.id());
  EXPECT_EQ(kids, (std::vector<xpath::NodeId>{5, 6, 7, 8, 9}));
  std::vector<xpath::NodeId> atts;
  for (Node a : r.attributes()) atts.push_back(a.id());
  EXPECT_EQ(atts, (std::vector<xpath::NodeId>{3, 4}));
  EXPECT_EQ(d->next_sibling(5), 6u);
  EXPECT_EQ(d->next_sibling(9), xpath::kNoNode);
  EXPECT_EQ(d->next_sibling(3), xpath::kNoNode);  // attributes are not siblings
  EXPECT_EQ(d->first_child(6), xpath::kNoNode);
}

TEST(DocumentTree, StringValueOfElementIsAllDescendantText) {
  auto d = parse_ok("<a>x<b>y<c>z</c></b><!--no-->w<d/></a>");
  ASSERT_TRUE(d);
  Node a = d->document_element();
  EXPECT_EQ(a.string_value(), "xyzw");
  EXPECT_EQ(a.first_child_element().string_value(), "yz");
  EXPECT_EQ(d->root().string_value(), "xyzw");
  EXPECT_FALSE(d->has_text(a.first_child_element("", "d").id()));
}

TEST(DocumentTree, NamesAreExpandedNamesWithThePrefixKept) {
  auto d = parse_ok(
      "<p:a xmlns:p='urn:u' xmlns='urn:d'><q:b xmlns:q='urn:u' q:x='1' y='2'/><c/>"
      "<e xmlns=''/></p:a>");
  ASSERT_TRUE(d);
  Node a = d->document_element();
  Node b = a.first_child_element();
  EXPECT_EQ(a.namespace_uri(), "urn:u");
  EXPECT_EQ(a.prefix(), "p");
  EXPECT_EQ(b.prefix(), "q");
  EXPECT_EQ(b.qualified_name(), "q:b");
  EXPECT_EQ(a.local_name(), "a");
  // Same expanded name, other prefix: same id.
  auto ab = d->names().find_name("urn:u", "b");
  ASSERT_TRUE(ab);
  EXPECT_EQ(b.name_id(), *ab);
  EXPECT_EQ(b.attribute("urn:u", "x").qualified_name(), "q:x");
  EXPECT_EQ(b.attribute_value("y"), "2");
  EXPECT_FALSE(b.attribute_value("x"));  // x is in a namespace
  EXPECT_EQ(b.attribute_value("urn:u", "x"), "1");
  Node c = a.first_child_element("urn:d", "c");
  ASSERT_TRUE(c);
  EXPECT_EQ(c.prefix(), "");
  Node e = a.first_child_element("", "e");
  ASSERT_TRUE(e);
  EXPECT_EQ(e.namespace_uri(), "");
}

TEST(DocumentTree, NamespaceDeclarationsAndScopes) {
  auto d = parse_ok(
      "<r xmlns:b='urn:b' xmlns='urn:d' xmlns:a='urn:a'>"
      "<s xmlns:c='urn:c' xmlns:a='urn:a2'><t xmlns=''/></s></r>");
  ASSERT_TRUE(d);
  using B = xpath::NamespaceBinding;
  Node r = d->document_element();
  Node s = r.first_child_element();
  Node t = s.first_child_element();
  EXPECT_EQ(d->namespace_declarations(r.id()),
            (std::vector<B>{{"b", "urn:b"}, {"", "urn:d"}, {"a", "urn:a"}}));
  EXPECT_EQ(d->namespace_declarations(t.id()), (std::vector<B>{{"", ""}}));
  // Own declarations first in attribute order, then the parent's without the redeclared ones.
  EXPECT_EQ(d->in_scope_namespaces(s.id()), (std::vector<B>{{"c", "urn:c"},
                                                            {"a", "urn:a2"},
                                                            {"b", "urn:b"},
                                                            {"", "urn:d"},
                                                            {"xml", xpath::kXmlNamespace}}));
  EXPECT_EQ(d->in_scope_namespaces(t.id()),
            (std::vector<B>{
                {"c", "urn:c"}, {"a", "urn:a2"}, {"b", "urn:b"}, {"xml", xpath::kXmlNamespace}}));
  EXPECT_EQ(d->lookup_namespace(t.id(), "a"), "urn:a2");
  EXPECT_EQ(d->lookup_namespace(r.id(), "a"), "urn:a");
  EXPECT_EQ(d->lookup_namespace(s.id(), ""), "urn:d");
  EXPECT_FALSE(d->lookup_namespace(t.id(), ""));
  EXPECT_FALSE(d->lookup_namespace(t.id(), "zz"));
  EXPECT_EQ(d->lookup_namespace(t.id(), "xml"), xpath::kXmlNamespace);
}

TEST(DocumentTree, LineAndColumnOfElements) {
  auto d = parse_ok("<a>\n  <b/><ä/>\n<c\n/></a>");
  ASSERT_TRUE(d);
  Node a = d->document_element();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pos;
  for (Node e : a.child_elements()) pos.emplace_back(e.line(), e.column());
  EXPECT_EQ(a.line(), 1u);
  EXPECT_EQ(a.column(), 1u);
  // Columns count characters: "ä" is one.
  EXPECT_EQ(pos, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, 3}, {2, 7}, {3, 1}}));

  // CR LF and a lone CR end one line each, as expat counts them in its own errors.
  auto crlf = parse_ok("<a>\r\n<b/>\r<c/>\r\n\r\n  <d/></a>");
  ASSERT_TRUE(crlf);
  pos.clear();
  for (Node e : crlf->document_element().child_elements()) pos.emplace_back(e.line(), e.column());
  EXPECT_EQ(pos, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, 1}, {3, 1}, {5, 3}}));
  auto bad = Document::parse("<a>\r\n\r\n  <b></a>");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().line, 3u);
}

TEST(DocumentTree, DeclaredEncodingIsIgnored) {
  auto d = parse_ok("<?xml version='1.0' encoding='ISO-8859-1'?><a>\xC3\xA4</a>");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->document_element().string_value(), "\xC3\xA4");
  EXPECT_TRUE(parse_ok("<?xml version='1.0' encoding='UTF-16'?><a/>"));
}

TEST(DocumentTree, ReaderLookupsByName) {
  auto d = parse_ok("<r xmlns:x='urn:x'><x:L>1</x:L><M/><x:L>2</x:L><L>no</L><x:L>3</x:L></r>");
  ASSERT_TRUE(d);
  Node r = d->document_element();
  std::string got;
  for (Node l : r.child_elements("urn:x", "L")) got += l.string_value();
  EXPECT_EQ(got, "123");
  EXPECT_EQ(r.first_child_element("", "L").string_value(), "no");
  EXPECT_FALSE(r.first_child_element("urn:x", "Missing"));
  EXPECT_TRUE(r.child_elements("urn:nowhere", "L").empty());
  EXPECT_EQ(Node().first_child_element(), Node());
  EXPECT_EQ(r.first_child_element().parent(), r);
  EXPECT_FALSE(d->root().parent());
}

TEST(DocumentTree, ElementNameIndex) {
  auto d = parse_ok("<r xmlns:x='urn:x'><x:a/><b><x:a/></b><a/><x:a/></r>");
  ASSERT_TRUE(d);
  auto name = d->names().find_name("urn:x", "a");
  ASSERT_TRUE(name);
  auto ids = d->elements_named(*name);
  EXPECT_EQ(std::vector<xpath::NodeId>(ids.begin(), ids.end()),
            (std::vector<xpath::NodeId>{2, 4, 6}));
  EXPECT_TRUE(d->elements_named(987654).empty());
}

// Elements and attributes of the same name are listed apart, each in document order, as a scan
// of every node finds them.
TEST(DocumentTree, ElementAndAttributeNameIndexesAsTheScan) {
  auto d = parse_ok(
      "<r xmlns:x='urn:x' x:a='1' a='0'><x:a x:a='2' b='3'><a a='5'/></x:a><b a='4'/>"
      "t<!--c--><x:a/><?p d?><b x:a='6' b='7'/></r>");
  ASSERT_TRUE(d);
  const std::pair<const char*, const char*> kNames[] = {
      {"urn:x", "a"}, {"", "a"}, {"", "b"}, {"", "r"}, {"urn:x", "b"}};
  for (const auto& [ns, local] : kNames) {
    SCOPED_TRACE(std::string(ns) + " " + local);
    auto name = d->names().find_name(ns, local);
    std::vector<xpath::NodeId> elements, attributes;
    for (xpath::NodeId id = 0; id < d->node_count(); ++id) {
      if (!name || d->name(id) != *name) continue;
      if (d->kind(id) == xpath::NodeKind::element) elements.push_back(id);
      if (d->kind(id) == xpath::NodeKind::attribute) attributes.push_back(id);
    }
    if (!name) {
      EXPECT_TRUE(elements.empty() && attributes.empty());
      continue;
    }
    auto e = d->elements_named(*name);
    auto a = d->attributes_named(*name);
    EXPECT_EQ(std::vector<xpath::NodeId>(e.begin(), e.end()), elements);
    EXPECT_EQ(std::vector<xpath::NodeId>(a.begin(), a.end()), attributes);
  }
}

TEST(DocumentTree, SharedNameTableGivesSameIds) {
  auto names = std::make_shared<xpath::NameTable>();
  xpath::NameId pre = names->intern_name("urn:x", "a");
  xpath::ParseOptions o;
  o.names = names;
  auto d1 = parse_ok("<a xmlns='urn:x'/>", o);
  auto d2 = parse_ok("<y:a xmlns:y='urn:x'/>", o);
  ASSERT_TRUE(d1 && d2);
  EXPECT_EQ(d1->document_element().name_id(), pre);
  EXPECT_EQ(d2->document_element().name_id(), pre);
  EXPECT_EQ(d1->shared_names(), names);
}

struct ErrorCase {
  const char* name;
  std::string text;
  std::uint64_t max_nodes;
  ParseErrorKind kind;
  const char* description;  // expected description, or a part of it
};

TEST(DocumentTree, ParseErrors) {
  const std::string laughs =
      "<?xml version='1.0'?><!DOCTYPE lolz [<!ENTITY lol 'lol'>"
      "<!ENTITY lol2 '&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;'>"
      "<!ENTITY lol3 '&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;'>"
      "<!ENTITY lol4 '&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;'>"
      "<!ENTITY lol5 '&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;'>"
      "<!ENTITY lol6 '&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;'>"
      "<!ENTITY lol7 '&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;'>"
      "<!ENTITY lol8 '&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;'>"
      "<!ENTITY lol9 '&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;'>]>"
      "<lolz>&lol9;</lolz>";
  const ErrorCase cases[] = {
      {"mismatched tag", "<a>\n <b></a>", xpath::kMaxNodes, ParseErrorKind::malformed,
       "line 2, column 7: mismatched tag"},
      {"empty text", "", xpath::kMaxNodes, ParseErrorKind::malformed, "no element found"},
      {"unbound prefix", "<p:a/>", xpath::kMaxNodes, ParseErrorKind::malformed, "unbound prefix"},
      {"undefined entity", "<a>&nbsp;</a>", xpath::kMaxNodes, ParseErrorKind::malformed,
       "undefined entity"},
      {"two roots", "<a/><b/>", xpath::kMaxNodes, ParseErrorKind::malformed, "junk after"},
      {"nul character", std::string("<a>\0</a>", 8), xpath::kMaxNodes, ParseErrorKind::malformed,
       "invalid token"},
      {"doctype", "<!DOCTYPE a SYSTEM 'http://x/a.dtd'><a/>", xpath::kMaxNodes,
       ParseErrorKind::doctype, "DTD"},
      {"billion laughs", laughs, xpath::kMaxNodes, ParseErrorKind::doctype, "DTD"},
      // 1 document + 1 element + 2 attributes + 1 text = 5 nodes.
      {"one node over the limit", "<a x='1' y='2'>t</a>", 4, ParseErrorKind::node_limit,
       "more than 4 nodes"},
      {"limit reached by attributes", "<a><b x='1' y='2'/></a>", 4, ParseErrorKind::node_limit,
       "more than 4 nodes"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    xpath::ParseOptions o;
    o.max_nodes = c.max_nodes;
    auto r = Document::parse(c.text, o);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, c.kind);
    std::string desc = r.error().description();
    EXPECT_NE(desc.find(c.description), std::string::npos) << desc;
    EXPECT_EQ(desc.find("DTD") != std::string::npos, c.kind == ParseErrorKind::doctype) << desc;
    EXPECT_GT(r.error().line, 0u);
  }
  xpath::ParseOptions exact;
  exact.max_nodes = 5;
  EXPECT_TRUE(parse_ok("<a x='1' y='2'>t</a>", exact));
}

// The first element of no namespace with that local name.
Node element_named(const Document& d, std::string_view local) {
  const auto name = d.names().find_name("", local);
  if (!name || d.elements_named(*name).empty()) return Node();
  return d.node(d.elements_named(*name).front());
}

// Line and column of a byte offset as expat counts them in a text without CR.
std::pair<std::uint64_t, std::uint64_t> position_of(std::string_view text, std::size_t offset) {
  std::uint64_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return {line, column};
}

// A long run of plain text right after a start tag goes into the tree without expat's look at
// every byte; the tree, the positions after it and the errors stay as expat gives them for a
// short text. Each case runs with a short text (expat sees it: the yardstick of the case) and a
// long one, flat and wrapped in lines.
TEST(DocumentTree, LongPlainTextsReadAsShortOnes) {
  struct Case {
    const char* name;
    std::string text;      // "{T}" stands for the text
    const char* value_of;  // the element whose string value is...
    std::string value;     // ...this, with "{T}" for the text
  };
  // Each has an element <m> after the text, where its line and column are checked.
  const Case cases[] = {
      {"after_start_tag", "<r>\n  <v>{T}</v>\n  <m/>\n</r>", "v", "{T}"},
      {"same_line_after", "<r><v a='1' b=\"2\">{T}</v><m/></r>", "v", "{T}"},
      {"after_empty_element", "<r><e/>{T}<m/></r>", "r", "{T}"},
      {"two_runs", "<r><v>{T}</v><w>{T}</w>\n<m/></r>", "r", "{T}{T}\n"},
      {"in_a_comment", "<r><!-- x>{T}<y -->\n<m/><v>t</v></r>", "r", "\nt"},
      {"in_cdata", "<r><v><![CDATA[x>{T}<y]]></v><m/></r>", "v", "x>{T}<y"},
      {"in_an_attribute", "<r><v a='>{T}'/><m/></r>", "r", ""},
      {"reference_after", "<r><v>{T}&#65;</v><m/></r>", "v", "{T}A"},
  };
  struct ErrorCase {
    const char* name;
    std::string text;
    std::string marker;  // the error stands here ("{T}": where the text begins)...
    std::size_t delta;   // ...and this many characters on
    std::uint64_t max_nodes;
    ParseErrorKind kind;
  };
  const ErrorCase errors[] = {
      {"mismatched_tag_after", "<r><v>{T}</w></r>", "</w>", 2, xpath::kMaxNodes,
       ParseErrorKind::malformed},
      {"error_lines_later", "<r><v>{T}</v>\n\n <m></r>", "</r>", 2, xpath::kMaxNodes,
       ParseErrorKind::malformed},
      {"after_the_root", "<r/>{T}<x/>", "{T}", 0, xpath::kMaxNodes, ParseErrorKind::malformed},
      // document, r, v: the text is the fourth node; the line break after it the fifth.
      {"node_limit_at_the_text", "<r><v>{T}</v></r>", "{T}", 0, 3, ParseErrorKind::node_limit},
      {"node_limit_after", "<r><v>{T}</v>\n<m/></r>", "<m/>", 0, 5, ParseErrorKind::node_limit},
  };
  const auto replace_all = [](std::string s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, from.size(), to);
    return s;
  };
  // The text in its four forms: short and long, on one line and wrapped.
  std::vector<std::pair<std::string, std::string>> runs;
  const std::string symbols = "QUJD REVG+/8=R0hJ SktM";
  for (const std::size_t length : {100u, 5000u}) {
    for (const bool wrapped : {false, true}) {
      std::string run;
      while (run.size() < length) {
        run += symbols;
        if (wrapped && run.size() % 77 > 70) run += '\n';
      }
      runs.emplace_back(std::to_string(length) + (wrapped ? " wrapped" : " flat"), run);
    }
  }
  for (const auto& [form, run] : runs) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + form);
      const std::string text = replace_all(c.text, "{T}", run);
      auto r = Document::parse(text);
      ASSERT_TRUE(r.ok()) << r.error().description();
      const Document& d = **r;
      // Not printed whole: the texts are long.
      EXPECT_TRUE(element_named(d, c.value_of).string_value() == replace_all(c.value, "{T}", run))
          << "string value of <" << c.value_of << ">";
      const Node m = element_named(d, "m");
      ASSERT_TRUE(m);
      const auto [line, column] = position_of(text, text.find("<m/>"));
      EXPECT_EQ(m.line(), line);
      EXPECT_EQ(m.column(), column);
    }
    for (const ErrorCase& c : errors) {
      SCOPED_TRACE(std::string(c.name) + ", " + form);
      const std::string text = replace_all(c.text, "{T}", run);
      const std::size_t marker = c.marker == "{T}" ? c.text.find("{T}") : text.find(c.marker);
      const auto [line, column] = position_of(text, marker + c.delta);
      xpath::ParseOptions o;
      o.max_nodes = c.max_nodes;
      auto r = Document::parse(text, o);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind, c.kind);
      EXPECT_EQ(r.error().line, line);
      EXPECT_EQ(r.error().column, column);
    }
  }
}

// A long text right after a start tag is read many bytes at a time for whether expat would hand
// it on unchanged. Each byte value, at every place of those steps, must read as expat reads it:
// printable ASCII, tab and line feed as they stand, a carriage return as a line feed, and
// anything else ("<", "&", other controls, a lone byte from 0x80 on) refused. "]" and DEL are
// left to expat, which keeps them.
TEST(DocumentTree, EveryByteAtEveryPlaceOfALongText) {
  const std::string run(4200, 'Q');
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool refused =
        (b < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == '<' || c == '&' || b >= 0x80;
    for (std::size_t at :
         {0u, 1u, 15u, 16u, 31u, 32u, 33u, 63u, 64u, 65u, 100u, 127u, 128u, 4095u, 4136u, 4199u}) {
      SCOPED_TRACE("byte " + std::to_string(b) + " at " + std::to_string(at));
      std::string text = run;
      text[at] = c;
      auto r = Document::parse("<r><v>" + text + "</v><m/></r>");
      ASSERT_EQ(r.ok(), !refused);
      if (refused) continue;
      if (c == '\r') text[at] = '\n';
      const Document& d = **r;
      EXPECT_TRUE(element_named(d, "v").string_value() == text);
      EXPECT_EQ(element_named(d, "m").line(), c == '\n' || c == '\r' ? 2u : 1u);
    }
  }
}

// The long texts between two tags are found many bytes at a time: a text just long enough or
// just too short, with its tags at every place in a block, and tags close to the end of the
// input, where the blocks stop, still give expat's tree.
TEST(DocumentTree, LongTextsAtEveryPlaceOfABlock) {
  struct Case {
    const char* name;
    std::string text;  // "{P}": padding in a start tag; "{T}": the text
    const char* value_of;
  };
  const Case cases[] = {
      {"after_start_tag", "<r{P}><v>{T}</v><m/></r>", "v"},
      {"after_closing_tag", "<r{P}><v/>{T}<m/></r>", "r"},
      {"before_the_last_tag", "<r{P}><m/><v>{T}</v></r>", "v"},
      {"attributes_around", "<r{P} a='1'><v b=\"2\">{T}</v><m c='='/></r>", "v"},
  };
  const auto replace_all = [](std::string s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, from.size(), to);
    return s;
  };
  // Many tags close together before the text: the text then lies where they were read.
  std::string packed_tags;
  for (int i = 0; i < 2100; ++i) packed_tags += "<e/>";
  for (const std::size_t length : {4095u, 4096u, 4097u, 4111u}) {
    const std::string run(length, 'Q');
    for (std::size_t pad = 0; pad < 17; ++pad) {
      for (const bool after_packed_tags : {false, true}) {
        for (const Case& c : cases) {
          SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(length) + " bytes, padding " +
                       std::to_string(pad) + (after_packed_tags ? ", after packed tags" : ""));
          std::string text =
              replace_all(replace_all(c.text, "{P}", std::string(pad, ' ')), "{T}", run);
          if (after_packed_tags) text.insert(text.find('>') + 1, packed_tags);
          auto r = Document::parse(text);
          ASSERT_TRUE(r.ok()) << r.error().description();
          const Document& d = **r;
          EXPECT_TRUE(element_named(d, c.value_of).string_value() == run);
          const Node m = element_named(d, "m");
          ASSERT_TRUE(m);
          const auto [line, column] = position_of(text, text.find("<m"));
          EXPECT_EQ(m.line(), line);
          EXPECT_EQ(m.column(), column);
        }
      }
    }
  }
}

TEST(DocumentTree, InputSizeLimit) {
  xpath::ParseOptions o;
  o.max_input_bytes = 10;
  EXPECT_TRUE(parse_ok("<a>123</a>", o));  // exactly 10 bytes
  auto r = Document::parse("<a>1234</a>", o);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ParseErrorKind::input_too_large);
  EXPECT_EQ(r.error().description(), "the text has 11 bytes, more than the limit of 10");
}

std::string deep(std::size_t depth) {
  std::string s;
  s.reserve(depth * 7 + 8);
  for (std::size_t i = 0; i < depth; ++i) s += "<a>";
  s += "x";
  for (std::size_t i = 0; i < depth; ++i) s += "</a>";
  return s;
}

TEST(DocumentTree, MillionDeepDocumentNeedsNoStack) {
  const std::size_t depth = 1'000'000;
  auto d = parse_ok(deep(depth));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->node_count(), depth + 2);
  EXPECT_EQ(d->document_element().string_value(), "x");
  // The innermost text's chain of parents is the whole depth.
  std::size_t up = 0;
  for (Node n = d->node(static_cast<xpath::NodeId>(depth + 1)); n.parent(); n = n.parent()) ++up;
  EXPECT_EQ(up, depth + 1);
  EXPECT_EQ(d->in_scope_namespaces(static_cast<xpath::NodeId>(depth)).size(), 1u);

  xpath::ParseOptions o;
  o.max_nodes = 20'000;
  auto r = Document::parse(deep(depth), o);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ParseErrorKind::node_limit);
}

TEST(DocumentTree, ParsesEverySampleXml) {
  std::size_t parsed = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(FAKTURO_SAMPLES_DIR "/xml")) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    auto r = Document::parse(text);
    EXPECT_TRUE(r.ok()) << e.path() << ": " << (r.ok() ? "" : r.error().description());
    ++parsed;
  }
  EXPECT_GT(parsed, 300u);
}

}  // namespace
