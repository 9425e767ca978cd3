#include "fakturo/reading/field_collection.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/sha256.hpp"
#include "corvel/types/datatype.hpp"
#include "fakturo/reading/xml_parse.hpp"

namespace fakturo {
namespace {

std::unique_ptr<xpath::Document> parse(const std::string& text) {
  auto r = parse_xml(text);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? std::move(*r) : nullptr;
}

// The local names and the text of the elements, "name=text" each.
std::vector<std::string> described(const std::vector<xpath::Node>& nodes) {
  std::vector<std::string> out;
  for (xpath::Node n : nodes) {
    out.push_back(std::string(n.local_name()) + "=" + std::string(n.string_value()));
  }
  return out;
}

TEST(StepMatches, Table) {
  struct Case {
    const char* step;
    const char* local;
    bool matches;
  };
  const Case cases[] = {
      {"cbc:ID", "ID", true}, {"ID", "ID", true},
      {"x:ID", "ID", true},   {"x:y:ID", "ID", false},
      {"A|B", "B", true},     {"A|B", "A", true},
      {"A|B", "C", false},    {"ram:IssuerAssignedID|ram:ID", "ID", true},
      {"A||B", "B", true},    {"", "ID", false},
      {"IDX", "ID", false},   {"id", "ID", false},
      {"cbc:", "ID", false},  {":ID", "ID", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(step_matches(c.step, c.local), c.matches) << c.step << " / " << c.local;
  }
}

TEST(Selection, StepsPathsAndOrder) {
  auto doc = parse(
      "<r xmlns:x='u' xmlns:y='v'>"
      "  <x:B>1</x:B><!-- c --> text <A>2</A><?pi?><y:B>3</y:B>"
      "  <a><b>4</b></a><a><c/><b>5</b><b>6</b></a>"
      "  <m><n>7</n></m><n>8</n>"
      "</r>");
  const xpath::Node r = doc->document_element();
  EXPECT_EQ(described(select_children(r, "A|B")), (std::vector<std::string>{"B=1", "A=2", "B=3"}));
  EXPECT_EQ(described(select_children(r, "q:B")), (std::vector<std::string>{"B=1", "B=3"}));
  EXPECT_EQ(first_child(r, "zz:A|B").string_value(), "1");
  EXPECT_FALSE(first_child(r, "Z"));
  EXPECT_EQ(described(select_all(r, "a/b")), (std::vector<std::string>{"b=4", "b=5", "b=6"}));
  EXPECT_EQ(described(select_all(r, "a//b/")), (std::vector<std::string>{"b=4", "b=5", "b=6"}));
  EXPECT_EQ(select_all(r, ""), std::vector<xpath::Node>{r});
  EXPECT_EQ(select_all(r, "/"), std::vector<xpath::Node>{r});
  EXPECT_EQ(first_at(r, "//"), r);
  // A middle step that matches nothing selects nothing, though n elements exist elsewhere.
  EXPECT_TRUE(select_all(r, "zz/n").empty());
  EXPECT_EQ(described(select_all(r, "m/n")), (std::vector<std::string>{"n=7"}));
  // first_at backtracks: the first a has no c, the second has.
  EXPECT_FALSE(first_at(r, "a/c/d"));
  EXPECT_EQ(first_at(r, "a/c"), select_all(r, "a/c").front());
  EXPECT_EQ(first_at(r, "a/b").string_value(), "4");
  EXPECT_FALSE(first_at(xpath::Node(), "a"));
  // One step: a child only, never a deeper element of the name.
  EXPECT_EQ(first_at(r, "n").string_value(), "8");
  EXPECT_EQ(first_at(r, "q:B").string_value(), "1");
  EXPECT_FALSE(first_at(r, "b"));
  EXPECT_FALSE(first_at(r, "zz"));
  // Paths longer than the readers' walk the same way.
  auto deep = parse(
      "<r><a><a><a><a><a><a><a><a><a><b/><a>x</a></a></a></a></a></a></a></a></a>"
      "</a></r>");
  EXPECT_EQ(first_at(deep->document_element(), "a/a/a/a/a/a/a/a/a/a").string_value(), "x");
  EXPECT_FALSE(first_at(deep->document_element(), "a/a/a/a/a/a/a/a/a/c"));
  EXPECT_TRUE(select_all(xpath::Node(), "").empty());
  // A step with more alternatives than the readers write, all of them names of the document,
  // the matching one last.
  EXPECT_EQ(described(select_children(r, "a|b|c|m|x:n|A")),
            (std::vector<std::string>{"A=2", "a=4", "a=56", "m=7", "n=8"}));
  EXPECT_EQ(first_at(r, "a|b|c|m|n|A").string_value(), "2");
  EXPECT_EQ(first_at(r, "z|y|x|w|c|b|a/b").string_value(), "4");
}

// The readers ask the same step texts over and over, of one document and of the next: what a
// step names is looked up again whenever the document's table is another or has grown, and a
// text of the same length at the same address is compared, not trusted.
TEST(Selection, StepsAskedAgainOfOtherDocuments) {
  auto first = parse("<r><a>1</a><b>2</b></r>");
  auto second = parse("<r><c/><b>3</b><a>4</a></r>");
  const xpath::Node r1 = first->document_element();
  const xpath::Node r2 = second->document_element();
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(first_child(r1, "a").string_value(), "1") << round;
    EXPECT_EQ(first_child(r2, "a").string_value(), "4") << round;
    EXPECT_FALSE(first_child(r1, "c")) << round;
    EXPECT_TRUE(first_child(r2, "c")) << round;
    EXPECT_EQ(first_at(r2, "x:b").string_value(), "3") << round;
  }

  // One table for two documents: the second interns a name the first lacked.
  auto names = std::make_shared<xpath::NameTable>();
  xpath::ParseOptions options;
  options.names = names;
  auto lacking = xpath::Document::parse("<r><a/></r>", options);
  ASSERT_TRUE(lacking.ok());
  const std::string step = "q:late";
  EXPECT_FALSE(first_child((*lacking)->document_element(), step));
  auto having = xpath::Document::parse("<r><late>5</late></r>", options);
  ASSERT_TRUE(having.ok());
  EXPECT_EQ(first_child((*having)->document_element(), step).string_value(), "5");
  EXPECT_EQ(described(select_children((*having)->document_element(), step)),
            (std::vector<std::string>{"late=5"}));

  // One buffer holding one step text after the other.
  std::string text = "a";
  const char* const address = text.data();
  EXPECT_EQ(first_child(r1, text).string_value(), "1");
  text[0] = 'b';
  ASSERT_EQ(text.data(), address);
  EXPECT_EQ(first_child(r1, text).string_value(), "2");
  EXPECT_EQ(described(select_all(r1, text)), (std::vector<std::string>{"b=2"}));
}

TEST(NodeText, TrimsWhiteSpaceAndJoinsDescendantText) {
  auto doc = parse(
      "<r>"
      "<a> x <c>y</c> z </a>"
      "<b> \n\t \r\n </b>"
      "<d>\n    <p>x</p>\n    <p>y</p>\n  </d>"
      "<e>a<!--no-->b<![CDATA[<c>]]>&amp;&#x41;</e>"
      "<f>\xC2\xA0\xE3\x80\x80x\xE2\x80\xAF\xC2\x85</f>"
      "<g/>"
      "<h>  t  </h>"
      "</r>");
  const xpath::Node r = doc->document_element();
  auto text = [&](const char* path) { return node_text(first_at(r, path)); };
  EXPECT_EQ(text("a"), "x y z");
  EXPECT_EQ(text("b"), std::nullopt);
  EXPECT_EQ(text("d"), "x\n    y");
  EXPECT_EQ(text("e"), "ab<c>&A");
  EXPECT_EQ(text("f"), "x");
  EXPECT_EQ(text("g"), std::nullopt);
  EXPECT_EQ(text("zz"), std::nullopt);
  EXPECT_EQ(raw_text_at(r, "h"), "  t  ");
  EXPECT_EQ(raw_text_at(r, "g"), "");
  EXPECT_EQ(raw_text_at(r, "zz"), std::nullopt);
}

TEST(AttributeValue, FirstByLocalNameTrimmed) {
  auto doc = parse(
      "<r xmlns:x='u'>"
      "<a schemeID=' 0088 '/><b schemeID='  '/><c x:schemeID='A' schemeID='B'/>"
      "<d x:schemeID=' ' schemeID='B'/><e/>"
      "</r>");
  const xpath::Node r = doc->document_element();
  auto attr = [&](const char* path) { return attribute_value(first_at(r, path), "schemeID"); };
  EXPECT_EQ(attr("a"), "0088");
  EXPECT_EQ(attr("b"), std::nullopt);
  EXPECT_EQ(attr("c"), "A");
  EXPECT_EQ(attr("d"), std::nullopt);  // the first one decides, even when empty
  EXPECT_EQ(attr("e"), std::nullopt);
  EXPECT_EQ(attribute_value(xpath::Node(), "schemeID"), std::nullopt);
}

TEST(FieldCollector, LocationPaths) {
  struct Case {
    const char* name;
    const char* xml;
    const char* target;  // path from the root element
    const char* location;
  };
  const Case cases[] = {
      {"root element alone", "<Invoice xmlns='u'/>", "", "/Invoice"},
      {"default namespace, several lines",
       "<Invoice xmlns='u' xmlns:cac='a' xmlns:cbc='b'><cac:InvoiceLine/>"
       "<cac:InvoiceLine><cac:Item><cbc:Name>n</cbc:Name></cac:Item></cac:InvoiceLine></Invoice>",
       "InvoiceLine/Item/Name", "/Invoice/cac:InvoiceLine[2]/cac:Item/cbc:Name"},
      {"prefixed root", "<ubl:Invoice xmlns:ubl='u'><ubl:ID/></ubl:Invoice>", "ID",
       "/ubl:Invoice/ubl:ID"},
      {"same local name in two namespaces", "<r xmlns:x='u' xmlns:y='v'><x:Item/><y:Item/></r>",
       "zz:Item", "/r/x:Item[1]"},
      {"no index without a sibling of the same local name", "<r><a/><b/><c/></r>", "b", "/r/b"},
      {"no namespace", "<r xmlns:p='u'><a><b/></a></r>", "a/b", "/r/a/b"},
      {"the element's own declaration comes first", "<r xmlns:p='u'><p:x xmlns:q='u'/></r>", "x",
       "/r/q:x"},
      {"first binding in attribute order", "<r xmlns:b='u' xmlns:a='u'><a:x/></r>", "x", "/r/b:x"},
      {"a redeclared prefix is left out",
       "<r xmlns:p='u' xmlns:q='u'><q:s xmlns:p='v'><q:x/></q:s></r>", "s/x", "/r/q:s/q:x"},
      {"default namespace preferred by declaration order", "<r xmlns='u' xmlns:p='u'><x/></r>", "x",
       "/r/x"},
      {"undeclared default namespace", "<r xmlns='u'><b xmlns=''><c/></b></r>", "b/c", "/r/b/c"},
      {"xml prefix", "<r><xml:a/></r>", "a", "/r/xml:a"},
  };
  for (const Case& c : cases) {
    auto doc = parse(c.xml);
    ASSERT_TRUE(doc) << c.name;
    FieldCollector fc;
    const xpath::Node target = first_at(doc->document_element(), c.target);
    ASSERT_TRUE(target) << c.name;
    EXPECT_EQ(fc.location_path(target), c.location) << c.name;
    EXPECT_EQ(fc.location_path(target), c.location) << c.name << " (cached)";
  }
  // The second of the two Items; then the same collector on another document.
  auto doc = parse("<r xmlns:x='u' xmlns:y='v'><x:Item/><y:Item/></r>");
  FieldCollector fc;
  EXPECT_EQ(fc.location_path(select_children(doc->document_element(), "Item")[1]), "/r/y:Item[2]");
  auto other = parse("<s xmlns:z='u'><z:Item/></s>");
  EXPECT_EQ(fc.location_path(first_child(other->document_element(), "Item")), "/s/z:Item");
}

TEST(FieldCollector, PushedFields) {
  auto doc = parse(
      "<r><id schemeID='0088'>4711</id><id2>4711</id2><empty schemeID='x'> </empty>"
      "<n></n><n>second</n><Name>x</Name></r>");
  const xpath::Node r = doc->document_element();
  FieldCollector fc;

  const auto with_scheme = push_identifier(fc, first_at(r, "id"), "BT-29");
  EXPECT_EQ(with_scheme, (Identifier{"4711", "0088"}));
  fc.context = "Position 3.1";
  EXPECT_EQ(push_identifier(fc, first_at(r, "id2"), "BT-29"), (Identifier{"4711", std::nullopt}));
  fc.context.reset();
  EXPECT_EQ(push_identifier(fc, first_at(r, "empty"), "BT-29"), std::nullopt);
  EXPECT_EQ(push_identifier(fc, xpath::Node(), "BT-29"), std::nullopt);
  // The first n is empty: nothing is pushed, the later n is not tried.
  EXPECT_EQ(push_text_field(fc, r, "n", "BT-1"), std::nullopt);
  EXPECT_EQ(push_text_field(fc, r, "Name", "BT-999"), "x");
  push_field(fc, "", "v", r);
  // The fields keep views of their ids: an id held in a string that changes or goes away.
  for (const char* id : {"BT-1", "BT-137", "id of no term"}) {
    auto held = std::make_unique<std::string>(id);
    push_field(fc, *held, "w", r);
    held->assign(held->size(), '#');
  }

  const std::vector<InvoiceField> expected = {
      {"BT-29", "Verkäufer – Kennung", "4711  [0088]", "/r/id", std::nullopt},
      {"BT-29", "Verkäufer – Kennung", "4711", "/r/id2", "Position 3.1"},
      {"BT-999", "", "x", "/r/Name", std::nullopt},
      {"", "", "v", "/r", std::nullopt},
      {"BT-1", "Rechnungsnummer", "w", "/r", std::nullopt},
      {"BT-137", "", "w", "/r", std::nullopt},
      {"id of no term", "", "w", "/r", std::nullopt},
  };
  EXPECT_EQ(fc.fields, expected);
}

TEST(ReadAttachment, Base64Contents) {
  struct Case {
    const char* name;
    const char* element;                 // the embedded document element
    std::optional<std::string> decoded;  // none: not decodable
  };
  const Case cases[] = {
      {"one byte", "<b>QQ==</b>", "A"},
      {"missing padding", "<b>QQ</b>", std::nullopt},
      {"over indented lines", "<b>\n   QUJD\n   REVG\r\n\t</b>", "ABCDEF"},
      {"blanks inside", "<b>QU JD&#x2003;REVG</b>", "ABCDEF"},
      {"empty", "<b/>", ""},
      {"blank", "<b>   </b>", ""},
      {"one padding", "<b>QUI=</b>", "AB"},
      {"padding bits set", "<b>QR==</b>", std::nullopt},
      {"padding bits set (one =)", "<b>QUJ=</b>", std::nullopt},
      {"three padding", "<b>Q===</b>", std::nullopt},
      {"only padding", "<b>====</b>", std::nullopt},
      {"padding inside", "<b>QQ==QQ==</b>", std::nullopt},
      {"wrong length", "<b>QUJDR</b>", std::nullopt},
      {"url alphabet", "<b>-_8=</b>", std::nullopt},
      {"standard alphabet", "<b>+/8=</b>", std::string("\xfb\xff", 2)},
  };
  for (const Case& c : cases) {
    auto doc = parse(std::string("<r>") + c.element + "</r>");
    ASSERT_TRUE(doc) << c.name;
    InvoiceModel model;
    InvoiceAttachment a;
    a.filename = "rechnung.pdf";
    a.mime = "application/pdf";
    FieldCollector fc;
    read_attachment(model, a, first_at(doc->document_element(), "b"), fc);
    ASSERT_EQ(fc.fields.size(), 1u) << c.name;
    EXPECT_EQ(fc.fields[0].bt, "BT-125") << c.name;
    EXPECT_EQ(fc.fields[0].value, "rechnung.pdf (application/pdf)") << c.name;
    EXPECT_EQ(fc.fields[0].path, "/r/b") << c.name;
    if (c.decoded) {
      EXPECT_TRUE(model.parse_warnings.empty()) << c.name;
      EXPECT_TRUE(a.has_content) << c.name;
      EXPECT_EQ(a.size, c.decoded->size()) << c.name;
      EXPECT_EQ(a.sha256, base::sha256_hex(*c.decoded)) << c.name;
    } else {
      EXPECT_EQ(model.parse_warnings,
                std::vector<std::string>{
                    "Anlage rechnung.pdf (application/pdf): Base64-Inhalt ist nicht dekodierbar."})
          << c.name;
      EXPECT_FALSE(a.has_content) << c.name;
      EXPECT_EQ(a.size, std::nullopt) << c.name;
      EXPECT_EQ(a.sha256, std::nullopt) << c.name;
    }
  }
}

// The invoice reader and the schema's base64Binary read a wrapped value as the same octets,
// and the schema type gives it the value of the unwrapped text.
TEST(ReadAttachment, AgreesWithTheSchemaType) {
  std::string octets;
  for (int i = 0; i < 200; ++i) octets.push_back(static_cast<char>(i * 7 % 256));
  const std::string plain = corvel::canonical_string(corvel::TypedValue::bytes(
      corvel::TypedValueKind::Base64Binary, octets, corvel::BuiltInType::Base64Binary));
  ASSERT_EQ(plain.size(), 268u);
  const auto wrapped = [&](std::string_view line_break, std::string_view indent) {
    std::string out;
    for (std::size_t i = 0; i < plain.size(); i += 76) {
      out.append(line_break).append(indent).append(plain.substr(i, 76));
    }
    return out.append(line_break);
  };
  struct Case {
    const char* name;
    std::string text;  // element content as written in the XML
  };
  const Case cases[] = {
      {"unwrapped", plain},
      {"lines_of_76_lf", wrapped("\n", "")},
      {"lines_of_76_crlf_indented", wrapped("\r\n", "      ")},
      {"tabs_and_single_blanks", wrapped("\t", " ")},
  };
  for (const Case& c : cases) {
    auto doc = parse("<r><b>" + c.text + "</b></r>");
    ASSERT_TRUE(doc) << c.name;
    const xpath::Node b = first_at(doc->document_element(), "b");
    InvoiceModel model;
    InvoiceAttachment a;
    FieldCollector fc;
    read_attachment(model, a, b, fc);
    EXPECT_TRUE(model.parse_warnings.empty()) << c.name;
    EXPECT_EQ(a.size, octets.size()) << c.name;
    EXPECT_EQ(a.sha256, base::sha256_hex(octets)) << c.name;
    // The schema type reads the element's text after the XML reader's line-end handling.
    const auto typed =
        corvel::datatype_for(corvel::BuiltInType::Base64Binary)->parse(b.string_value());
    ASSERT_TRUE(typed) << c.name << ": " << corvel::to_string(typed.error());
    EXPECT_EQ(typed->as_text(), octets) << c.name;
    EXPECT_EQ(corvel::canonical_string(*typed), plain) << c.name;
  }
}

// An attachment larger than the pieces it is decoded and hashed in, with a bad symbol near
// its end: the digest is that of the whole, the refusal comes however late.
TEST(ReadAttachment, LongerThanThePiecesItIsReadIn) {
  std::string octets;
  for (int i = 0; i < 200'000; ++i) octets.push_back(static_cast<char>(i * 131 % 251));
  std::string text = corvel::canonical_string(corvel::TypedValue::bytes(
      corvel::TypedValueKind::Base64Binary, octets, corvel::BuiltInType::Base64Binary));
  std::string wrapped;
  for (std::size_t i = 0; i < text.size(); i += 76) wrapped.append("\n").append(text, i, 76);
  for (const bool spoiled : {false, true}) {
    std::string content = wrapped;
    if (spoiled) content[content.size() - 10] = '*';
    auto doc = parse("<r><b>" + content + "</b></r>");
    ASSERT_TRUE(doc);
    InvoiceModel model;
    InvoiceAttachment a;
    FieldCollector fc;
    read_attachment(model, a, first_at(doc->document_element(), "b"), fc);
    EXPECT_EQ(a.has_content, !spoiled);
    EXPECT_EQ(model.parse_warnings.size(), spoiled ? 1u : 0u);
    if (!spoiled) {
      EXPECT_EQ(a.size, octets.size());
      EXPECT_EQ(a.sha256, base::sha256_hex(octets));
    }
  }
}

TEST(ReadAttachment, WithoutFileNameAndMimeCode) {
  auto doc = parse("<r><b>not base64!</b></r>");
  InvoiceModel model;
  InvoiceAttachment a;
  FieldCollector fc;
  read_attachment(model, a, first_at(doc->document_element(), "b"), fc);
  ASSERT_EQ(fc.fields.size(), 1u);
  EXPECT_EQ(fc.fields[0].value, "eingebettete Datei ()");
  EXPECT_EQ(model.parse_warnings, std::vector<std::string>{"Anlage eingebettete Datei (): "
                                                           "Base64-Inhalt ist nicht dekodierbar."});
}

}  // namespace
}  // namespace fakturo

namespace fakturo {
namespace {

// Many prefixes for one namespace and many elements with declarations of their own: the paths
// still come out, bounded in work (each element is written with a prefix of its namespace).
TEST(FieldCollector, ManyBindingsOfOneNamespace) {
  constexpr int kBindings = 20'000;
  std::string xml = "<r xmlns='u'";
  for (int i = 0; i < kBindings; ++i) xml += " xmlns:p" + std::to_string(i) + "='u'";
  xml += ">";
  for (int i = 0; i < kBindings; ++i) xml += "<p7:x xmlns:q='v'><p7:y>1</p7:y></p7:x>";
  xml += "</r>";
  auto doc = parse(xml);
  ASSERT_TRUE(doc);
  FieldCollector fc;
  const std::vector<xpath::Node> xs = select_children(doc->document_element(), "x");
  ASSERT_EQ(xs.size(), static_cast<std::size_t>(kBindings));
  // The default namespace is the first binding of u in scope.
  for (std::size_t i = 0; i < xs.size(); ++i) {
    EXPECT_EQ(fc.location_path(first_child(xs[i], "y")), "/r/x[" + std::to_string(i + 1) + "]/y");
  }
}

}  // namespace
}  // namespace fakturo

namespace fakturo {
namespace {

// The path of an element written out the plain way (no namespaces in these documents): every
// sibling of the same name counted for each step.
std::string plain_path(xpath::Node e) {
  std::string path;
  for (; e && e.is_element(); e = e.parent()) {
    std::string step(e.local_name());
    const xpath::Node parent = e.parent();
    if (parent && parent.is_element()) {
      std::size_t position = 0;
      std::size_t count = 0;
      for (xpath::Node c : parent.child_elements()) {
        if (c.local_name() != e.local_name()) continue;
        ++count;
        if (c.id() == e.id()) position = count;
      }
      if (count >= 2) step += "[" + std::to_string(position) + "]";
    }
    path = "/" + step + path;
  }
  return path;
}

// Deep nesting, with two branches below a common stem: whatever element was asked before, the
// path found shares exactly the elements above the one asked that both have in common.
TEST(FieldCollector, PathsAcrossDeepBranches) {
  std::string xml = "<r>";
  for (int i = 0; i < 50; ++i) xml += "<s>";
  for (int i = 0; i < 150; ++i) xml += "<a>";
  for (int i = 0; i < 150; ++i) xml += "</a>";
  for (int i = 0; i < 100; ++i) xml += "<b><x/>";
  for (int i = 0; i < 100; ++i) xml += "</b>";
  xml += "<a/>";
  for (int i = 0; i < 50; ++i) xml += "</s>";
  xml += "</r>";
  auto doc = parse(xml);
  ASSERT_TRUE(doc);
  std::vector<xpath::Node> elements;
  for (xpath::NodeId id = 0; id < doc->node_count(); ++id) {
    if (doc->kind(id) == xpath::NodeKind::element) elements.push_back(doc->node(id));
  }
  std::vector<xpath::Node> order;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    order.push_back(elements[(i * 7919) % elements.size()]);
    order.push_back(elements[elements.size() - 1 - i]);
  }
  FieldCollector fc;
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(fc.path_of(order[i]).text(), plain_path(order[i])) << "ask " << i;
  }
}

// One expanded name written with the prefix of its place: the step of a name whose namespace
// has several prefixes is not the same everywhere, and the path of each element says its own.
TEST(FieldCollector, OneNameUnderTwoPrefixes) {
  auto doc =
      parse("<r xmlns:p='u' xmlns:n='w'><p:x/><n:y/><s xmlns:q='u'><q:x/><n:y/></s><p:x/></r>");
  ASSERT_TRUE(doc);
  const xpath::Node r = doc->document_element();
  FieldCollector fc;
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(fc.location_path(select_children(r, "x")[0]), "/r/p:x[1]") << round;
    EXPECT_EQ(fc.location_path(first_at(r, "s/x")), "/r/s/q:x") << round;
    EXPECT_EQ(fc.location_path(first_at(r, "s/y")), "/r/s/n:y") << round;
    EXPECT_EQ(fc.location_path(first_child(r, "y")), "/r/n:y") << round;
    EXPECT_EQ(fc.location_path(select_children(r, "x")[1]), "/r/p:x[2]") << round;
  }
}

