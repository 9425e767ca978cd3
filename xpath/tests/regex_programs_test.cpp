// The two programs of a pattern: the ASCII one (RE2's Latin-1 encoding) must match every ASCII
// text as the full UTF-8 one does, with the same spans and groups from every start, and any
// text when the pattern names nothing beyond ASCII; replace and tokenize are loops over these
// finds. Patterns known to compile are shared by text across queries and images, prepared
// once, also when several threads ask at once.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/utf8.hpp"
#include "regex.hpp"
#include "xpath/query_image.hpp"
#include "xpath/xpath.hpp"

namespace {

using xpath::detail::Regex;

// The patterns of the published rules (literal ones and the values of their variables), then
// hostile ones: negated classes, ".", the digit and blank escapes, anchors, quantifiers, groups,
// alternatives, characters beyond ASCII.
const char* const kPatterns[] = {
    "([ \\n\\r\\t\\s])",
    "^\\d+$",
    "\\s",
    "(\\r?\\n)",
    "#.+#",
    "#",
    "^[A-Z]{2}[0-9]{2}[a-zA-Z0-9]{0,30}$",
    "^\\s*(\\d{4})(1[0-2]|0[1-9]){1}(3[01]|[12][0-9]|0[1-9]){1}\\s*$",
    "urn:fdc:peppol.eu:2017:poacc:billing:([0-9]{2}):1.0",
    "^[^@\\s]+@([^@.\\s]+\\.)+[^@.\\s]+$",
    "(^|\\r?\\n)#(SKONTO)#TAGE=([0-9]+#PROZENT=[0-9]+\\.[0-9]{2})(#BASISBETRAG=-?[0-9]+\\.[0-9]{2})"
    "?#$",
    ".*([0-9].*){3,}.*",
    "^([a-zA-Z])([a-zA-Z0-9+.-])+:.*",
    "[^a]",
    "[^\\d\\s]+",
    "\\D\\S",
    "[^\\n]*$",
    ".",
    "(.)(.)?\\d*",
    "^$",
    "^",
    "a*",
    "(a|b)*c{2,3}",
    "x(y(z)?)+",
    "(((a)))|b",
    "[\\-a-c]+\\.",
    "\\^\\$\\*",
    "[\x7F\x01-\x08]",
    "\xC3\xA9|e",
    "[\xC3\xA4-\xC3\xBC]|\\d",
    "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)",
    "[a-c\\-]",
    "(x)",
    "([#@\n])",
    "\\n",
    "(?:\\s)",
    "((\\s))",
    "\\s|a",
    "\\s+",
    "x{0,1000}",
};

// Texts with what the patterns look for, then many made from a small skewed alphabet.
std::vector<std::string> ascii_texts() {
  std::vector<std::string> t = {
      "",
      " ",
      "a",
      "\n",
      "\r\n",
      "a b\tc\r\nd",
      "12345",
      "1a2",
      "DE75512108001245126199",
      "de75 5121",
      "info@example.com",
      "a@b@c.d",
      "#SKONTO#TAGE=14#PROZENT=2.00#",
      "text\r\n#SKONTO#TAGE=7#PROZENT=3.50#BASISBETRAG=-10.00#",
      "https://example.org/x",
      "1:2",
      "+49 (0)30 123 4567",
      " 20241231 ",
      "20241301",
      "urn:fdc:peppol.eu:2017:poacc:billing:01:1.0",
      "#a#b#",
      "ccc",
      "abccabc",
      "xyzyz",
      "abcdefghijk",
      std::string("\x7F\x01\x00z", 4),
      "^$*",
      "-b.",
  };
  const std::string alphabet = "aab c1\n\r#@.:-+09xyzDE\t\x7F";
  std::uint32_t seed = 12345;
  for (int n = 0; n < 200; ++n) {
    std::string s;
    seed = seed * 1103515245u + 12345u;
    const std::uint32_t len = (seed >> 16) % 24;
    for (std::uint32_t k = 0; k < len; ++k) {
      seed = seed * 1103515245u + 12345u;
      s += alphabet[(seed >> 16) % alphabet.size()];
    }
    t.push_back(s);
  }
  return t;
}

const char* const kOtherTexts[] = {
    "\xC3\xA9t\xC3\xA9 12",  // été 12
    "\xD9\xA1\xD9\xA2",      // Arabic-Indic digits: \d beyond ASCII
    "Stra\xC3\x9F"
    "e 5\r\n#a#",              // Straße
    "\xE2\x80\x83x\xC2\xA0y",  // em space, no-break space: no XML blanks
    "a\xF0\x9F\x98\x80"
    "b@c.d",  // a character above the BMP
};

// Every find from every start, with the groups as offsets (-1: unset).
std::string finds(const Regex& re, const re2::RE2* prog, std::string_view text) {
  std::string out = re.matches_in(prog, text) ? "M" : "-";
  std::vector<std::string_view> groups;
  for (std::size_t from = 0; from <= text.size(); ++from) {
    if (!re.find(prog, text, from, groups)) {
      out += " .";
      continue;
    }
    out += " [";
    for (std::string_view g : groups) {
      if (!g.data()) {
        out += "-1,";
      } else {
        out += std::to_string(g.data() - text.data()) + ":" + std::to_string(g.size()) + ",";
      }
    }
    out += "]";
  }
  return out;
}

TEST(RegexPrograms, AsciiProgramMatchesAsciiTextsAsTheFullOne) {
  const std::vector<std::string> texts = ascii_texts();
  for (const char* pattern : kPatterns) {
    auto re = Regex::prepare(pattern);
    ASSERT_TRUE(re) << pattern << ": " << re.error();
    const re2::RE2* ascii = (*re)->ascii_program();
    const re2::RE2* full = (*re)->full_program();
    ASSERT_TRUE(ascii && full) << pattern << ": " << (*re)->error();
    EXPECT_LE(ascii->ProgramSize(), full->ProgramSize()) << pattern;
    for (const std::string& text : texts) {
      ASSERT_TRUE(base::is_ascii(text));
      EXPECT_EQ((*re)->program_for(text), ascii) << pattern;
      EXPECT_EQ(finds(**re, ascii, text), finds(**re, full, text))
          << pattern << " on \"" << text << "\"";
      if ((*re)->by_bytes()) {
        EXPECT_EQ(finds(**re, nullptr, text), finds(**re, full, text))
            << pattern << " by bytes on \"" << text << "\"";
      }
    }
  }
}

TEST(RegexPrograms, TextsBeyondAsciiTakeTheFullProgramUnlessThePatternStaysInAscii) {
  for (const char* pattern : kPatterns) {
    auto re = Regex::prepare(pattern);
    ASSERT_TRUE(re) << pattern;
    const re2::RE2* ascii = (*re)->ascii_program();
    const re2::RE2* full = (*re)->full_program();
    const bool stays = (*re)->ascii_translated() == (*re)->full_translated();
    for (const char* text : kOtherTexts) {
      ASSERT_FALSE(base::is_ascii(text));
      if ((*re)->by_bytes()) {
        EXPECT_EQ(finds(**re, nullptr, text), finds(**re, full, text))
            << pattern << " by bytes on \"" << text << "\"";
      }
      const re2::RE2* used = (*re)->program_for(text);
      if (used == ascii) {
        EXPECT_TRUE(stays) << pattern << " runs its ASCII program on \"" << text << "\"";
        EXPECT_EQ(finds(**re, ascii, text), finds(**re, full, text))
            << pattern << " on \"" << text << "\"";
      } else {
        EXPECT_EQ(used, full) << pattern;
      }
    }
  }
  // The blanks are ASCII: one program for all texts. The digits are not.
  auto blanks = *Regex::prepare("\\s");
  EXPECT_EQ(blanks->program_for("\xC3\xA9 "), blanks->ascii_program());
  auto digits = *Regex::prepare("\\d");
  EXPECT_EQ(digits->program_for("\xC3\xA9 1"), digits->full_program());
}

// fn:matches runs the test program, which leaves out optional ends and the groups: on every
// text it must say what the full program says, on ASCII texts in its ASCII form.
TEST(RegexPrograms, TestProgramAnswersAsTheFullProgram) {
  std::vector<std::string> patterns(std::begin(kPatterns), std::end(kPatterns));
  for (const char* more : {"a?b{0,3}c{0}d(e)?", "x|y*", "^?a$?", "(a*b*)c", "\\s*\\d+\\s*",
                           "[^\\n]*(x)?$", "^(.*)?$", ".*\xC3\xA9.*", "(a|)b?"}) {
    patterns.emplace_back(more);
  }
  std::vector<std::string> texts = ascii_texts();
  texts.insert(texts.end(), std::begin(kOtherTexts), std::end(kOtherTexts));
  for (const std::string& pattern : patterns) {
    auto re = Regex::prepare(pattern);
    ASSERT_TRUE(re) << pattern << ": " << re.error();
    const re2::RE2* full = (*re)->full_program();
    const re2::RE2* test = (*re)->test_program(true);
    ASSERT_TRUE(full && test && (*re)->test_program(false)) << pattern;
    EXPECT_LE(test->ProgramSize(), (*re)->ascii_program()->ProgramSize()) << pattern;
    EXPECT_EQ(test->NumberOfCapturingGroups(), 0) << pattern;
    if ((*re)->groups() == 0 && (*re)->ascii_test_translated() == (*re)->ascii_translated()) {
      EXPECT_EQ(test, (*re)->ascii_program()) << pattern << " is built twice";
    }
    for (const std::string& text : texts) {
      const re2::RE2* used = (*re)->test_program_for(text);
      ASSERT_TRUE(used) << pattern;
      if (!base::is_ascii(text) && pattern != "\\s" &&
          (*re)->ascii_translated() != (*re)->full_translated()) {
        EXPECT_NE(used, test) << pattern << " runs its ASCII test on \"" << text << "\"";
      }
      EXPECT_EQ((*re)->matches_in(used, text), (*re)->matches_in(full, text))
          << pattern << " on \"" << text << "\"";
    }
  }
  // A compiled pattern keeps to its full program.
  auto compiled = Regex::compile(".*a.*");
  ASSERT_TRUE(compiled);
  EXPECT_EQ((*compiled)->test_program_for("xax"), (*compiled)->full_program());
}

// A pattern whose test leaves a long count open and bounds the text's length answers on every
// length around the bound, in ASCII and beyond, as RE2 does on the whole translation.
TEST(RegexPrograms, BoundedTestAnswersAsTheWholePattern) {
  const struct {
    const char* pattern;
    std::vector<std::string> parts;  // texts: a prefix, then a filler repeated 0 to 40 times
  } cases[] = {
      {"^[A-Z]{2}[0-9]{2}[a-zA-Z0-9]{0,30}$", {"DE12", "A", "9", "\xC3\xBC", "-"}},
      {"^\\d{3}x{1,9}$", {"123", "x", "\xD9\xA3"}},
      {"^.{0,12}$", {"", "a", "\xC3\xA9", "\n"}},
      {"^\xC3\xA9{0,9}x$", {"", "\xC3\xA9", "e"}},
  };
  for (const auto& c : cases) {
    auto re = Regex::prepare(c.pattern);
    ASSERT_TRUE(re) << c.pattern;
    const RE2 whole((*re)->full_translated());
    ASSERT_TRUE(whole.ok()) << c.pattern;
    EXPECT_NE((*re)->ascii_test_translated(), (*re)->ascii_translated()) << c.pattern;
    EXPECT_LT((*re)->test_program(false)->ProgramSize(), (*re)->full_program()->ProgramSize())
        << c.pattern;
    for (std::size_t filler = 1; filler < c.parts.size(); ++filler) {
      for (const std::string& tail : {std::string(), std::string("x")}) {
        std::string text = c.parts[0];
        for (int n = 0; n <= 40; ++n) {
          const std::string t = text + tail;
          const bool expected = RE2::PartialMatch(t, whole);
          EXPECT_EQ((*re)->matches_in((*re)->test_program_for(t), t), expected)
              << c.pattern << " on \"" << t << "\"";
          text += c.parts[filler];
        }
      }
    }
  }
}

// A text without any character every match needs is not matched, so no program is built for
// it; and the empty string is never matched by such a pattern.
TEST(RegexPrograms, TextsWithoutANeededCharacterHoldNoMatch) {
  std::vector<std::string> patterns(std::begin(kPatterns), std::end(kPatterns));
  for (const char* more : {"a|b+|(c)", "[a-c]x[0-9]", "(ab|cd)e?", "a{2}b{1,}", "\\^\\$\\*"}) {
    patterns.emplace_back(more);
  }
  std::vector<std::string> texts = ascii_texts();
  texts.insert(texts.end(), std::begin(kOtherTexts), std::end(kOtherTexts));
  int refused = 0;
  for (const std::string& pattern : patterns) {
    auto re = Regex::prepare(pattern);
    ASSERT_TRUE(re) << pattern;
    const re2::RE2* full = (*re)->full_program();
    ASSERT_TRUE(full) << pattern;
    EXPECT_EQ((*re)->matches_empty(), RE2::PartialMatch("", *full)) << pattern;
    for (const std::string& text : texts) {
      if ((*re)->may_match(text)) continue;
      ++refused;
      EXPECT_FALSE((*re)->matches_in(full, text)) << pattern << " on \"" << text << "\"";
    }
  }
  // The rules' newline pattern on a text of one line.
  auto lines = *Regex::prepare("(\\r?\\n)");
  EXPECT_FALSE(lines->may_match("Zahlbar sofort ohne Abzug"));
  EXPECT_TRUE(lines->may_match("Zeile 1\r\nZeile 2"));
  EXPECT_GT(refused, 1000);
}

TEST(RegexPrograms, WordWiseAsciiTestSeesEveryByte) {
  // Past two of the 64-byte steps, so that every step and the tail are met.
  for (std::size_t len = 0; len < 140; ++len) {
    for (std::size_t at = 0; at < len; ++at) {
      std::string s(len, 'a');
      EXPECT_TRUE(base::is_ascii(s));
      s[at] = '\x80';
      EXPECT_FALSE(base::is_ascii(s)) << len << " " << at;
      s[at] = '\xFF';
      EXPECT_FALSE(base::is_ascii(s)) << len << " " << at;
    }
  }
}

// What the ASCII translation leans on in RE2: the Latin-1 parser takes codes up to 0xFF, and the
// class written for a character beyond ASCII matches no byte at all; codes above 0xFF are
// refused (which is why the translation never writes them).
TEST(RegexPrograms, Re2Latin1ReadsTheClassThatMatchesNothing) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_encoding(RE2::Options::EncodingLatin1);
  RE2 none("[^\\x00-\\x{FF}]", options);
  ASSERT_TRUE(none.ok()) << none.error();
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    EXPECT_FALSE(RE2::PartialMatch(re2::StringPiece(&c, 1), none)) << b;
  }
  RE2 above("\\x{100}", options);
  EXPECT_FALSE(above.ok());
  // Each byte is one character: "." takes one byte of a two-byte character.
  RE2 one("\\A.\\z", options);
  EXPECT_FALSE(RE2::PartialMatch("\xC3\xA9", one));
  EXPECT_TRUE(RE2::PartialMatch("\xE9", one));
}

