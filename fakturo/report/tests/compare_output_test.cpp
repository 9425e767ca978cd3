// The comparison's JSON form and the German compare view derived from it.
#include "fakturo/report/compare_output.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "fakturo/report/report_json.hpp"

namespace fakturo {
namespace {

using nlohmann::json;

// The two items differ in each optional field: the first has page and matched text, the second has
// neither and must write null for both instead of leaving the keys out.
TEST(ComparisonJson, EveryFieldUnderItsKeyWithNulls) {
  CompareResult r;
  // Filled by position: group, business term, label, value from the XML, status, page, text found
  // in the PDF, and the flag for important values. The XML value has a point and the PDF text a
  // comma, so a mix-up of the two would show.
  r.items.push_back({"Beträge", "BT-112", "Gesamtbetrag brutto", "113.05", MatchStatus::found, 2u,
                     "113,05", true});
  r.items.push_back({"Zahlung", "BT-89", "Mandatsreferenz", "M-7", MatchStatus::missing,
                     std::nullopt, std::nullopt, false});
  // Verdict and counts are set by hand and must pass through unchanged.
  r.verdict = CompareVerdict::partial;
  r.found = 1;
  r.total = 2;
  r.important_missing = 0;
  EXPECT_EQ(comparison_json(r).dump(),
            R"({"found":1,"importantMissing":0,"items":[)"
            R"({"bt":"BT-112","group":"Beträge","important":true,"label":"Gesamtbetrag brutto",)"
            R"("matched":"113,05","page":2,"status":"found","xmlValue":"113.05"},)"
            R"({"bt":"BT-89","group":"Zahlung","important":false,"label":"Mandatsreferenz",)"
            R"("matched":null,"page":null,"status":"missing","xmlValue":"M-7"}],)"
            R"("total":2,"verdict":"partial"})");
}

// Starts with the full stop that ends the sentence before it and has none at its own end, because
// either a "." or the warning about signs follows.
const std::string kNoProof =
    ". Treffer bestätigen keine vollständige inhaltliche oder sichtbare Übereinstimmung";

// An empty comparison brings out the fixed parts: the note on graphics and the four status labels.
// Its total of 0 must give a rate of 0 % and not a division by zero.
TEST(CompareView, FixedNotesAndStatusLabels) {
  CompareResult r;
  r.verdict = CompareVerdict::match;
  // The neighbouring raw literals join first and form one operand, to which the shared sentence is
  // added. The last literal supplies the full stop, the closing quote and the brace. The umlauts
  // and dashes appear as they are, since dump does not escape them by default.
  EXPECT_EQ(compare_view_json(build_compare_view(r)).dump(),
            R"({"graphicNote":"Angaben, die in der PDF nur als Grafik vorliegen (z. B. Briefkopf )"
            R"(oder Fußzeile als Bild, eingescannte Seiten), kann der Abgleich nicht lesen – sie )"
            R"(erscheinen als „nicht als Text gefunden“, obwohl sie sichtbar sind. Bitte diese )"
            R"(Werte selbst vergleichen.","head":"0 von 0 geprüften Suchwerten im PDF-Text )"
            R"(gefunden","starNote":"","statusLabels":{"conflict":"Vorzeichen abweichend",)"
            R"("found":"Gefunden","missing":"Nicht als Text gefunden","partial":"Teilweise"},)"
            R"("text":"Text-Trefferquote 0 %: 0 von 0 Werten der XML wurden im auslesbaren )"
            R"(Text der PDF gefunden)" +
                kNoProof + R"(."})");
}

// Sets the two fields that the expected star note and sign warning depend on. The others keep
// their defaults.
CompareItem item(MatchStatus status, bool important) {
  CompareItem i;
  i.status = status;
  i.important = important;
  return i;
}

// Takes the counts separately from the items and does not align them. A case may claim 1 of 8
// without any item, which shows whether a text is built from a count or from the list.
CompareResult result(std::uint64_t found, std::uint64_t total, CompareVerdict verdict,
                     std::uint64_t important_missing, std::vector<CompareItem> items = {}) {
  CompareResult r;
  r.found = found;
  r.total = total;
  r.verdict = verdict;
  r.important_missing = important_missing;
  r.items = std::move(items);
  return r;
}

