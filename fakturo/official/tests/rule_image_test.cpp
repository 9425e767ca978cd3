// The rule sets prepared at build time: a damaged image is refused with the text of a rule set
// that cannot be loaded, whether the damage is found when the image is read or when a query of
// it is loaded during the run.
#include "fakturo/official/rule_image.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/thread.hpp"
#include "fakturo/official/schematron_run.hpp"
#include "fakturo/testing/read_file.hpp"

namespace fakturo {
namespace {

constexpr std::string_view kDamaged = "das vorbereitete Regelwerk ist beschädigt";

std::string invoice() {
  return test_io::read_file(std::string(FAKTURO_SAMPLES_DIR) +
                            "/xml/ubl/kosit-xrechnung-testsuite/business-cases/standard/"
                            "01.01a-INVOICE_ubl.xml");
}

std::string cii_invoice() {
  return test_io::read_file(std::string(FAKTURO_SAMPLES_DIR) +
                            "/xml/cii/kosit-xrechnung-testsuite/business-cases/standard/"
                            "01.01a-INVOICE_uncefact.xml");
}

// The read image, or the text of the run on the invoice when the image reads.
std::string outcome(std::string_view image) {
  auto set = read_rule_image(image);
  if (!set) return set.error();
  auto run = evaluate_rule_set(**set, invoice());
  return run ? "ran" : run.error();
}

TEST(RuleImage, EmbeddedImagesRun) {
  std::set<std::string_view> images;  // each set has an image of its own
  for (const RuleSet rule_set : kRuleSets) {
    const std::string_view key = rule_set_key(rule_set);
    auto image = find_rule_image(key);
    ASSERT_TRUE(image) << key;
    EXPECT_EQ(outcome(*image), "ran") << key;
    images.insert(*image);
  }
  EXPECT_EQ(images.size(), std::size(kRuleSets));
  EXPECT_FALSE(find_rule_image("peppol-ubl"));
}

TEST(RuleImage, DamagedImagesAreRefused) {
  const std::string good(*find_rule_image(rule_set_key(RuleSet::en16931_ubl)));
  // The body of the location query, which every run loads first: its text opens the data.
  const std::size_t path_query = good.find("path(.)");
  ASSERT_NE(path_query, std::string::npos);
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"empty", [](std::string& s) { s.clear(); }},
      {"cut in the frame", [](std::string& s) { s.resize(12); }},
      {"other magic", [](std::string& s) { s[0] = 'X'; }},
      {"byte of the rule set changed", [](std::string& s) { s[200] ^= 0x20; }},
      {"rule set cut short", [](std::string& s) { s.resize(s.size() / 4); }},
      {"query table cut off", [&](std::string& s) { s.resize(path_query - 40); }},
      {"query image cut short", [](std::string& s) { s.resize(s.size() - 1); }},
      {"query body changed", [&](std::string& s) { s[path_query + 9] ^= 0x01; }},
  };
  for (const Case& c : cases) {
    std::string image = good;
    c.damage(image);
    EXPECT_EQ(outcome(image), kDamaged) << c.name;
  }
  EXPECT_EQ(outcome(good), "ran");
}