// One ASCII character or class, alone or in one group, runs without RE2; nothing else does.
TEST(RegexPrograms, OnlyOneAsciiCharacterRunsByBytes) {
  const struct {
    const char* pattern;
    bool by_bytes;
  } cases[] = {{"\\s", true},         {"([ \\n\\r\\t\\s])", true},
               {"#", true},           {"(x)", true},
               {"[a-c\\-]", true},    {"\\d", false},
               {"\\S", false},        {"[^a]", false},
               {".", false},          {"\\s+", false},
               {"(?:\\s)", false},    {"((\\s))", false},
               {"\\s|a", false},      {"ab", false},
               {"^\\s", false},       {"\xC3\xA9", false},
               {"[a\xC3\xA9]", false}};
  for (const auto& c : cases) {
    auto re = Regex::prepare(c.pattern);
    ASSERT_TRUE(re) << c.pattern;
    EXPECT_EQ((*re)->by_bytes(), c.by_bytes) << c.pattern;
  }
}

TEST(RegexPrograms, EmptyMatchIsFoundWhenAsked) {
  const struct {
    const char* pattern;
    bool empty;
  } cases[] = {{"a*", true},   {"a+", false},      {"^", true},        {"\\d?", true},
               {"\\s", false}, {"x{1001}", false}, {"x{0,1001}", true}};
  for (const auto& c : cases) {
    auto re = Regex::prepare(c.pattern);
    ASSERT_TRUE(re) << c.pattern;
    EXPECT_EQ((*re)->matches_empty(), c.empty) << c.pattern;
    EXPECT_EQ((*re)->matches_empty(), c.empty) << c.pattern << " (asked again)";
  }
}

