#include "fakturo/model/location_path.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fakturo {
namespace {

TEST(LocationPath, TextsFromSharedElements) {
  auto table = std::make_shared<LocationTable>();
  const auto root = table->add(LocationTable::kTop, table->name("Invoice"), 0);
  const auto line2 = table->add(root, table->name("cac:InvoiceLine"), 2);
  const auto id = table->add(line2, table->name("cbc:ID"), 0);
  const auto note = table->add(line2, table->name("cbc:Note"), 11);
  const auto other = table->add(root, table->name("cac:InvoiceLine"), 0);
  const auto whole = table->add_text("written as it is");
  EXPECT_EQ(table->name("cac:InvoiceLine"), table->name(std::string("cac:InvoiceLine")));
  EXPECT_NE(table->name("cac:InvoiceLine"), table->name("cbc:ID"));

  struct Case {
    const char* name;
    std::uint32_t element;
    const char* text;
  };
  const Case cases[] = {
      {"root", root, "/Invoice"},
      {"position", line2, "/Invoice/cac:InvoiceLine[2]"},
      {"below a position", id, "/Invoice/cac:InvoiceLine[2]/cbc:ID"},
      {"two-digit position", note, "/Invoice/cac:InvoiceLine[2]/cbc:Note[11]"},
      {"no position", other, "/Invoice/cac:InvoiceLine"},
      {"whole text", whole, "written as it is"},
  };
  for (const Case& c : cases) {
    const LocationPath path(table, c.element);
    EXPECT_EQ(path.text(), c.text) << c.name;
    EXPECT_EQ(std::string(path), c.text) << c.name;
    EXPECT_EQ(path, LocationPath(c.text)) << c.name;  // shared and given as text alike
  }
  EXPECT_EQ(table->size(), 6u);
}

TEST(LocationPath, Equality) {
  auto table = std::make_shared<LocationTable>();
  const auto r = table->add(LocationTable::kTop, table->name("r"), 0);
  const auto b1 = table->add(r, table->name("b"), 0);
  const auto b2 = table->add(r, table->name("b"), 0);  // the same element added twice
  const auto c = table->add(r, table->name("c"), 0);
  struct Case {
    const char* name;
    LocationPath a, b;
    bool equal;
  };
  const Case cases[] = {
      {"same element", {table, b1}, {table, b1}, true},
      {"same text, other element", {table, b1}, {table, b2}, true},
      {"same text as given", {table, b1}, "/r/b", true},
      {"other text", {table, b1}, {table, c}, false},
      {"empty paths", {}, "", true},
      {"empty and not", {}, {table, r}, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(k.a == k.b, k.equal) << k.name;
    EXPECT_EQ(k.b == k.a, k.equal) << k.name;
  }
  EXPECT_EQ(LocationPath(table, c), "/r/c");
  EXPECT_EQ(LocationPath(table, c), std::string("/r/c"));
  EXPECT_EQ(LocationPath().text(), "");
}

// Names are kept in blocks that grow with the table: every name keeps its text however many
// came after it, a name longer than any block included.
TEST(LocationPath, NamesKeptAcrossBlocks) {
  auto table = std::make_shared<LocationTable>();
  struct Entered {
    std::uint32_t element;
    std::string text;
  };
  std::vector<Entered> entered;
  for (std::size_t i = 0; i < 5'000; ++i) {
    std::string name = std::to_string(i);
    name.append(i % 40, 'x');
    if (i == 2'500) name.assign(200'000, 'L');
    if (i == 2'501) name.clear();
    const bool shared = i % 3 == 0;
    const auto id = shared ? table->name(name) : table->add_name(name);
    std::string text(1, '/');
    text.append(name);
    entered.push_back({table->add(LocationTable::kTop, id, 0), std::move(text)});
    name.assign(name.size(), '#');  // the caller's text changes after
  }
  for (const Entered& e : entered) {
    ASSERT_EQ(LocationPath(table, e.element).text(), e.text) << e.element;
  }
  // Looked up again, a shared name keeps its id; a name added without look-up is not found.
  EXPECT_EQ(table->name("0"), table->name(std::string("0")));
  const auto once = table->add_name("only once");
  const auto twice = table->add_name("only once");
  EXPECT_NE(once, twice);
  EXPECT_NE(table->name("only once"), once);
  EXPECT_EQ(LocationPath(table, table->add(LocationTable::kTop, twice, 4)).text(), "/only once[4]");
}

// A path keeps its table: the paths of a model outlive the reader that made the table.
TEST(LocationPath, KeepsItsTable) {
  LocationPath path;
  {
    auto table = std::make_shared<LocationTable>();
    path = LocationPath(table, table->add(LocationTable::kTop, table->name("a"), 3));
  }
  EXPECT_EQ(path.text(), "/a[3]");
}

// Written without recursion, however deep.
TEST(LocationPath, DeepPath) {
  auto table = std::make_shared<LocationTable>();
  std::uint32_t e = LocationTable::kTop;
  const auto name = table->name("x");
  constexpr std::size_t kDepth = 200'000;
  for (std::size_t i = 0; i < kDepth; ++i) e = table->add(e, name, 0);
  const std::string text = LocationPath(table, e).text();
  EXPECT_EQ(text.size(), 2 * kDepth);
  EXPECT_EQ(text.substr(0, 6), "/x/x/x");
}

}  // namespace
}  // namespace fakturo