// A small set written and read back: texts that repeat are stored once, and every text reads
// back as written. Then every byte of the image changed in turn, read with its bounds checked
// only: the image is refused, or every text of the set read is a view within its bytes.
TEST(RuleImage, SetTextsReadBackWithinTheImage) {
  CompiledRuleSet set;
  set.namespaces = {{"cbc", "urn:cbc"}};
  set.lets = {{"profile", "'urn:p'"}};
  const auto rule = [](std::string_view context, std::vector<SchLet> lets,
                       std::vector<SchAssert> asserts) {
    return SchRule{context, std::move(lets), std::move(asserts)};
  };
  set.patterns = {
      SchPattern{{rule("/a", {{"x", "1"}},
                       {{"R-1", "fatal", "exists(cbc:ID)", "Eine Kennung fehlt."},
                        {"R-2", "warning", "$x = 1", "Zwei"}}),
                  rule("b | c", {}, {{"R-3", "fatal", "exists(cbc:ID)", "Eine Kennung fehlt."}})}},
      SchPattern{{rule("d", {}, {})}},
  };
  const std::string image = write_rule_image(set, xpath::QueryImageWriter().finish());
  auto read = read_rule_image(image);
  ASSERT_TRUE(read) << read.error();
  const CompiledRuleSet& back = **read;
  EXPECT_EQ(back.namespaces, set.namespaces);
  EXPECT_EQ(back.lets, set.lets);
  ASSERT_EQ(back.patterns.size(), set.patterns.size());
  for (std::size_t p = 0; p < set.patterns.size(); ++p) {
    const auto& a = back.patterns[p].rules;
    const auto& b = set.patterns[p].rules;
    ASSERT_EQ(a.size(), b.size()) << p;
    for (std::size_t r = 0; r < b.size(); ++r) {
      EXPECT_EQ(a[r].context, b[r].context) << p << " " << r;
      EXPECT_EQ(a[r].lets, b[r].lets) << p << " " << r;
      ASSERT_EQ(a[r].asserts.size(), b[r].asserts.size()) << p << " " << r;
      for (std::size_t i = 0; i < b[r].asserts.size(); ++i) {
        EXPECT_EQ(a[r].asserts[i].id, b[r].asserts[i].id);
        EXPECT_EQ(a[r].asserts[i].flag, b[r].asserts[i].flag);
        EXPECT_EQ(a[r].asserts[i].test, b[r].asserts[i].test);
        EXPECT_EQ(a[r].asserts[i].text, b[r].asserts[i].text);
      }
    }
  }
  // share their test and message.
  const SchAssert& r1 = back.patterns[0].rules[0].asserts[0];
  const SchAssert& r3 = back.patterns[0].rules[1].asserts[0];
  EXPECT_EQ(r1.test.data(), r3.test.data());
  EXPECT_EQ(r1.text.data(), r3.text.data());

  auto within = [](std::string_view bytes, std::string_view v) {
    return v.empty() ||
           (v.data() >= bytes.data() && v.data() + v.size() <= bytes.data() + bytes.size());
  };
  std::size_t refused = 0;
  std::size_t accepted = 0;
  for (std::size_t at = 0; at < image.size(); ++at) {
    for (const int flip : {0x01, 0x80}) {
      std::string bytes = image;
      bytes[at] = static_cast<char>(bytes[at] ^ flip);
      auto damaged = read_rule_image(bytes, base::ImageCheck::bounds);
      if (!damaged) {
        EXPECT_EQ(damaged.error(), kDamaged);
        ++refused;
        continue;
      }
      ++accepted;
      const CompiledRuleSet& d = **damaged;
      bool inside = true;
      for (const SchLet& l : d.lets) inside &= within(bytes, l.name) && within(bytes, l.value);
      for (const SchPattern& p : d.patterns) {
        for (const SchRule& r : p.rules) {
          inside &= within(bytes, r.context);
          for (const SchLet& l : r.lets) inside &= within(bytes, l.name) && within(bytes, l.value);
          for (const SchAssert& a : r.asserts) {
            inside &= within(bytes, a.id) && within(bytes, a.flag) && within(bytes, a.test) &&
                      within(bytes, a.text);
          }
        }
      }
      EXPECT_TRUE(inside) << "byte " << at;
      EXPECT_LE(d.query_places.size(), 9u) << "byte " << at;
    }
  }
  EXPECT_GT(refused, 0u);
  EXPECT_GT(accepted, 0u);
}

// A whole run as text, for comparing two runs.
std::string run_text(const base::Result<RuleSetRun, std::string>& run) {
  if (!run) return "error: " + run.error();
  std::string out = std::to_string(run->checks) + " checks\n";
  for (const FailedAssert& f : run->failed)
    out += f.id + "|" + f.location + "|" + f.test + "|" + std::to_string(f.unlisted) + "\n";
  for (const RuleError& e : run->errors) out += e.rule + "|" + e.location + "|" + e.text + "\n";
  return out;
}