TEST(RegexPrograms, CompileRefusesWhatTheFullProgramCannotRun) {
  // RE2 refuses nested counts beyond its limit in the full program; compile says so at once.
  auto re = Regex::compile("((a{100}){100}){100}");
  ASSERT_FALSE(re);
  EXPECT_NE(re.error().find("cannot be compiled"), std::string::npos) << re.error();
  EXPECT_FALSE(Regex::compile("(a"));
  EXPECT_TRUE(Regex::compile("^\\d+$"));
}

TEST(RegexPrograms, KnownTextsAreSharedAndPreparedOnce) {
  const std::string text = "^shared-(\\d+)$";
  EXPECT_EQ(Regex::known(text), nullptr);
  Regex::know(text);
  std::vector<std::shared_ptr<const Regex>> seen(8);
  std::vector<int> matched(8);
  {
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < seen.size(); ++k) {
      threads.emplace_back([&, k] {
        seen[k] = k % 2 ? Regex::known(text) : *Regex::shared(text);
        const std::string input = "shared-" + std::to_string(k);
        const re2::RE2* prog = seen[k]->program_for(input);
        matched[k] = prog && seen[k]->matches_in(prog, input) ? 1 : 0;
      });
    }
    for (std::thread& t : threads) t.join();
  }
  for (std::size_t k = 0; k < seen.size(); ++k) {
    EXPECT_EQ(seen[k], seen[0]);
    EXPECT_EQ(matched[k], 1);
  }
  EXPECT_EQ(Regex::known("^not-known-(\\d+)$"), nullptr);
}

