// Stored queries with open spans: a query stored with one set of literal values and loaded for
// a text with others must answer exactly as the query compiled from that text, its error spans
// counted in that text; texts that differ elsewhere are not found, and spans whose text the
// compile reads are refused when writing.
#include "xpath/query_image.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "xpath/xpath.hpp"

namespace {

using xpath::OpenSpan;

// The spans of the marked parts of a text: "«'DE'»" marks the literal 'DE'.
struct Marked {
  std::string text;
  std::vector<OpenSpan> open;
};

Marked marked(std::string_view s) {
  Marked m;
  for (std::size_t i = 0; i < s.size();) {
    if (s.substr(i, 2) == "\xC2\xAB") {  // «
      m.open.push_back({static_cast<std::uint32_t>(m.text.size()), 0});
      i += 2;
    } else if (s.substr(i, 2) == "\xC2\xBB") {  // »
      m.open.back().end = static_cast<std::uint32_t>(m.text.size());
      i += 2;
    } else {
      m.text.push_back(s[i++]);
    }
  }
  return m;
}

struct Fixture {
  std::shared_ptr<xpath::NameTable> names = std::make_shared<xpath::NameTable>();
  xpath::StaticContext context{names};
  std::unique_ptr<xpath::Document> doc;

  Fixture() {
    context.declare_namespace("x", "urn:x");
    xpath::ParseOptions options;
    options.names = names;
    doc = std::move(xpath::Document::parse("<x:a xmlns:x='urn:x'><x:b>DE</x:b><x:b>12</x:b>"
                                           "<?go now?></x:a>",
                                           options))
              .value();
  }

  std::string image(const Marked& stored) {
    auto q = xpath::Query::compile(stored.text, context);
    EXPECT_TRUE(q) << stored.text;
    xpath::QueryImageWriter writer;
    auto added = writer.add(*q, stored.open);
    EXPECT_TRUE(added) << (added ? "" : added.error());
    return writer.finish();
  }

  std::string outcome(const base::Result<xpath::Query, xpath::Error>& q) {
    if (!q) return "static " + q.error().render();
    xpath::Evaluator evaluator;
    auto r = evaluator.evaluate(*q, doc->root());
    if (!r) return "error " + r.error().render();
    std::string out;
    for (const xpath::Item& item : *r) out += item.string_value() + ";";
    return out;
  }
};

TEST(QueryImage, OpenSpansLoadAsTheTextGiven) {
  // A prolog of values computed per document; the error of xs:integer('DE') lies after them.
  const std::string stored =
      "let $c := («'DE'»), $f := («true()»), $n := (xs:decimal(«'0.02'»)) return "
      "if ($f) then (xs:integer($c), //x:b[. = $c]) else ($n * 2, count(//x:b[. != $c]))";
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"the stored values", "let $c := («'DE'»), $f := («true()»), $n := (xs:decimal(«'0.02'»)) "},
      {"a longer string", "let $c := («'ABCDEFG'»), $f := («true()»), $n := (xs:decimal(«'1'»)) "},
      {"an empty string", "let $c := («''»), $f := («true()»), $n := (xs:decimal(«'0.5'»)) "},
      {"a number that casts", "let $c := («'12'»), $f := («true()»), $n := (xs:decimal(«'0'»)) "},
      {"a doubled quote", "let $c := («'it''s'»), $f := («true()»), $n := (xs:decimal(«'7'»)) "},
      {"the other flag", "let $c := («'DE'»), $f := («false()»), $n := (xs:decimal(«'0.5'»)) "},
      {"quotes of the other kind",
       "let $c := («\"D'E\"»), $f := («false()»), "
       "$n := (xs:decimal(«\"-3.25\"»)) "},
  };
  Fixture f;
  const Marked stored_marked = marked(stored);
  const std::string bytes = f.image(stored_marked);
  auto image = xpath::QueryImage::open(bytes);
  ASSERT_TRUE(image);
  const std::string body = stored.substr(stored.find("return"));
  for (const Case& c : cases) {
    const Marked m = marked(std::string(c.text) + body);
    auto i = image->find(m.text, m.open);
    ASSERT_TRUE(i) << c.name;
    xpath::QueryLoader loader(*image, f.names);
    auto loaded = loader.load(*i, m.text, m.open);
    ASSERT_TRUE(loaded) << c.name;
    EXPECT_EQ(loaded->text(), m.text) << c.name;
    EXPECT_EQ(f.outcome(loaded), f.outcome(xpath::Query::compile(m.text, f.context))) << c.name;
  }
}