std::string replaced(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The global variables of XRechnung are computed per invoice and written into the prologs of
// the queries as literals; the prepared queries hold them open, so that invoices with other
// countries, currencies, profiles and flags load every query and run as if compiled.
TEST(RuleImage, OtherVariableValuesNeedNoCompile) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> edits;
  };
  const Case cases[] = {
      {"as given", {}},
      {"foreign seller and buyer",
       {{"<cbc:IdentificationCode>DE<", "<cbc:IdentificationCode>FR<"},
        {"DE 123456789", "FR 123456789"}}},
      {"a Greek seller", {{"DE 123456789", "EL 123456789"}}},
      {"forint", {{">EUR<", ">HUF<"}, {"currencyID=\"EUR\"", "currencyID=\"HUF\""}}},
      {"another profile", {{"billing:01:1.0", "billing:42:1.0"}}},
      {"no profile",
       {{"<cbc:ProfileID>urn:fdc:peppol.eu:2017:poacc:billing:01:1.0</cbc:ProfileID>", ""}}},
      {"an extension",
       {{"kosit:xrechnung_3.0<",
         "kosit:xrechnung_3.0#conformant#urn:xeinkauf.de:kosit:extension:xrechnung_3.0<"}}},
      {"a quote in the country", {{"<cbc:IdentificationCode>DE<", "<cbc:IdentificationCode>'D<"}}},
  };
  auto prepared = load_rule_set(RuleSet::xrechnung_ubl);
  auto compiled = compile_rule_set(RuleSet::xrechnung_ubl);
  ASSERT_TRUE(prepared && compiled);
  for (const Case& c : cases) {
    std::string xml = invoice();
    for (const auto& [from, to] : c.edits) xml = replaced(xml, from, to);
    auto run = evaluate_rule_set(**prepared, xml);
    ASSERT_TRUE(run) << c.name;
    EXPECT_EQ(run->compiled_queries, 0u) << c.name;
    EXPECT_EQ(run_text(run), run_text(evaluate_rule_set(**compiled, xml))) << c.name;
  }
}

// A rule set given as rule files is compiled from them; the prepared one has the same rules.
TEST(RuleImage, PreparedSetHoldsTheCompiledRules) {
  for (const RuleSet rule_set : {RuleSet::en16931_cii, RuleSet::xrechnung_cii}) {
    const std::string_view key = rule_set_key(rule_set);
    auto prepared = load_rule_set(rule_set);
    auto compiled = compile_rule_set(rule_set);
    ASSERT_TRUE(prepared && compiled) << key;
    EXPECT_TRUE((*prepared)->queries) << key;
    EXPECT_FALSE((*compiled)->queries) << key;
    EXPECT_EQ((*prepared)->namespaces, (*compiled)->namespaces) << key;
    EXPECT_EQ((*prepared)->lets, (*compiled)->lets) << key;
    ASSERT_EQ((*prepared)->patterns.size(), (*compiled)->patterns.size()) << key;
    for (std::size_t p = 0; p < (*prepared)->patterns.size(); ++p) {
      const auto& a = (*prepared)->patterns[p].rules;
      const auto& b = (*compiled)->patterns[p].rules;
      ASSERT_EQ(a.size(), b.size()) << key << " " << p;
      for (std::size_t r = 0; r < a.size(); ++r) {
        EXPECT_EQ(a[r].context, b[r].context);
        EXPECT_EQ(a[r].lets, b[r].lets);
        ASSERT_EQ(a[r].asserts.size(), b[r].asserts.size());
        for (std::size_t i = 0; i < a[r].asserts.size(); ++i) {
          EXPECT_EQ(a[r].asserts[i].id, b[r].asserts[i].id);
          EXPECT_EQ(a[r].asserts[i].test, b[r].asserts[i].test);
          EXPECT_EQ(a[r].asserts[i].text, b[r].asserts[i].text);
          EXPECT_EQ(a[r].asserts[i].flag, b[r].asserts[i].flag);
        }
      }
    }
    ASSERT_EQ((*prepared)->functions.size(), (*compiled)->functions.size());
    for (std::size_t f = 0; f < (*prepared)->functions.size(); ++f) {
      EXPECT_EQ((*prepared)->functions[f].body, (*compiled)->functions[f].body);
      EXPECT_EQ((*prepared)->functions[f].params, (*compiled)->functions[f].params);
    }
  }
}