// A query whose pattern is a variable bound to a literal: the built image lists the text among
// its patterns, so a run takes it as known; a literal that does not compile stays unknown and
// raises as the compiled query does.
TEST(RegexPrograms, ImagesKnowThePatternsOfTheirVariables) {
  auto names = std::make_shared<xpath::NameTable>();
  xpath::StaticContext context{names};
  xpath::ParseOptions options;
  options.names = names;
  auto doc = xpath::Document::parse("<a>12-x</a>", options);
  ASSERT_TRUE(doc);
  const auto outcome = [&](const auto& query) {
    xpath::Evaluator evaluator;
    auto r = evaluator.evaluate(query, (*doc)->root());
    if (!r) return r.error().code;
    std::string out;
    for (const xpath::Item& item : *r) out += item.string_value();
    return out;
  };
  const char* queries[] = {
      "let $p := '^[0-9]+-image-variable$' return matches('12-image-variable', $p)",
      "let $p := '(image' return matches('x', $p)",
      "let $p := '^(\\d+)-x$' return replace(string(/a), $p, '$1')",
  };
  xpath::QueryImageWriter writer;
  std::vector<std::string> compiled;
  for (const char* q : queries) {
    auto query = xpath::Query::compile(q, context);
    ASSERT_TRUE(query) << q;
    ASSERT_TRUE(writer.add(*query));
    compiled.push_back(outcome(*query));
  }
  EXPECT_EQ(compiled, (std::vector<std::string>{"true", "FORX0002", "12"}));
  const std::string bytes = writer.finish();
  auto image =
      xpath::QueryImage::open(bytes, xpath::ImageCheck::bounds, xpath::BlockCheck::by_build);
  ASSERT_TRUE(image);
  EXPECT_EQ(Regex::known("^[0-9]+-image-variable$"), nullptr);
  xpath::QueryLoader loader(*image, names);
  EXPECT_NE(Regex::known("^[0-9]+-image-variable$"), nullptr);
  EXPECT_EQ(Regex::known("(image"), nullptr);
  for (std::size_t i = 0; i < std::size(queries); ++i) {
    auto query = loader.load(i);
    ASSERT_TRUE(query);
    EXPECT_EQ(outcome(*query), compiled[i]) << queries[i];
  }
}

}  // namespace