TEST(QueryImage, OnlyOpenSpansMayDiffer) {
  Fixture f;
  const Marked stored = marked("let $c := («'DE'») return //x:b[. = $c]");
  const std::string bytes = f.image(stored);
  auto image = xpath::QueryImage::open(bytes);
  ASSERT_TRUE(image);
  struct Case {
    const char* name;
    const char* text;
    bool found;
  };
  const Case cases[] = {
      {"another value", "let $c := («'FR'») return //x:b[. = $c]", true},
      {"another body", "let $c := («'FR'») return //x:b[. != $c]", false},
      {"no open span", "let $c := ('DE') return //x:b[. = $c]", false},
      {"a boolean for a string", "let $c := («true()») return //x:b[. = $c]", false},
      {"an expression for a string", "let $c := («'a' || 'b'») return //x:b[. = $c]", false},
      {"a literal left open", "let $c := («'DE») return //x:b[. = $c]", false},
      {"an undoubled quote", "let $c := («'D'E'») return //x:b[. = $c]", false},
  };
  for (const Case& c : cases) {
    const Marked m = marked(c.text);
    EXPECT_EQ(image->find(m.text, m.open).has_value(), c.found) << c.name;
  }
}

TEST(QueryImage, SpansWhoseTextTheCompileReadsAreRefused) {
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"a pattern", "matches('x', «'^x$'»)"},
      {"a code list", "contains(«' A B '», ' A ')"},
      {"a shared lookup", "count(//x:b[. = «'DE'»])"},
      {"no literal", "«1 + 2»"},
      {"part of a literal", "'«DE»'"},
  };
  for (const Case& c : cases) {
    Fixture f;
    const Marked m = marked(c.text);
    auto q = xpath::Query::compile(m.text, f.context);
    ASSERT_TRUE(q) << c.name;
    xpath::QueryImageWriter writer;
    EXPECT_FALSE(writer.add(*q, m.open)) << c.name;
    EXPECT_TRUE(writer.add(*q)) << c.name;
  }
}

// Open values of other lengths before and after an error that lies between them: its span
// moves by the change of the values before it only.
TEST(QueryImage, ErrorSpansBetweenOpenValuesCountInTheTextGiven) {
  const std::string stored =
      "let $c := («'DE'»), $e := (xs:integer($c)), $n := («'x'») return ($n, $e)";
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"longer, then shorter", "let $c := («'DEU'»), $e := (xs:integer($c)), $n := («''») "},
      {"shorter, then longer", "let $c := («'D'»), $e := (xs:integer($c)), $n := («'xyz'») "},
      {"both longer", "let $c := («'DEUT'»), $e := (xs:integer($c)), $n := («'xy'») "},
  };
  Fixture f;
  const std::string bytes = f.image(marked(stored));
  auto image = xpath::QueryImage::open(bytes);
  ASSERT_TRUE(image);
  const std::string body = stored.substr(stored.find("return"));
  for (const Case& c : cases) {
    const Marked m = marked(std::string(c.text) + body);
    auto i = image->find(m.text, m.open);
    ASSERT_TRUE(i) << c.name;
    xpath::QueryLoader loader(*image, f.names);
    const std::string loaded = f.outcome(loader.load(*i, m.text, m.open));
    EXPECT_EQ(loaded, f.outcome(xpath::Query::compile(m.text, f.context))) << c.name;
    EXPECT_EQ(loaded.rfind("error err:FORG0001", 0), 0u) << c.name << ": " << loaded;
  }
}

