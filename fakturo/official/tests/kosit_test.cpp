// The KoSIT test scenario over the three identifiers and their near misses.
#include "fakturo/official/kosit.hpp"

#include <gtest/gtest.h>

namespace fakturo {
namespace {

// 69 characters long. The other two identifiers are built on it, so it has to be defined first.
const std::string kPlain = "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";
// 11 more characters for the separator and 39 for the tail make 119, the length that the row
// length_119_other_tail copies with a different tail.
const std::string kCvd = kPlain + "#compliant#urn:xeinkauf.de:kosit:xrechnung:cvd_0.9";
const std::string kExtension = kPlain + "#conformant#urn:xeinkauf.de:kosit:extension:xrechnung_3.0";

// One row of the table: the format going in, and the scenario with its overrides coming out.
struct Case {
  const char* name;
  Syntax syntax;
  DocumentKind document;
  // Goes into customization_id_raw, while `trimmed` goes into customization_id. The rows set them
  // apart to show which of the two decides.
  std::optional<std::string> raw;
  std::optional<std::string> trimmed;
  std::optional<std::string> scenario;  // expected name, or none
  // The length of the whole list, compared only when a scenario is expected.
  std::size_t overrides;
  // May be shorter than the list but not longer, as the test indexes the overrides with it.
  std::vector<std::string> first_rules;  // leading overrides, in order
};

std::vector<Case> cases() {
  // The rows cover each identifier with the syntaxes and document kinds, then the near misses. An
  // absent raw text falls back to the trimmed one, but a raw text that is present and does not
  // match is final, even if the trimmed one would match. The two padded rows are 69 + 50 = 119 and
  // 69 + 31 = 100 characters long: the first has the length of the CVD identifier without its
  // tail, so the length alone must not decide.
  return {
      {"plain_ubl_invoice",
       Syntax::ubl,
       DocumentKind::invoice,
       kPlain,
       kPlain,
       "XRechnung",
       3,
       {"BR-CL-23", "BR-CL-21", "UBL-CR-646"}},
      {"plain_ubl_credit_note",
       Syntax::ubl,
       DocumentKind::credit_note,
       kPlain,
       kPlain,
       "XRechnung",
       2,
       {"BR-CL-23", "BR-CL-21"}},
      {"plain_cii",
       Syntax::cii,
       DocumentKind::invoice,
       kPlain,
       kPlain,
       "XRechnung",
       9,
       {"BR-CL-23", "BR-CL-21", "CII-SR-452"}},
      {"cvd_credit_note",
       Syntax::ubl,
       DocumentKind::credit_note,
       kCvd,
       kCvd,
       "XRechnung CVD",
       4,
       {"BR-CL-13", "BR-CL-23", "BR-CL-21", "UBL-CR-646"}},
      {"cvd_cii",
       Syntax::cii,
       DocumentKind::invoice,
       kCvd,
       kCvd,
       "XRechnung CVD",
       10,
       {"BR-CL-13", "BR-CL-23"}},
      {"extension_ubl_invoice",
       Syntax::ubl,
       DocumentKind::invoice,
       kExtension,
       kExtension,
       "XRechnung Extension",
       10,
       {"BR-CL-21", "BR-CL-23", "BR-CL-24"}},
      {"extension_cii",
       Syntax::cii,
       DocumentKind::invoice,
       kExtension,
       kExtension,
       "XRechnung Extension",
       14,
       {"BR-CL-23", "BR-CL-21", "BR-CL-11"}},
      {"extension_credit_note_has_none",
       Syntax::ubl,
       DocumentKind::credit_note,
       kExtension,
       kExtension,
       std::nullopt,
       0,
       {}},
      // The raw text decides: a line break after the identifier prevents the match.
      {"trailing_line_break",
       Syntax::ubl,
       DocumentKind::invoice,
       kPlain + "\n",
       kPlain,
       std::nullopt,
       0,
       {}},
      {"leading_space",
       Syntax::ubl,
       DocumentKind::invoice,
       " " + kPlain,
       kPlain,
       std::nullopt,
       0,
       {}},
      {"trimmed_without_raw",
       Syntax::ubl,
       DocumentKind::invoice,
       std::nullopt,
       kPlain,
       "XRechnung",
       3,
       {"BR-CL-23"}},
      {"zugferd1_never",
       Syntax::zugferd1,
       DocumentKind::invoice,
       kPlain,
       kPlain,
       std::nullopt,
       0,
       {}},
      {"length_119_other_tail",
       Syntax::ubl,
       DocumentKind::invoice,
       kPlain + std::string(50, 'x'),
       std::nullopt,
       std::nullopt,
       0,
       {}},
      {"length_100",
       Syntax::ubl,
       DocumentKind::invoice,
       kPlain + std::string(31, 'x'),
       std::nullopt,
       std::nullopt,
       0,
       {}},
      {"other_version",
       Syntax::ubl,
       DocumentKind::invoice,
       "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_2.3",
       std::nullopt,
       std::nullopt,
       0,
       {}},
      {"no_bt24",
       Syntax::ubl,
       DocumentKind::invoice,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       0,
       {}},
  };
}

class KositScenarioTest : public testing::TestWithParam<Case> {};

TEST_P(KositScenarioTest, NameAndOverrides) {
  const Case& c = GetParam();
  InvoiceFormat f;
  f.syntax = c.syntax;
  f.document = c.document;
  f.customization_id_raw = c.raw;
  f.customization_id = c.trimmed;
  const std::optional<KositScenario> s = kosit_scenario(f);
  // Both directions count: a scenario where none is expected fails the row as well.
  ASSERT_EQ(s.has_value(), c.scenario.has_value());
  // Rows without a scenario end here, so their 0 overrides are not compared with anything.
  if (!s) return;
  EXPECT_EQ(scenario_name(s->kind), *c.scenario);
  // Stops the row on a wrong length, before the loop indexes into the list.
  ASSERT_EQ(s->overrides.size(), c.overrides);
  for (std::size_t i = 0; i < c.first_rules.size(); ++i)
    EXPECT_EQ(s->overrides[i].rule, c.first_rules[i]) << i;
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Identifiers, KositScenarioTest, testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KositScenario, CiiExtensionOverridesInFull) {
  InvoiceFormat f;
  f.syntax = Syntax::cii;
  f.document = DocumentKind::invoice;
  // Only the raw identifier is set; it is enough for the match.
  f.customization_id_raw = kExtension;
  // The comparison covers the order too. These are the 14 entries that the row extension_cii
  // counts.
  const std::vector<SeverityOverride> want = {
      {"BR-CL-23", Severity::warning}, {"BR-CL-21", Severity::info},
      {"BR-CL-11", Severity::info},    {"BR-CL-10", Severity::info},
      {"BR-CL-24", Severity::info},    {"BR-CL-25", Severity::info},
      {"BR-CL-26", Severity::info},    {"CII-SR-452", Severity::error},
      {"CII-SR-453", Severity::error}, {"CII-SR-454", Severity::error},
      {"CII-SR-465", Severity::error}, {"CII-SR-466", Severity::error},
      {"CII-SR-475", Severity::info},  {"CII-SR-476", Severity::info}};
  EXPECT_EQ(kosit_scenario(f)->overrides, want);
}

// The severities of the other lists, row by row (the table above checks names and lengths).
TEST(KositScenario, UblOverridesInFull) {
  struct Case {
    const char* name;
    DocumentKind document;
    std::string id;
    std::vector<SeverityOverride> want;
  };
  // The same rule can change its severity between scenarios: BR-CL-21 is a warning for the plain
  // and the CVD identifier and info for the extension, and UBL-CR-646 goes from error to info. The
  // extension also lists BR-CL-21 before BR-CL-23, the other way round from the plain list.
  const Case cases[] = {
      {"plain_invoice",
       DocumentKind::invoice,
       kPlain,
       {{"BR-CL-23", Severity::warning},
        {"BR-CL-21", Severity::warning},
        {"UBL-CR-646", Severity::error}}},
      {"cvd_invoice",
       DocumentKind::invoice,
       kCvd,
       {{"BR-CL-13", Severity::info},
        {"BR-CL-23", Severity::warning},
        {"BR-CL-21", Severity::warning},
        {"UBL-CR-646", Severity::error}}},
      {"extension_invoice",
       DocumentKind::invoice,
       kExtension,
       {{"BR-CL-21", Severity::info},
        {"BR-CL-23", Severity::warning},
        {"BR-CL-24", Severity::info},
        {"BR-CL-10", Severity::info},
        {"BR-CL-11", Severity::info},
        {"BR-CL-25", Severity::info},
        {"BR-CL-26", Severity::info},
        {"BR-CO-16", Severity::info},
        {"UBL-CR-470", Severity::info},
        {"UBL-CR-646", Severity::info}}},
  };
  for (const Case& c : cases) {
    InvoiceFormat f;
    f.syntax = Syntax::ubl;
    f.document = c.document;
    f.customization_id_raw = c.id;
    auto s = kosit_scenario(f);
    // Ends the test before the empty optional would be dereferenced; the name tells which row it
    // was.
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(s->overrides, c.want) << c.name;
  }
}

}  // namespace
}  // namespace fakturo