// Paths asked for in document order, backwards and jumping between subtrees, below parents with
// few and with many children (counted each time or once for all), come out as written plainly,
// also after later fields have added to the shared table.
TEST(FieldCollector, PathsInAnyOrderBelowSmallAndLargeParents) {
  for (const int children : {1, 2, 31, 32, 33, 34, 200}) {
    std::string xml = "<r><head/>";
    for (int i = 0; i < children; ++i) {
      const char* name = i % 3 == 2 ? "b" : "a";
      xml += std::string("<") + name + "><!-- c -->t<x/><y/><x><z/></x></" + name + ">";
    }
    xml += "<head/></r>";
    auto doc = parse(xml);
    ASSERT_TRUE(doc);
    std::vector<xpath::Node> elements;
    for (xpath::NodeId id = 0; id < doc->node_count(); ++id) {
      if (doc->kind(id) == xpath::NodeKind::element) elements.push_back(doc->node(id));
    }
    std::vector<xpath::Node> order = elements;
    order.insert(order.end(), elements.rbegin(), elements.rend());
    for (std::size_t i = 0; i < elements.size(); ++i) {
      order.push_back(elements[(i * 7919) % elements.size()]);
    }
    FieldCollector fc;
    std::vector<LocationPath> paths;
    for (xpath::Node e : order) paths.push_back(fc.path_of(e));
    for (std::size_t i = 0; i < order.size(); ++i) {
      EXPECT_EQ(paths[i].text(), plain_path(order[i])) << children << " children, ask " << i;
    }
  }
}