// Queries of every kind of node and record a stored query holds: loaded from an image, checked
// either way, they answer as compiled.
constexpr const char* kStoredKinds[] = {
    "99999999999999999999999 + 1",
    "-123456789012345678901234567890.25 * 2",
    "(1, 2, 3)[99999999999999999999]",
    "0.1234567890123456789012 = 0.1234567890123456789012",
    "xs:date('2024-02-29+01:00') = xs:date('2024-02-29+01:00')",
    "(1.5e0, 2.25, 'a''b', true(), ())",
    "//x:b[matches(., '^[A-Z]+$')], //x:b[matches(., '^[0-9]+$')]",
    "for $w in tokenize('a,b,,c', ',') return string-length($w)",
    "count(//x:b[contains(' DE FR DE ', concat(' ', ., ' '))])",
    "contains(' A B ', ' C ')",
    "let $f := function($a, $b) { $a + $b } return $f(1, 2)",
    "let $k := 10, $f := function($a) { $a * $k } return $f(4)",
    "let $f := function($a as xs:integer) as xs:integer { $a * 2 } return $f(xs:integer('21'))",
    "let $f := function($s, $self) { if ($s = 0) then 0 else $s + $self($s - 1, $self) } "
    "return $f(4, $f)",
    "//x:b[1] instance of element(x:b)",
    "(/) instance of document-node(element(x:a))",
    "(/) instance of document-node(element(x:b))",
    "count(//processing-instruction('go')), count(//processing-instruction())",
    "some $b in //x:b satisfies $b = '12'",
    "every $b in //x:b satisfies $b castable as xs:integer",
    "//x:b[last()], //x:b[position() = 1], //*[ends-with(name(), 'b')]",
    "if (exists(x:b)) then x:b[2] else ()",
    "string-join(//x:*/local-name(), ','), 1 to 3, -(2), +3",
    "xs:integer('12.0')",
    "(//x:b)[2]/..//@*",
};

TEST(QueryImage, LoadedQueriesAnswerAsCompiled) {
  const std::pair<xpath::ImageCheck, xpath::BlockCheck> checks[] = {
      {xpath::ImageCheck::checksums, xpath::BlockCheck::on_load},
      {xpath::ImageCheck::bounds, xpath::BlockCheck::on_load},
      {xpath::ImageCheck::bounds, xpath::BlockCheck::by_build},  // patterns built on first use
  };
  for (const auto& [check, blocks] : checks) {
    Fixture f;
    xpath::QueryImageWriter writer;
    for (const char* text : kStoredKinds) {
      auto q = xpath::Query::compile(text, f.context);
      ASSERT_TRUE(q) << text << ": " << q.error().render();
      ASSERT_TRUE(writer.add(*q)) << text;
    }
    const std::string bytes = writer.finish();
    auto image = xpath::QueryImage::open(bytes, check, blocks);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->first_unsound(), std::nullopt);
    xpath::QueryLoader loader(*image, f.names);
    for (std::size_t i = 0; i < std::size(kStoredKinds); ++i) {
      const std::string compiled = f.outcome(xpath::Query::compile(kStoredKinds[i], f.context));
      EXPECT_EQ(f.outcome(loader.load(i)), compiled) << kStoredKinds[i];
      EXPECT_EQ(compiled.rfind("static", 0), std::string::npos) << kStoredKinds[i];
    }
  }
}

// Damage the checksums do not look for (an image opened with ImageCheck::bounds): every byte
// of the stored queries changed in turn either makes its query refused or leaves a query that
// runs within its bytes (the sanitizer builds read nothing outside them).
TEST(QueryImage, DamagedBlocksAreRefusedOrRunWithinTheirBytes) {
  // One query with each kind of record: literal texts, a pattern, a code list, a function with
  // typed parameters and a capture, a sequence type, a shared key.
  const char* texts[] = {
      "let $k := 'DE', $f := function($a as xs:string) as xs:boolean { $a = $k } "
      "return //x:b[$f(.)][matches(., '^[A-Z]+$')]",
      "count(//x:b[contains(' DE FR ', concat(' ', ., ' '))]) + 99999999999999999999999",
      "(/) instance of document-node(element(x:a)), count(//x:b[. = '12'])",
  };
  Fixture f;
  xpath::QueryImageWriter writer;
  for (const char* text : texts)
    ASSERT_TRUE(writer.add(*xpath::Query::compile(text, f.context))) << text;
  const std::string good = writer.finish();
  xpath::EvaluationLimits limits;
  limits.max_items = 1u << 12;  // a changed literal may ask for a long range
  limits.max_text_bytes = 1u << 20;
  std::size_t refused = 0;
  std::size_t ran = 0;
  const int flips[] = {0x01, 0x80, 0xFF};
  for (std::size_t at = 0; at < good.size(); ++at) {
    {
      std::string bytes = good;
      bytes[at] = static_cast<char>(bytes[at] ^ flips[at % std::size(flips)]);
      auto image = xpath::QueryImage::open(bytes, xpath::ImageCheck::bounds);
      if (!image) {
        ++refused;
        continue;
      }
      xpath::QueryLoader loader(*image, f.names);
      for (std::size_t i = 0; i < image->size(); ++i) {
        auto q = loader.load(i);
        if (!q) {
          ++refused;
          continue;
        }
        xpath::Evaluator evaluator(limits);
        (void)evaluator.evaluate(*q, f.doc->root());
        ++ran;
      }
    }
  }
  EXPECT_GT(refused, 0u);
  EXPECT_GT(ran, 0u);
}

