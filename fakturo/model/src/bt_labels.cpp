/*
 * Turns a business-term id such as "BT-27" into a German label and into a copy of the id that
 * outlives the caller's text. Both lookups first parse the id to a number and then index a table
 * built at compile time, so an ordinary id costs neither a search nor an allocation. Ids in
 * another form get no label; their texts are kept in a set shared by the whole process and guarded
 * by a mutex. The label list is the single source: the array indexed by number is derived from it.
 */
#include "fakturo/model/bt_labels.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace fakturo {
namespace {

// One row of the label list. The text views a string literal, so a label can be handed out without
// an owner.
struct Label {
  int number;  // n of "BT-n"
  std::string_view text;
};

// Sorted by number.
constexpr Label kLabels[] = {
    // Document level
    {1, "Rechnungsnummer"},
    {2, "Rechnungsdatum"},
    {3, "Rechnungsart (Code)"},
    {5, "Rechnungswährung"},
    {6, "Steuerwährung"},
    {7, "Steuerdatum"},
    {8, "Code für das Steuerdatum"},
    {9, "Fälligkeitsdatum"},
    {10, "Käuferreferenz / Leitweg-ID"},
    {11, "Projektreferenz"},
    {12, "Vertragsnummer"},
    {13, "Bestellnummer"},
    {14, "Auftragsnummer (Verkäufer)"},
    {15, "Wareneingangsmeldung"},
    {16, "Lieferavis / Lieferschein"},
    {17, "Ausschreibung / Los"},
    {18, "Objektkennung"},
    {19, "Buchungsreferenz des Käufers"},
    {20, "Zahlungsbedingungen"},
    {21, "Betreff des Rechnungshinweises"},
    {22, "Rechnungshinweis"},
    {23, "Geschäftsprozess"},
    {24, "Spezifikationskennung"},
    {25, "Vorausgegangene Rechnung"},
    {26, "Datum der vorausgegangenen Rechnung"},
    // Seller
    {27, "Verkäufer – Name"},
    {28, "Verkäufer – Handelsname"},
    {29, "Verkäufer – Kennung"},
    {30, "Verkäufer – Registernummer"},
    {31, "Verkäufer – USt-IdNr."},
    {32, "Verkäufer – Steuernummer"},
    {33, "Verkäufer – weitere rechtliche Informationen"},
    {34, "Verkäufer – elektronische Adresse"},
    {35, "Verkäufer – Straße"},
    {36, "Verkäufer – Adresszusatz"},
    {37, "Verkäufer – Ort"},
    {38, "Verkäufer – PLZ"},
    {39, "Verkäufer – Region"},
    {40, "Verkäufer – Land"},
    {41, "Verkäufer – Kontaktperson"},
    {42, "Verkäufer – Telefon"},
    {43, "Verkäufer – E-Mail"},
    // Buyer
    {44, "Käufer – Name"},
    {45, "Käufer – Handelsname"},
    {46, "Käufer – Kennung"},
    {47, "Käufer – Registernummer"},
    {48, "Käufer – USt-IdNr."},
    {49, "Käufer – elektronische Adresse"},
    {50, "Käufer – Straße"},
    {51, "Käufer – Adresszusatz"},
    {52, "Käufer – Ort"},
    {53, "Käufer – PLZ"},
    {54, "Käufer – Region"},
    {55, "Käufer – Land"},
    {56, "Käufer – Kontaktperson"},
    {57, "Käufer – Telefon"},
    {58, "Käufer – E-Mail"},
    // Payee and tax representative
    {59, "Zahlungsempfänger – Name"},
    {60, "Zahlungsempfänger – Kennung"},
    {61, "Zahlungsempfänger – Registernummer"},
    {62, "Steuervertreter – Name"},
    {63, "Steuervertreter – USt-IdNr."},
    // Delivery and invoicing period
    {70, "Lieferung an – Name"},
    {71, "Lieferort – Kennung"},
    {72, "Liefer-/Leistungsdatum"},
    {73, "Abrechnungszeitraum – Beginn"},
    {74, "Abrechnungszeitraum – Ende"},
    {75, "Lieferanschrift – Straße"},
    {77, "Lieferanschrift – Ort"},
    {78, "Lieferanschrift – PLZ"},
    {80, "Lieferanschrift – Land"},
    // Payment
    {81, "Zahlungsart (Code)"},
    {82, "Zahlungsart (Text)"},
    {83, "Verwendungszweck"},
    {84, "IBAN / Kontokennung"},
    {85, "Kontoinhaber"},
    {86, "BIC"},
    {87, "Kartennummer"},
    {88, "Karteninhaber"},
    {89, "Mandatsreferenz"},
    {90, "Gläubiger-ID"},
    {91, "Belastetes Konto (IBAN)"},
    // Document allowances and charges
    {92, "Abschlag – Betrag"},
    {93, "Abschlag – Basisbetrag"},
    {94, "Abschlag – Prozent"},
    {95, "Abschlag – USt-Kategorie"},
    {96, "Abschlag – USt-Satz"},
    {97, "Abschlag – Grund"},
    {98, "Abschlag – Grund (Code)"},
    {99, "Zuschlag – Betrag"},
    {100, "Zuschlag – Basisbetrag"},
    {101, "Zuschlag – Prozent"},
    {102, "Zuschlag – USt-Kategorie"},
    {103, "Zuschlag – USt-Satz"},
    {104, "Zuschlag – Grund"},
    {105, "Zuschlag – Grund (Code)"},
    // Totals
    {106, "Summe Positionen netto"},
    {107, "Summe Abschläge"},
    {108, "Summe Zuschläge"},
    {109, "Gesamtbetrag netto"},
    {110, "Umsatzsteuer gesamt"},
    {111, "Umsatzsteuer gesamt (Steuerwährung)"},
    {112, "Gesamtbetrag brutto"},
    {113, "Vorauszahlung"},
    {114, "Rundungsbetrag"},
    {115, "Zahlbetrag"},
    // VAT breakdown
    {116, "USt – Bemessungsgrundlage"},
    {117, "USt – Steuerbetrag"},
    {118, "USt – Kategorie"},
    {119, "USt – Satz"},
    {120, "USt – Befreiungsgrund"},
    {121, "USt – Befreiungsgrund (Code)"},
    // Attachments
    {122, "Anlage – Referenz"},
    {123, "Anlage – Beschreibung"},
    {124, "Anlage – externe Adresse"},
    {125, "Anlage – eingebettetes Dokument"},
    // Lines
    {126, "Position – Nummer"},
    {127, "Position – Hinweis"},
    {128, "Position – Objektkennung"},
    {129, "Position – Menge"},
    {130, "Position – Einheit"},
    {131, "Position – Nettobetrag"},
    {132, "Position – Bestellpositionsnummer"},
    {133, "Position – Buchungsreferenz"},
    {134, "Position – Zeitraum Beginn"},
    {135, "Position – Zeitraum Ende"},
    {136, "Position – Abschlag"},
    {141, "Position – Zuschlag"},
    {146, "Position – Nettopreis"},
    {147, "Position – Preisnachlass"},
    {148, "Position – Bruttopreis"},
    {149, "Position – Preisbasismenge"},
    {150, "Position – Einheit der Preisbasis"},
    {151, "Position – USt-Kategorie"},
    {152, "Position – USt-Satz"},
    {153, "Position – Artikelname"},
    {154, "Position – Artikelbeschreibung"},
    {155, "Position – Artikelnummer (Verkäufer)"},
    {156, "Position – Artikelnummer (Käufer)"},
    {157, "Position – Standardkennung (z. B. GTIN)"},
    {158, "Position – Klassifizierung"},
    {159, "Position – Ursprungsland"},
    {160, "Artikelattribut – Name"},
    {161, "Artikelattribut – Wert"},
    // Third address line
    {162, "Adresszeile 3"},
    {163, "Käufer – Adresszeile 3"},
};

// The number of "BT-n" when id is written exactly so (no leading zero, no sign, nothing after).
int bt_number(std::string_view id) {
  constexpr std::string_view kPrefix = "BT-";
  // The length test comes first so that digits[0] below exists: "BT-" alone is turned away here.
  // At most three digits also keep the result at 999 or less, which fits the slots of kIdTexts and
  // cannot overflow.
  if (id.size() <= kPrefix.size() || id.size() > kPrefix.size() + 3 ||
      id.substr(0, kPrefix.size()) != kPrefix) {
    return -1;
  }
  std::string_view digits = id.substr(kPrefix.size());
  // Each number must have one spelling only, because lasting_bt_id pairs the slot of the number
  // with the length of the id. "BT-01" read as 1 would take five characters from a slot that holds
  // the four of "BT-1". This also rejects "BT-0", so a result is either -1 or 1 to 999.
  if (digits[0] == '0') return -1;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The labels by number, "" where there is none: every field read looks its label up.
static_assert(std::adjacent_find(std::begin(kLabels), std::end(kLabels),
                                 [](const Label& a, const Label& b) {
                                   // Equal neighbours count as a violation too, so a duplicate
                                   // number stops the build just as a wrong order does. The array
                                   // below relies on the order: it takes its size from the last
                                   // row, which must therefore have the largest number.
                                   return a.number >= b.number;
                                 }) == std::end(kLabels));
constexpr auto kLabelOf = [] {
  // One element more than the largest number, so that the number itself is the index: 163 as the
  // last row gives 164 elements. Gaps such as 4 keep the empty view from the initialisation.
  std::array<std::string_view, static_cast<std::size_t>(std::end(kLabels)[-1].number) + 1> by{};
  for (const Label& l : kLabels) by[static_cast<std::size_t>(l.number)] = l.text;
  return by;
}();

// "BT-n" for every n that bt_number accepts, each text in a slot of its own.
constexpr std::size_t kIdSlot = 8;
// The longest text, "BT-999", takes six of the eight characters of a slot; the rest stay zero.
// Slot 0 is left blank, since no accepted id has that number.
constexpr auto kIdTexts = [] {
  std::array<char, 1000 * kIdSlot> texts{};
  for (std::size_t n = 1; n < 1000; ++n) {
    char* t = &texts[n * kIdSlot];
    *t++ = 'B';
    *t++ = 'T';
    *t++ = '-';
    if (n >= 100) *t++ = static_cast<char>('0' + n / 100);
    // The remainder drops the hundreds: for 105, n / 10 is 10 and only its 0 is written, between
    // the 1 and the 5.
    if (n >= 10) *t++ = static_cast<char>('0' + n / 10 % 10);
    *t = static_cast<char>('0' + n % 10);
  }
  return texts;
}();

}  // namespace

// The result never points into the argument, so the caller may free its text afterwards. Equal ids
// yield views of the same characters.
std::string_view lasting_bt_id(std::string_view id) {
  if (id.empty()) return {};
  if (const int n = bt_number(id); n > 0) {
    // The length of the id is also the length of the text in the slot, as bt_number accepts only
    // the exact spelling. For "BT-27" this views five characters from offset 216.
    return std::string_view(&kIdTexts[static_cast<std::size_t>(n) * kIdSlot], id.size());
  }
  // The nodes of a set stay where they are while it grows.
  static std::mutex lock;
  // The transparent comparison lets find take the view directly; a string is built only for a text
  // not seen before. Nothing is erased, which keeps views returned earlier valid.
  static std::set<std::string, std::less<>> others;
  // Held over both the search and the insertion, so two threads cannot change the set at once. The
  // returned view is read without the lock, because a stored text does not change.
  const std::scoped_lock hold(lock);
  auto it = others.find(id);
  if (it == others.end()) it = others.emplace(id).first;
  return *it;
}

std::string_view bt_label(std::string_view id) {
  const int n = bt_number(id);
  // A well-formed id may still lie beyond the table: "BT-500" has a lasting text but no label. A
  // number in a gap passes this test and gets the empty view stored there.
  if (n < 0 || static_cast<std::size_t>(n) >= kLabelOf.size()) return {};
  return kLabelOf[static_cast<std::size_t>(n)];
}

// Counts the rows of the list, not the elements of kLabelOf, which include the gaps.
std::size_t bt_label_count() { return std::size(kLabels); }

}  // namespace fakturo
