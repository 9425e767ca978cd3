// Queries compiled with NewNames::missing against the table of a document read whole: they
// answer as the queries compiled with their names interned, also on a document of another table,
// and leave the table as it is, so that another thread may read it meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "evaluation_fixture.hpp"
#include "xpath/xpath.hpp"

namespace {

constexpr const char* kDocument =
    "<x:a xmlns:x='urn:x' x:code='c'><x:b id='1'>DE</x:b><x:b>12</x:b><?go now?>"
    "<c/></x:a>";

// The outcome of a query compiled in `context` on the document, or of its static error.
std::string outcome(std::string_view text, const xpath::StaticContext& context,
                    const xpath::Document& doc) {
  auto q = xpath::Query::compile(text, context);
  if (!q) return "static " + q.error().render();
  xpath::Evaluator evaluator;
  return xpath_test::outcome(evaluator.evaluate(*q, doc.root()), true);
}

xpath::StaticContext context_of(std::shared_ptr<xpath::NameTable> names,
                                xpath::NewNames new_names) {
  xpath::StaticContext context(std::move(names));
  context.declare_namespace("x", "urn:x");
  context.declare_namespace("zz", "urn:zz");
  context.set_new_names(new_names);
  return context;
}

std::unique_ptr<xpath::Document> parse(const std::string& text,
                                       std::shared_ptr<xpath::NameTable> names) {
  xpath::ParseOptions options;
  options.names = std::move(names);
  auto d = xpath::Document::parse(text, options);
  EXPECT_TRUE(d);
  return d ? std::move(d).value() : nullptr;
}

struct Case {
  const char* name;
  const char* text;
};

// Names the document has, lacks wholly, or has only in part (a local name or a URI it knows,
// in a pairing it lacks), in every kind of name test.
const Case kCases[] = {
    {"known names", "count(//x:b), string(//x:b[1]/@id), //x:b[@id]/string(), count(//c)"},
    {"unknown element", "count(//x:zz), exists(//x:b/x:zz), //x:b[not(x:zz)]/string()"},
    {"unknown attribute", "count(//@zz), count(//x:b[@x:id]), exists(//@x:zz)"},
    {"known local, other namespace", "count(//b), count(//zz:b), count(//x:c), count(//@x:id)"},
    {"known namespace, other local", "count(//x:id), count(//x:a/@code)"},
    {"wildcards", "count(//*:b), count(//*:zz), count(//x:*), count(//zz:*), count(//@x:*)"},
    {"a union and a comparison", "count(//x:zz | //x:b), //x:b[. = //x:zz]/string()"},
    {"kind tests", "(//x:b)[1] instance of element(x:zz), (//x:b)[1] instance of element(x:b)"},
    {"instruction targets",
     "count(//processing-instruction('zz')), count(//processing-instruction('go'))"},
    {"ancestors", "count(//x:b[1]/ancestor::x:zz), count(//x:b[1]/ancestor::x:a)"},
    {"an unknown name twice", "count(//x:zz) + count(//x:zz/x:zz)"},
};

TEST(NamesLeftOut, AnswerAsInternedAndLeaveTheTable) {
  auto interned = std::make_shared<xpath::NameTable>();
  const auto interned_doc = parse(kDocument, interned);
  const auto interning = context_of(interned, xpath::NewNames::intern);
  auto frozen = std::make_shared<xpath::NameTable>();
  const auto frozen_doc = parse(kDocument, frozen);
  const auto leaving = context_of(frozen, xpath::NewNames::missing);
  const std::size_t names = frozen->name_count();
  const std::size_t strings = frozen->string_count();
  for (const Case& c : kCases) {
    const std::string expected = outcome(c.text, interning, *interned_doc);
    EXPECT_EQ(expected.rfind("static", 0), std::string::npos) << c.name << ": " << expected;
    EXPECT_EQ(outcome(c.text, leaving, *frozen_doc), expected) << c.name;
    EXPECT_EQ(frozen->name_count(), names) << c.name;
    EXPECT_EQ(frozen->string_count(), strings) << c.name;
  }
}

// A query that left names out keeps their texts: on a document of another table that has
// them, they are found.
TEST(NamesLeftOut, FoundOnADocumentThatHasThem) {
  const std::string other =
      "<x:a xmlns:x='urn:x' xmlns:zz='urn:zz'><x:zz zz='1'><zz:b/><x:b>DE</x:b></x:zz>"
      "<?zz here?></x:a>";
  auto own = std::make_shared<xpath::NameTable>();
  const auto own_doc = parse(kDocument, own);
  const auto leaving = context_of(own, xpath::NewNames::missing);
  auto interned = std::make_shared<xpath::NameTable>();
  const auto interning = context_of(interned, xpath::NewNames::intern);
  const auto other_doc = parse(other, std::make_shared<xpath::NameTable>());
  for (const Case& c : kCases) {
    auto left_out = xpath::Query::compile(c.text, leaving);
    ASSERT_TRUE(left_out) << c.name;
    auto compiled = xpath::Query::compile(c.text, interning);
    ASSERT_TRUE(compiled) << c.name;
    xpath::Evaluator evaluator;
    EXPECT_EQ(xpath_test::outcome(evaluator.evaluate(*left_out, other_doc->root()), true),
              xpath_test::outcome(evaluator.evaluate(*compiled, other_doc->root()), true))
        << c.name;
  }
}

// One thread compiles queries full of names the document lacks while another reads the
// document's names: a compile that interned would race with the reads.
TEST(NamesLeftOut, CompileWhileAnotherThreadReadsTheNames) {
  auto names = std::make_shared<xpath::NameTable>();
  const auto doc = parse(kDocument, names);
  const auto leaving = context_of(names, xpath::NewNames::missing);
  const std::size_t strings = names->string_count();
  std::atomic<bool> compiled{false};
  std::size_t reads = 0;
  std::thread reader([&] {
    // At least one pass, however soon the compiles end.
    do {
      for (xpath::NodeId id = 0; id < doc->node_count(); ++id) {
        const xpath::Node n = doc->node(id);
        reads += n.local_name().size() + n.namespace_uri().size();
        reads += names->find("zz0").has_value() ? 1 : 0;
      }
    } while (!compiled.load(std::memory_order_acquire));
  });
  for (int k = 0; k < 200; ++k) {
    const std::string n = "zz" + std::to_string(k);
    const std::string text = "count(//x:" + n + ") + count(//@" + n + ") + count(//zz:*) + " +
                             "count(//processing-instruction('" + n + "'))";
    EXPECT_TRUE(xpath::Query::compile(text, leaving)) << text;
  }
  compiled.store(true, std::memory_order_release);
  reader.join();
  EXPECT_GT(reads, 0u);
  EXPECT_EQ(names->string_count(), strings);
}

}  // namespace