// A query without a prolog is taken by its place in the set, without writing its text: each
// place must name the query of exactly the text a run writes there. The EN 16931 sets have no
// global variables, so all their places are named; XRechnung's prologs are found by text.
TEST(RuleImage, QueryPlacesNameTheQueriesOfTheirTexts) {
  struct Case {
    RuleSet rule_set;
    bool all_named;
  };
  const Case cases[] = {{RuleSet::en16931_ubl, true},
                        {RuleSet::en16931_cii, true},
                        {RuleSet::xrechnung_ubl, false},
                        {RuleSet::xrechnung_cii, false}};
  auto tree = parse_rule_document(invoice());
  ASSERT_TRUE(tree);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(rule_set_key(c.rule_set)));
    auto set = load_rule_set(c.rule_set);
    ASSERT_TRUE(set && (*set)->queries);
    std::set<std::string> texts;
    for (const RuleQueryText& t : rule_set_query_texts(**set, **tree))
      if (t.open.empty()) texts.insert(t.text);
    std::size_t places = 0;
    for (const SchPattern& p : (*set)->patterns)
      for (const SchRule& r : p.rules) places += 1 + r.asserts.size();
    ASSERT_EQ((*set)->query_places.size(), places);
    std::size_t named = 0;
    for (std::uint32_t q : (*set)->query_places) {
      if (q == 0) continue;
      ++named;
      EXPECT_TRUE(texts.count(std::string((*set)->queries->text(q - 1)))) << q;
    }
    EXPECT_EQ(named == places, c.all_named);
    EXPECT_GT(named, places / 4);
  }
}

// --- prepared runs ---

base::Result<RuleSetRun, std::string> run_with(const CompiledRuleSet& set, const std::string& xml,
                                               const std::atomic<bool>* cancel = nullptr) {
  RuleRunRemains remains;
  return evaluate_rule_set(set, xml, cancel, &remains);
}

// Queries run from the image are the ones compiled from the rule files: the same failures,
// errors and checks in the same order, also for a set of which most rules find nothing
// (EN 16931 UBL on a CII invoice).
TEST(RuleImage, PreparedRunsAsCompiled) {
  struct Case {
    const char* name;
    RuleSet rule_set;
    std::string xml;
  };
  const Case cases[] = {
      {"EN 16931 UBL", RuleSet::en16931_ubl, invoice()},
      {"XRechnung UBL", RuleSet::xrechnung_ubl, invoice()},
      {"EN 16931 CII", RuleSet::en16931_cii, cii_invoice()},
      {"XRechnung CII", RuleSet::xrechnung_cii, cii_invoice()},
      {"EN 16931 UBL on CII", RuleSet::en16931_ubl, cii_invoice()},
  };
  for (const Case& c : cases) {
    auto prepared = load_rule_set(c.rule_set);
    auto compiled = compile_rule_set(c.rule_set);
    ASSERT_TRUE(prepared && compiled) << c.name;
    const std::string run = run_text(run_with(**prepared, c.xml));
    EXPECT_NE(run.find(" checks\n"), std::string::npos) << c.name;
    EXPECT_EQ(run, run_text(run_with(**compiled, c.xml))) << c.name;
  }
}