// What a build vouches for when its image is opened with BlockCheck::by_build: first_unsound()
// names the first query that a checking load refuses, for every byte of the image changed in
// turn, and none for the image as written.
TEST(QueryImage, FirstUnsoundNamesTheQueryALoadRefuses) {
  const char* texts[] = {
      "count(//x:b[. = '12'])",
      "//x:b[matches(., '^[A-Z]+$')][contains(' DE FR ', concat(' ', ., ' '))]",
  };
  Fixture f;
  xpath::QueryImageWriter writer;
  for (const char* text : texts)
    ASSERT_TRUE(writer.add(*xpath::Query::compile(text, f.context))) << text;
  const std::string good = writer.finish();
  ASSERT_EQ(xpath::QueryImage::open(good)->first_unsound(), std::nullopt);
  std::size_t unsound = 0;
  for (std::size_t at = 0; at < good.size(); ++at) {
    std::string bytes = good;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    auto image = xpath::QueryImage::open(bytes);
    if (!image) continue;
    xpath::QueryLoader loader(*image, f.names);
    std::optional<std::size_t> refused;
    for (std::size_t i = 0; i < image->size() && !refused; ++i) {
      if (!loader.load(i)) refused = i;
    }
    EXPECT_EQ(image->first_unsound(), refused) << "byte " << at;
    unsound += refused.has_value();
  }
  EXPECT_GT(unsound, 0u);
}

// A loader that leaves the names its table lacks out (the table of a document read whole)
// answers as the compiled queries, also for names no node has, and changes the table in no way.
TEST(QueryImage, NamesLeftOutAnswerAsInterned) {
  const char* texts[] = {
      "count(//x:zz), count(//x:b[@x:zz]), count(//x:a/x:zz/x:b), exists(//x:b/@zz)",
      "//x:b[not(x:zz)], (//x:zz | //x:b[2]), //x:b[. = //x:zz]",
      "exists(//*:zz), count(//zz:*), count(//x:*), //x:b[1]/ancestor::x:zz",
      "count(//processing-instruction('zz')), count(//processing-instruction('go'))",
      "(//x:b)[1] instance of element(x:zz), (//x:b)[1] instance of element(x:b)",
  };
  Fixture f;
  f.context.declare_namespace("zz", "urn:zz");
  xpath::QueryImageWriter writer;
  for (const char* text : texts) {
    auto q = xpath::Query::compile(text, f.context);
    ASSERT_TRUE(q) << text << ": " << q.error().render();
    ASSERT_TRUE(writer.add(*q)) << text;
  }
  const std::string bytes = writer.finish();
  auto image = xpath::QueryImage::open(bytes);
  ASSERT_TRUE(image);
  // The document alone in a table of its own, as the rule run reads it.
  Fixture alone;
  alone.names = std::make_shared<xpath::NameTable>();
  xpath::ParseOptions options;
  options.names = alone.names;
  alone.doc = std::move(xpath::Document::parse("<x:a xmlns:x='urn:x'><x:b>DE</x:b><x:b>12</x:b>"
                                               "<?go now?></x:a>",
                                               options))
                  .value();
  const std::size_t names = alone.names->name_count();
  const std::size_t strings = alone.names->string_count();
  xpath::QueryLoader loader(*image, alone.names, xpath::QueryLoader::NewNames::missing);
  EXPECT_EQ(alone.names->name_count(), names);
  EXPECT_EQ(alone.names->string_count(), strings);
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    const std::string compiled = f.outcome(xpath::Query::compile(texts[i], f.context));
    EXPECT_EQ(alone.outcome(loader.load(i)), compiled) << texts[i];
    EXPECT_EQ(compiled.rfind("static", 0), std::string::npos) << texts[i];
  }
  EXPECT_EQ(alone.names->name_count(), names);
  EXPECT_EQ(alone.names->string_count(), strings);
}