// The places of the children of large parents are counted per name in a table kept across
// parents and documents: each parent must find it as if new, whichever names came before.
TEST(FieldCollector, PlacesBelowSeveralLargeParentsAndDocuments) {
  struct Case {
    const char* name;
    std::vector<std::string> parents;  // the children of each parent, one letter each
  };
  const Case cases[] = {
      {"same_names", {std::string(40, 'a') + "b", std::string(40, 'a') + "b"}},
      {"other_names", {std::string(35, 'a') + "bb", std::string(20, 'c') + std::string(20, 'd')}},
      {"one_of_each_then_many", {"abcdefghijklmnopqrstuvwxyzABCDEFGH", std::string(50, 'e') + "f"}},
      {"small_between_large", {std::string(33, 'g') + "h", "gh", std::string(33, 'h') + "g"}},
  };
  FieldCollector fc;  // one for all documents, as a session keeps it
  std::vector<std::unique_ptr<xpath::Document>> docs;  // alive: each at an address of its own
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string xml = "<r>";
    for (const std::string& children : c.parents) {
      xml += "<p>";
      for (const char n : children) xml += std::string("<") + n + "/>";
      xml += "</p>";
    }
    xml += "</r>";
    docs.push_back(parse(xml));
    const auto& doc = docs.back();
    ASSERT_TRUE(doc);
    for (xpath::NodeId id = 0; id < doc->node_count(); ++id) {
      if (doc->kind(id) != xpath::NodeKind::element) continue;
      EXPECT_EQ(fc.path_of(doc->node(id)).text(), plain_path(doc->node(id)));
    }
  }
}

}  // namespace
}  // namespace fakturo
