/*
 * Checks the identifier helpers directly, without an invoice: the IBAN and e-mail tests, the two
 * levels of Leitweg-ID checking, and the remainder, scheme-name and splitting functions. A loose
 * shape test tells whether a text looks like a Leitweg-ID, and a strict one names the first
 * problem found. The strict result is then turned into a warning appended to a list of findings.
 * Most tests are tables whose case name is printed on failure.
 */
#include "fakturo/plausibility/identifiers.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fakturo {
namespace {

// Shared by the tests of the yes-or-no functions; the larger tables below define their own row
// types.
struct TextCase {
  const char* name;
  std::string text;
  bool expected;
};

// White space is ignored anywhere, including tabs and no-break spaces, and case does not matter,
// but hyphens are not removed. The check digits follow the usual MOD 97-10 scheme, so changing a
// single digit, 00 to 01 at the end, is enough to fail.
TEST(IdentifiersTest, IbanCheckDigits) {
  const TextCase cases[] = {
      {"grouped with blanks", "DE89 3704 0044 0532 0130 00", true},
      {"lower case, no blanks", "de89370400440532013000", true},
      {"tab and no-break space count as white space", "DE89\t3704\u00A00044 0532 0130 00", true},
      {"surrounding blanks", "  GB82WEST12345698765432 ", true},
      {"last digit changed", "DE89 3704 0044 0532 0130 01", false},
      {"groups joined with hyphens", "DE89-3704-0044-0532-0130-00", false},
      {"14 characters", "AL472121100900", false},
      {"35 characters", "DE8937040044053201300012345678901234", false},
      {"digits where the country stands", "1289370400440532013000", false},
      {"letters where the check digits stand", "DEAB370400440532013000", false},
      {"non-ASCII letter", "DE89370400440532013\u00C400", false},
      {"invalid UTF-8",
       "DE89370400440532013\xFF"
       "00",
       false},
      {"empty", "", false},
  };
  for (const TextCase& c : cases) EXPECT_EQ(is_valid_iban(c.text), c.expected) << c.name;
}

TEST(IdentifiersTest, IbanUsesFullUpperCaseMapping) {
  // "ß" maps to "SS" only under the full mapping; SS + check digits of a made-up number.
  std::string digits = "0012345678901234";
  // Check digits run from 02 to 98, which is 97 consecutive values. Exactly one of them gives the
  // required remainder modulo 97, so the search needs no precomputed number.
  for (int check = 2; check <= 98; ++check) {
    // Pads to two digits: 2 becomes 102 and then "02", 98 becomes 198 and then "98".
    const std::string c = std::to_string(100 + check).substr(1);
    if (is_valid_iban("SS" + c + digits)) {
      // One letter turns into two here, so upper-casing has to happen before length and positions
      // are examined.
      EXPECT_TRUE(is_valid_iban("\u00DF" + c + digits));
      EXPECT_TRUE(is_valid_iban("ss" + c + digits));
      return;
    }
  }
  // Reached only if no candidate passes. Without it, a function that rejected everything would
  // pass this test.
  FAIL() << "no check digits found";
}

// A plausibility test, not full address syntax. It wants one at sign with text before it, and
// after it a dot that is neither first nor last; "a@b..de" therefore passes.
TEST(IdentifiersTest, EmailShape) {
  const TextCase cases[] = {
      {"plain", "rechnung@example.de", true},
      {"two dots after the at sign", "a@b..de", true},
      {"blanks around are trimmed", "  a@b.de\n", true},
      {"dot before the at sign only", "max.muster@example", false},
      {"at sign first", "@example.de", false},
      {"two at signs", "a@b@example.de", false},
      {"no at sign", "example.de", false},
      {"dot directly after the at sign", "a@.example.de", false},
      {"dot at the end", "a@example.de.", false},
      {"blank inside", "max muster@example.de", false},
      {"at sign last", "a.b@", false},
      {"empty", "", false},
  };
  for (const TextCase& c : cases) EXPECT_EQ(is_plausible_email(c.text), c.expected) << c.name;
}

// Deliberately loose: two or three pieces, at least two digits in the first, and digits or nothing
// in the last. "991-x y-12" passes here, although the strict check rejects a blank in the fine
// part. An order number such as "PO-12" must not pass.
TEST(IdentifiersTest, LeitwegIdShape) {
  const TextCase cases[] = {
      {"three pieces", "04011000-12345-03", true},
      {"empty last piece", "991-", true},
      {"two pieces", "04011000-45", true},
      {"middle piece is not examined", "991-x y-12", true},
      {"one-digit first piece", "0-12", false},
      {"one piece", "Bestellung 4711", false},
      {"letters in the last piece", "04011000-ab-cd", false},
      {"four pieces", "1-2-3-4", false},
      {"letters in the first piece", "PO-12", false},
  };
  for (const TextCase& c : cases) EXPECT_EQ(looks_like_leitweg_id(c.text), c.expected) << c.name;
}

TEST(IdentifiersTest, LeitwegIdProblems) {
  // Also the answer to texts over 46 bytes, the longest possible ID: 12 + 1 + 30 + 1 + 2. The
  // length is tested before the pieces, so 44 digits plus "-03" gives this reason and not the
  // coarse one.
  constexpr const char* kPieces =
      "Erwartet wird Grobadressierung-[Feinadressierung-]Prüfziffer, z. B. 04011000-12345-03.";
  constexpr const char* kCoarse =
      "Die Grobadressierung (erster Teil) muss aus 2 bis 12 Ziffern bestehen.";
  constexpr const char* kFine =
      "Die Feinadressierung (mittlerer Teil) darf nur 1 bis 30 Buchstaben und Ziffern "
      "enthalten.";
  constexpr const char* kDigits =
      "Die Prüfziffer (letzter Teil) muss aus genau 2 Ziffern bestehen.";
  struct Case {
    const char* name;
    std::string value;
    const char* reason;  // null: structure right; then expected holds the check digits
    const char* expected;
  };
  // For "04011000-45" the hyphen is dropped and 0401100045 leaves remainder 1 modulo 97, so the ID
  // is correct. In "991-abc1-84" the letters count as 10, 11 and 12, and 991101112184 leaves 1 as
  // well.
  const Case cases[] = {
      {"correct", "04011000-12345-03", nullptr, nullptr},
      {"correct without fine part", "04011000-45", nullptr, nullptr},
      {"lower-case fine part is upper-cased", "991-abc1-84", nullptr, nullptr},
      {"upper-case fine part", "991-ABC1-84", nullptr, nullptr},
      {"wrong check digits", "04011000-12345-99", nullptr, "03"},
      {"expected digits with leading zero", "04011000-12345-00", nullptr, "03"},
      {"letters in the check digits", "991-abc1-xx", kDigits, nullptr},
      {"one piece", "04011000", kPieces, nullptr},
      {"four pieces", "04011000-1-2-03", kPieces, nullptr},
      {"more than 46 bytes with two pieces", std::string(44, '1') + "-03", kPieces, nullptr},
      {"more than 46 bytes with a long fine part", "040110001234-" + std::string(32, '1') + "-03",
       kPieces, nullptr},
      {"one-digit coarse part", "1-12345-03", kCoarse, nullptr},
      {"13-digit coarse part", "0401100012345-03", kCoarse, nullptr},
      {"empty fine part", "04011000--03", kFine, nullptr},
      {"31-character fine part", "04011000-" + std::string(31, 'A') + "-03", kFine, nullptr},
      {"blank in the fine part", "04011000-12 45-03", kFine, nullptr},
      {"one check digit", "04011000-3", kDigits, nullptr},
      {"empty value", "", kPieces, nullptr},
  };
  for (const Case& c : cases) {
    const auto problem = leitweg_id_problem("Käuferreferenz", c.value);
    if (c.reason == nullptr && c.expected == nullptr) {
      // The message is streamed only on failure, that is, when a problem exists, so the empty
      // optional is not dereferenced on success.
      EXPECT_FALSE(problem.has_value()) << c.name << ": " << problem->message;
      continue;
    }
    // ASSERT, because the lines below dereference the result; a failure here ends the whole test.
    ASSERT_TRUE(problem.has_value()) << c.name;
    if (c.reason != nullptr) {
      EXPECT_EQ(problem->rule, "LEITWEG-FORMAT") << c.name;
      EXPECT_EQ(problem->message, "Käuferreferenz „" + c.value +
                                      "“ ist keine gültig aufgebaute Leitweg-ID. " + c.reason)
          << c.name;
    } else {
      // A well-formed ID with wrong check digits has its own rule code, and its message names the
      // digits that would fit, with a leading zero where needed.
      EXPECT_EQ(problem->rule, "LEITWEG-PRÜFZIFFER") << c.name;
      EXPECT_EQ(problem->message,
                "Die Prüfziffer der Leitweg-ID „" + c.value +
                    "“ (Käuferreferenz) stimmt nicht – bei diesem Aufbau wäre „" + c.expected +
                    "“ zu erwarten. Vermutlich ist die Leitweg-ID falsch abgeschrieben; die "
                    "Rechnung kann dann nicht zugestellt oder zugeordnet werden.")
          << c.name;
    }
  }
}

TEST(IdentifiersTest, CheckLeitwegIdAppendsOneWarning) {
  // An entry that is already in the list shows that the function appends and leaves earlier
  // findings alone.
  std::vector<Finding> findings = {
      Finding{Severity::info, "X", Layer::format, std::nullopt, "vorher", std::nullopt}};
  check_leitweg_id(findings, Layer::leitweg_id, "Hinweis", "BT-49",
                   "Elektronische Adresse des Käufers (Schema 0204)", "04011000-12345-03");
  ASSERT_EQ(findings.size(), 1u) << "a correct Leitweg-ID adds nothing";

  check_leitweg_id(findings, Layer::leitweg_id, "Hinweis", "BT-49",
                   "Elektronische Adresse des Käufers (Schema 0204)", "04011000-12345-99");
  // An empty value is reported rather than skipped, so a caller must leave out absent references
  // itself. The hint may be absent too.
  check_leitweg_id(findings, Layer::leitweg_id, std::nullopt, "BT-10", "Käuferreferenz", "");
  // ASSERT guards the indexed accesses that follow.
  ASSERT_EQ(findings.size(), 3u);
  // The text is taken from the strict check itself: this test pins that it is passed on unchanged,
  // while its wording is tested above.
  const auto digits =
      leitweg_id_problem("Elektronische Adresse des Käufers (Schema 0204)", "04011000-12345-99");
  EXPECT_EQ(findings[1], (Finding{Severity::warning, "LEITWEG-PRÜFZIFFER", Layer::leitweg_id,
                                  "BT-49", digits->message, "Hinweis"}));
  EXPECT_EQ(findings[2],
            (Finding{Severity::warning, "LEITWEG-FORMAT", Layer::leitweg_id, "BT-10",
                     "Käuferreferenz „“ ist keine gültig aufgebaute Leitweg-ID. Erwartet wird "
                     "Grobadressierung-[Feinadressierung-]Prüfziffer, z. B. 04011000-12345-03.",
                     std::nullopt}));
}

TEST(IdentifiersTest, Mod97Remainder) {
  struct Case {
    const char* name;
    const char* text;
    int expected;
  };
  // A digit multiplies the running remainder by 10, a letter by 100. "1-" gives 1 and then 1 * 10
  // + 0 = 10. The same holds for "1Ä": counting its two bytes separately would give 100, which
  // leaves 3.
  const Case cases[] = {
      {"empty", "", 0},
      {"digits", "97", 0},
      {"ISO/IEC 7064 example with check digits",
       "0401100012345"
       "03",
       1},
      {"letters of either case are 10 to 35", "a", 10},
      {"upper-case letter", "Z", 35},
      {"other characters count as 0", "1-", 10},
      {"a multi-byte character counts once", "1\u00C4", 10},
  };
  for (const Case& c : cases) EXPECT_EQ(mod97_remainder(c.text), c.expected) << c.name;
}

TEST(IdentifiersTest, EasSchemeNamesAndSplit) {
  EXPECT_EQ(eas_scheme_name("0204"), "Leitweg-ID");
  EXPECT_EQ(eas_scheme_name("9901"), "Dänemark CVR");
  EXPECT_EQ(eas_scheme_name("EM"), "E-Mail");
  // Scheme codes are compared with case, and an unknown one yields an empty optional rather than
  // an empty name.
  EXPECT_FALSE(eas_scheme_name("em").has_value());
  EXPECT_FALSE(eas_scheme_name("0205").has_value());
  EXPECT_FALSE(eas_scheme_name("").has_value());

  using Parts = std::vector<std::string_view>;
  // Splitting gives one part more than there are separators, so even an empty text has one part,
  // and empty parts are kept. The Leitweg-ID cases with an empty piece, such as "04011000--03",
  // depend on that.
  EXPECT_EQ(split_parts("", '-'), Parts{""});
  EXPECT_EQ(split_parts("a--b-", '-'), (Parts{"a", "", "b", ""}));
}

}  // namespace
}  // namespace fakturo