// The program opens its own images without checking the blocks of their queries, on the word
// of the build (the runs above read them so): every block of every embedded image must be one
// that a checking load accepts.
TEST(RuleImage, EmbeddedImagesAreSoundThroughout) {
  for (const RuleSet rule_set : kRuleSets) {
    const std::string_view key = rule_set_key(rule_set);
    auto image = find_rule_image(key);
    ASSERT_TRUE(image) << key;
    auto set = read_rule_image(*image, base::ImageCheck::bounds, xpath::BlockCheck::by_build);
    ASSERT_TRUE(set && (*set)->queries) << key;
    EXPECT_GT((*set)->queries->size(), 0u) << key;
    EXPECT_EQ((*set)->queries->first_unsound(), std::nullopt) << key;
  }
}

// The image with the body of one query changed: the first occurrence of its text from the back
// (the query texts are stored last), a byte past its end.
std::string with_damaged_query(std::string image, std::string_view text) {
  const std::size_t at = image.rfind(text);
  if (at != std::string::npos) image[at + text.size() + 2] ^= 0x01;
  return image;
}

// A damaged query counts only when the run uses it: one of a rule that finds nothing in the
// invoice must not make the run fail; one the run uses fails it. Read with its bounds checked
// only, as the program reads its own images, the damaged image runs or fails, nothing else.
TEST(RuleImage, DamagedQueryCountsOnlyWhenUsed) {
  const std::string good(*find_rule_image(rule_set_key(RuleSet::en16931_ubl)));
  const std::string xml = invoice();
  auto set = read_rule_image(good);
  ASSERT_TRUE(set);
  const std::string good_run = run_text(run_with(**set, xml));
  auto outcome_with = [&](const std::string& image,
                          xpath::ImageCheck check = xpath::ImageCheck::checksums) {
    auto damaged = read_rule_image(image, check);
    if (!damaged) return "unread: " + damaged.error();
    return run_text(run_with(**damaged, xml));
  };
  // From the last place back: the first query whose damage the run meets, and the first whose
  // damage it does not.
  std::string used;
  std::string unused;
  const std::vector<std::uint32_t>& places = (*set)->query_places;
  for (std::size_t k = places.size(); k-- > 0 && (used.empty() || unused.empty());) {
    if (places[k] == 0) continue;
    std::string image = with_damaged_query(good, (*set)->queries->text(places[k] - 1));
    const std::string alone = outcome_with(image);
    std::string& slot = alone == good_run ? unused : used;
    if (slot.empty() && (alone == good_run || alone == "error: " + std::string(kDamaged)))
      slot = std::move(image);
  }
  ASSERT_FALSE(used.empty());
  ASSERT_FALSE(unused.empty());
  EXPECT_EQ(outcome_with(unused), good_run);
  EXPECT_EQ(outcome_with(used), "error: " + std::string(kDamaged));
  const std::string unchecked = outcome_with(used, xpath::ImageCheck::bounds);
  EXPECT_TRUE(unchecked == good_run || unchecked == "error: " + std::string(kDamaged) ||
              unchecked.find(" checks\n") != std::string::npos)
      << unchecked.substr(0, 200);
}

// A cancelled run stops, whether the flag is set before the run or while it runs (then it ends
// cancelled or, when it was done first, as without the flag).
TEST(RuleImage, CancelStopsTheRun) {
  auto set = load_rule_set(RuleSet::en16931_ubl);
  ASSERT_TRUE(set);
  const std::string xml = invoice();
  const std::string cancelled = "error: Regelprüfung abgebrochen";
  const std::atomic<bool> stopped{true};
  EXPECT_EQ(run_text(run_with(**set, xml, &stopped)), cancelled);
  const std::string alone = run_text(run_with(**set, xml));
  std::atomic<bool> cancel{false};
  auto stopper = base::Thread::start("abbruch", 1u << 20, [&] { cancel.store(true); });
  ASSERT_TRUE(stopper);
  const std::string run = run_text(run_with(**set, xml, &cancel));
  stopper->join();
  EXPECT_TRUE(run == cancelled || run == alone) << run.substr(0, 200);
}

}  // namespace
}  // namespace fakturo
