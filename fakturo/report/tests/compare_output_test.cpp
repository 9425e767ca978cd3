// The comparison's JSON form and the German compare view derived from it.
#include "fakturo/report/compare_output.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace fakturo {
namespace {

using nlohmann::json;

TEST(ComparisonJson, EveryFieldUnderItsKeyWithNulls) {
  CompareResult r;
  r.items.push_back({"Beträge", "BT-112", "Gesamtbetrag brutto", "113.05", MatchStatus::found, 2u,
                     "113,05", true});
  r.items.push_back({"Zahlung", "BT-89", "Mandatsreferenz", "M-7", MatchStatus::missing,
                     std::nullopt, std::nullopt, false});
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

const std::string kNoProof =
    ". Treffer bestätigen keine vollständige inhaltliche oder sichtbare Übereinstimmung";

TEST(CompareView, FixedNotesAndStatusLabels) {
  const json view = build_compare_view(
      json::parse(R"({"found":0,"importantMissing":0,"items":[],"total":0,"verdict":"match"})"));
  EXPECT_EQ(view.dump(),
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

TEST(CompareView, HeadTextAndStarNote) {
  const std::string star = "* = Pflichtangabe nach § 14 Abs. 4 UStG.";
  struct Case {
    const char* name;
    const char* compare;
    std::string head, text, star_note;
  } cases[] = {
      {"rate_halves_away_from_zero",
       R"({"found":1,"total":8,"verdict":"partial","importantMissing":0,"items":[]})",
       "Nicht alle Suchwerte im PDF-Text gefunden (1 von 8)",
       "Text-Trefferquote 13 %: 1 von 8 Werten der XML wurden im auslesbaren Text der PDF "
       "gefunden" +
           kNoProof + ".",
       ""},
      {"rate_two_of_three",
       R"({"found":2,"total":3,"verdict":"match","importantMissing":0,"items":[]})",
       "2 von 3 geprüften Suchwerten im PDF-Text gefunden",
       "Text-Trefferquote 67 %: 2 von 3 Werten der XML wurden im auslesbaren Text der PDF "
       "gefunden" +
           kNoProof + ".",
       ""},
      {"missing_and_conflict_parts",
       R"({"found":9,"total":10,"verdict":"mismatch","importantMissing":1,"items":[)"
       R"({"status":"found","important":true},{"status":"conflict","important":false}]})",
       "Viele Suchwerte nicht im PDF-Text gefunden (9 von 10)",
       "Text-Trefferquote 90 %: 9 von 10 Werten der XML wurden im auslesbaren Text der PDF "
       "gefunden – 1 Suchwert(e) zu Pflichtangaben nicht im auslesbaren PDF-Text gefunden" +
           kNoProof +
           " – Achtung: 1 Betrag/Beträge stehen in der PDF mit anderem Vorzeichen (z. B. "
           "Gutschrift statt Rechnung).",
       ""},
      {"important_partial_gives_star",
       R"({"found":1,"total":3,"verdict":"partial","importantMissing":2,"items":[)"
       R"({"status":"found","important":false},{"status":"partial","important":true},)"
       R"({"status":"conflict","important":false},{"status":"conflict"}]})",
       "Nicht alle Suchwerte im PDF-Text gefunden (1 von 3)",
       "Text-Trefferquote 33 %: 1 von 3 Werten der XML wurden im auslesbaren Text der PDF "
       "gefunden – 2 Suchwert(e) zu Pflichtangaben nicht im auslesbaren PDF-Text gefunden" +
           kNoProof +
           " – Achtung: 2 Betrag/Beträge stehen in der PDF mit anderem Vorzeichen (z. B. "
           "Gutschrift statt Rechnung).",
       star},
      {"no_star_for_found_important_or_unimportant_missing",
       R"({"found":1,"total":2,"verdict":"partial","importantMissing":0,"items":[)"
       R"({"status":"found","important":true},{"status":"missing","important":false},)"
       R"({"status":"missing","important":"yes"},"missing"]})",
       "Nicht alle Suchwerte im PDF-Text gefunden (1 von 2)",
       "Text-Trefferquote 50 %: 1 von 2 Werten der XML wurden im auslesbaren Text der PDF "
       "gefunden" +
           kNoProof + ".",
       ""},
      {"star_for_item_without_status",
       R"({"found":0,"total":1,"verdict":"partial","items":[{"important":true}]})",
       "Nicht alle Suchwerte im PDF-Text gefunden (0 von 1)",
       "Text-Trefferquote 0 %: 0 von 1 Werten der XML wurden im auslesbaren Text der PDF "
       "gefunden" +
           kNoProof + ".",
       star},
      {"unknown_verdict_word",
       R"({"found":5,"total":5,"verdict":"gut","importantMissing":0,"items":[]})",
       "Viele Suchwerte nicht im PDF-Text gefunden (5 von 5)",
       "Text-Trefferquote 100 %: 5 von 5 Werten der XML wurden im auslesbaren Text der PDF "
       "gefunden" +
           kNoProof + ".",
       ""},
      {"mistyped_values_fall_back",
       R"({"found":"9","total":-4,"verdict":1,"importantMissing":"2","items":{"status":"conflict"}})",
       "Viele Suchwerte nicht im PDF-Text gefunden (0 von 0)",
       "Text-Trefferquote 0 %: 0 von 0 Werten der XML wurden im auslesbaren Text der PDF "
       "gefunden" +
           kNoProof + ".",
       ""},
      {"fractional_counts_are_no_counts",
       R"({"found":2.0,"total":4,"verdict":"partial","importantMissing":1.5})",
       "Nicht alle Suchwerte im PDF-Text gefunden (0 von 4)",
       "Text-Trefferquote 0 %: 0 von 4 Werten der XML wurden im auslesbaren Text der PDF "
       "gefunden" +
           kNoProof + ".",
       ""},
      {"not_an_object", R"("compare")", "Viele Suchwerte nicht im PDF-Text gefunden (0 von 0)",
       "Text-Trefferquote 0 %: 0 von 0 Werten der XML wurden im auslesbaren Text der PDF "
       "gefunden" +
           kNoProof + ".",
       ""},
  };
  for (const Case& c : cases) {
    const json view = build_compare_view(json::parse(c.compare));
    EXPECT_EQ(view["head"], c.head) << c.name;
    EXPECT_EQ(view["text"], c.text) << c.name;
    EXPECT_EQ(view["starNote"], c.star_note) << c.name;
  }
}

}  // namespace
}  // namespace fakturo