// The verdict chooses the head, not the rate: 5 of 5 with a mismatch still reads "Viele Suchwerte
// nicht". The rate is rounded to whole percent with halves going up, so 1 of 8 is 12.5 and becomes
// 13, 2 of 3 becomes 67 and 1 of 3 becomes 33.
TEST(CompareView, HeadTextAndStarNote) {
  using enum MatchStatus;
  // Expected as soon as one important item is partial or missing. An important item that was found
  // does not bring it, nor does an unimportant one that is missing.
  const std::string star = "* = Pflichtangabe nach § 14 Abs. 4 UStG.";
  // The number of important values not found comes from the count: "important_partial_gives_star"
  // states 2 with just one such item, and the text says 2. The sign warning counts the conflict
  // items, two in that case. The star looks at the items, so it appears in
  // "star_for_important_missing_item" although the count is 0.
  struct Case {
    const char* name;
    CompareResult compare;
    std::string head, text, star_note;
  } cases[] = {
      {"rate_halves_away_from_zero", result(1, 8, CompareVerdict::partial, 0),
       "Nicht alle Suchwerte im PDF-Text gefunden (1 von 8)",
       "Text-Trefferquote 13 %: 1 von 8 Werten der XML wurden im auslesbaren Text der PDF "
       "gefunden" +
           kNoProof + ".",
       ""},
      {"rate_two_of_three", result(2, 3, CompareVerdict::match, 0),
       "2 von 3 geprüften Suchwerten im PDF-Text gefunden",
       "Text-Trefferquote 67 %: 2 von 3 Werten der XML wurden im auslesbaren Text der PDF "
       "gefunden" +
           kNoProof + ".",
       ""},
      {"missing_and_conflict_parts",
       result(9, 10, CompareVerdict::mismatch, 1, {item(found, true), item(conflict, false)}),
       "Viele Suchwerte nicht im PDF-Text gefunden (9 von 10)",
       "Text-Trefferquote 90 %: 9 von 10 Werten der XML wurden im auslesbaren Text der PDF "
       "gefunden – 1 Suchwert(e) zu Pflichtangaben nicht im auslesbaren PDF-Text gefunden" +
           kNoProof +
           " – Achtung: 1 Betrag/Beträge stehen in der PDF mit anderem Vorzeichen (z. B. "
           "Gutschrift statt Rechnung).",
       ""},
      {"important_partial_gives_star",
       result(
           1, 3, CompareVerdict::partial, 2,
           {item(found, false), item(partial, true), item(conflict, false), item(conflict, false)}),
       "Nicht alle Suchwerte im PDF-Text gefunden (1 von 3)",
       "Text-Trefferquote 33 %: 1 von 3 Werten der XML wurden im auslesbaren Text der PDF "
       "gefunden – 2 Suchwert(e) zu Pflichtangaben nicht im auslesbaren PDF-Text gefunden" +
           kNoProof +
           " – Achtung: 2 Betrag/Beträge stehen in der PDF mit anderem Vorzeichen (z. B. "
           "Gutschrift statt Rechnung).",
       star},
      {"no_star_for_found_important_or_unimportant_missing",
       result(1, 2, CompareVerdict::partial, 0,
              {item(found, true), item(missing, false), item(missing, false)}),
       "Nicht alle Suchwerte im PDF-Text gefunden (1 von 2)",
       "Text-Trefferquote 50 %: 1 von 2 Werten der XML wurden im auslesbaren Text der PDF "
       "gefunden" +
           kNoProof + ".",
       ""},
      {"star_for_important_missing_item",
       result(0, 1, CompareVerdict::partial, 0, {item(missing, true)}),
       "Nicht alle Suchwerte im PDF-Text gefunden (0 von 1)",
       "Text-Trefferquote 0 %: 0 von 1 Werten der XML wurden im auslesbaren Text der PDF "
       "gefunden" +
           kNoProof + ".",
       star},
      {"full_rate_with_mismatch_head", result(5, 5, CompareVerdict::mismatch, 0),
       "Viele Suchwerte nicht im PDF-Text gefunden (5 von 5)",
       "Text-Trefferquote 100 %: 5 von 5 Werten der XML wurden im auslesbaren Text der PDF "
       "gefunden" +
           kNoProof + ".",
       ""},
      {"nothing_compared", result(0, 0, CompareVerdict::mismatch, 0),
       "Viele Suchwerte nicht im PDF-Text gefunden (0 von 0)",
       "Text-Trefferquote 0 %: 0 von 0 Werten der XML wurden im auslesbaren Text der PDF "
       "gefunden" +
           kNoProof + ".",
       ""},
      {"nothing_found_of_four", result(0, 4, CompareVerdict::partial, 0),
       "Nicht alle Suchwerte im PDF-Text gefunden (0 von 4)",
       "Text-Trefferquote 0 %: 0 von 4 Werten der XML wurden im auslesbaren Text der PDF "
       "gefunden" +
           kNoProof + ".",
       ""},
  };
  // The name of the case is printed on failure. EXPECT lets the loop go on, so one run shows each
  // case that differs.
  for (const Case& c : cases) {
    // Goes through the JSON form, so the view and its output keys are tested together.
    const json view = compare_view_json(build_compare_view(c.compare));
    EXPECT_EQ(view["head"], c.head) << c.name;
    EXPECT_EQ(view["text"], c.text) << c.name;
    EXPECT_EQ(view["starNote"], c.star_note) << c.name;
  }
}

}  // namespace
}  // namespace fakturo