// The names of a query in many namespaces, met in no order, some of them in the document and
// some not (each absent one of the same length and first and last letters as a present one),
// answer as compiled: in a document table of few strings, and in one with far more strings
// than the image has names.
TEST(QueryImage, NamesOfManyNamespacesMapAsCompiled) {
  constexpr int kSpaces = 11;  // more namespaces than a loader keeps at hand
  auto cat = [](std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) out.append(p);
    return out;
  };
  std::string xml = "<r>";
  for (int k = 0; k < kSpaces; ++k) {
    const std::string n = std::to_string(k);
    xml += cat({"<p", n, ":item xmlns:p", n, "='urn:n", n, "' p", n, ":code='c", n, "'>v", n, "</p",
                n, ":item>"});
  }
  xml += "</r>";
  std::string many = "<all>";  // strings that no query names
  for (int k = 0; k < 4000; ++k) many += cat({"<w", std::to_string(k), "/>"});
  struct Case {
    const char* what;
    std::string xml;
  };
  const Case cases[] = {{"few strings", xml}, {"many strings", cat({many, xml, "</all>"})}};
  std::vector<std::string> texts;
  for (int k = kSpaces - 1; k >= 0; k -= 3) {
    for (int j = 0; j < kSpaces; j += 2) {
      const std::string a = cat({"p", std::to_string(k)});
      const std::string b = cat({"p", std::to_string(j)});
      texts.push_back(cat({"count(//", a, ":item), count(//", b, ":itxm), string(//", b, ":item/@",
                           b, ":code), count(//", a, ":item/@", b, ":cxde), //", a, ":item = 'v",
                           std::to_string(k), "', count(//q:item)"}));
    }
  }
  for (const Case& c : cases) {
    // The queries compiled against the document's own table, then stored and loaded into a
    // fresh table of the document alone, which the loader leaves as it is.
    Fixture compiled;
    Fixture alone;
    alone.names = std::make_shared<xpath::NameTable>();
    for (Fixture* f : {&compiled, &alone}) {
      for (int k = 0; k < kSpaces; ++k)
        f->context.declare_namespace(cat({"p", std::to_string(k)}),
                                     cat({"urn:n", std::to_string(k)}));
      f->context.declare_namespace("q", "urn:absent");
      xpath::ParseOptions options;
      options.names = f->names;
      auto parsed = xpath::Document::parse(c.xml, options);
      ASSERT_TRUE(parsed) << c.what;
      f->doc = std::move(parsed).value();
    }
    xpath::QueryImageWriter writer;
    std::vector<std::string> expected;
    for (const std::string& text : texts) {
      auto q = xpath::Query::compile(text, compiled.context);
      ASSERT_TRUE(q) << text;
      ASSERT_TRUE(writer.add(*q)) << text;
      expected.push_back(compiled.outcome(q));
    }
    const std::string bytes = writer.finish();
    auto image = xpath::QueryImage::open(bytes);
    ASSERT_TRUE(image) << c.what;
    const std::size_t strings = alone.names->string_count();
    xpath::QueryLoader loader(*image, alone.names, xpath::QueryLoader::NewNames::missing);
    for (std::size_t i = 0; i < texts.size(); ++i)
      EXPECT_EQ(alone.outcome(loader.load(i)), expected[i]) << c.what << ": " << texts[i];
    EXPECT_EQ(alone.names->string_count(), strings) << c.what;
  }
}

}  // namespace

// A loader interns the image's names when it is made and nothing when it loads, also for
// queries with patterns and code lists: it may load while documents of its table are read.
TEST(QueryImage, LoadInternsNothing) {
  Fixture f;
  const char* texts[] = {
      "//x:b[matches(., '^[A-Z]+$')]",
      "count(//x:b[contains(' DE FR ', concat(' ', ., ' '))])",
      "string-join(//x:*/local-name(), ',')",
      "//x:b[2] + 1",
  };
  xpath::QueryImageWriter writer;
  for (const char* text : texts) {
    auto q = xpath::Query::compile(text, f.context);
    ASSERT_TRUE(q) << text;
    ASSERT_TRUE(writer.add(*q)) << text;
  }
  const std::string bytes = writer.finish();
  auto image = xpath::QueryImage::open(bytes);
  ASSERT_TRUE(image);
  auto names = std::make_shared<xpath::NameTable>();
  xpath::QueryLoader loader(*image, names);
  const std::size_t name_count = names->name_count();
  const std::size_t strings = names->string_count();
  for (std::size_t i = 0; i < image->size(); ++i) {
    auto q = loader.load(i);
    ASSERT_TRUE(q) << texts[i];
    EXPECT_EQ(q->text(), texts[i]);
  }
  EXPECT_EQ(names->name_count(), name_count);
  EXPECT_EQ(names->string_count(), strings);
}
