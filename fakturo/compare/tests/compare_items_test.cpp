// The list of compared values of an invoice, the conditions under which values take part,
// and the verdict.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fakturo/compare/compare.hpp"
#include "fakturo/report/report_words.hpp"

namespace fakturo {
namespace {

// One item in a line: group | bt | label | value | status | page | matched | important.
std::string row(const CompareItem& i) {
  // An absent page or matched text shows as "-", and the last column exists only for important
  // items. One string per item lets a failed comparison show every field at once.
  return i.group + " | " + i.bt + " | " + i.label + " | " + i.xml_value + " | " +
         std::string(json_word(i.status)) + " | " + (i.page ? std::to_string(*i.page) : "-") +
         " | " + i.matched.value_or("-") + (i.important ? " | *" : "");
}

std::vector<std::string> rows(const CompareResult& r) {
  std::vector<std::string> out;
  for (const CompareItem& i : r.items) out.push_back(row(i));
  return out;
}

// Any argument may be std::nullopt, which leaves the field absent and so without an item of its
// own.
InvoiceLine line(OptText id, OptText name, OptText quantity, OptText price, OptText amount) {
  InvoiceLine l;
  l.id = std::move(id);
  l.name = std::move(name);
  l.quantity = std::move(quantity);
  l.net_price = std::move(price);
  l.net_amount = std::move(amount);
  return l;
}

// Fields left unset here, such as the order reference, the seller's tax number and the creditor
// id, give no items. Tests that change something work on a fresh copy.
InvoiceModel sample_invoice() {
  InvoiceModel m;
  m.number = "RE-2024-001";
  m.issue_date = "2024-03-05";
  m.delivery.date = "2024-03-01";
  m.invoicing_period.start = "2024-02-01";
  m.invoicing_period.end = "2024-02-29";
  m.buyer_reference = "04011000-12345-34";
  m.contract_ref = " \u00a0";  // blank: no item
  m.seller.name = "Muster GmbH";
  m.seller.address.line1 = "Musterstraße 12";
  m.seller.address.postcode = "10115";
  m.seller.address.city = "Berlin";
  // The outer blanks are trimmed from the item, the inner ones stay. Page 1 prints the number
  // without blanks, so only the compact form "de123456789" matches.
  m.seller.vat_id = " DE 123 456 789 ";
  // Page 1 has "Schmidt, Anna" without the middle name. Two of the three words are there, and 2 ×
  // 2 >= 3 makes the item partial.
  m.buyer.name = "Anna Beispiel Schmidt";
  m.buyer.address.postcode = "80331";
  m.buyer.address.city = "München";
  m.totals.line_total = "100.00";
  m.totals.tax_exclusive = "95.00";
  m.totals.tax_total = "18.05";
  m.totals.tax_inclusive = "113.05";
  // The same text as the gross total, so no BT-115 item appears in the list.
  m.totals.payable = "113.05";
  // A prepayment of zero gives no BT-113 item.
  m.totals.prepaid = "0.00";
  // The order is taxable amount, tax, category, rate. As the only row, its tax item BT-117 is not
  // marked important.
  m.vat.push_back({"95.00", "18.05", "S", "19.00", std::nullopt, std::nullopt});
  AllowanceCharge discount;
  discount.amount = "5.00";
  discount.reason = "Treuerabatt";
  m.allowances_charges.push_back(discount);
  m.payment.due_date = "2024-04-04";
  PaymentMeans means;
  // Page 2 prints the IBAN in groups of four, so it is found through the compact form.
  means.transfers.push_back({"DE02120300000000202051", std::nullopt, "BYLADEM1001"});
  // Stands on neither page and is the one missing value of the sample. It is not important, so it
  // costs points only.
  means.mandate_id = "MANDAT-7";
  m.payment.means.push_back(means);
  InvoiceLine first = line("1", "Beratung", "2", "50.00", "100.00");
  // Without an id this sub-line is labelled by its place in the flat list, "Pos. 2".
  first.sub_lines.push_back(line(std::nullopt, "Vorgespräch", "1", "0.00", "0.00"));
  m.lines.push_back(first);
  return m;
}

const std::vector<std::string> kSamplePages = {
    "Muster GmbH · Musterstraße 12 · 10115 Berlin\n"
    "USt-IdNr.: DE123456789\n"
    "Rechnung Nr. RE-2024-001      Datum: 05.03.2024\n"
    "Leistungszeitraum: 01.02.2024 bis 29.02.2024, geliefert am 1. März 2024\n"
    "An: Schmidt, Anna · 80331 München   Leitweg-ID 04011000-12345-34",
    "Pos. Bezeichnung  Menge  Preis  Betrag\n"
    "1  Beratung  2  50,00  100,00\n"
    "   Vorgespräch  1  0,00  0,00\n"
    "Summe Positionen 100,00 €\nTreuerabatt 5,00 €\nNetto 95,00 €\n"
    "USt 19 % 18,05 €\nGesamt 113,05 €\n"
    "Zahlbar bis 04.04.2024 auf IBAN DE02 1203 0000 0000 2020 51, BIC BYLADEM1001",
};

TEST(CompareWithPageTexts, ItemListInItsOrderWithOutcomes) {
  const CompareResult r = compare_with_page_texts(sample_invoice(), kSamplePages);
  // For texts and identifiers the matched column repeats the value from the invoice; for dates,
  // amounts and rates it shows what the page has. The date found as "1. März 2024" appears as
  // "1.märz2024", the compact form of the page.
  const std::vector<std::string> want = {
      "Kopfdaten | BT-1 | Rechnungsnummer | RE-2024-001 | found | 1 | RE-2024-001 | *",
      "Kopfdaten | BT-2 | Rechnungsdatum | 2024-03-05 | found | 1 | 05.03.2024 | *",
      "Kopfdaten | BT-72 | Liefer-/Leistungsdatum | 2024-03-01 | found | 1 | 1.märz2024",
      "Kopfdaten | BT-73 | Abrechnungszeitraum von | 2024-02-01 | found | 1 | 01.02.2024",
      "Kopfdaten | BT-74 | Abrechnungszeitraum bis | 2024-02-29 | found | 1 | 29.02.2024",
      "Kopfdaten | BT-10 | Käuferreferenz / Leitweg-ID | 04011000-12345-34 | found | 1 | "
      "04011000-12345-34",
      "Parteien | BT-27 | Verkäufer | Muster GmbH | found | 1 | Muster GmbH | *",
      "Parteien | BT-35 | Verkäufer – Straße | Musterstraße 12 | found | 1 | Musterstraße 12",
      "Parteien | BT-38 | Verkäufer – PLZ | 10115 | found | 1 | 10115",
      "Parteien | BT-37 | Verkäufer – Ort | Berlin | found | 1 | Berlin",
      "Parteien | BT-31 | Verkäufer – USt-IdNr. | DE 123 456 789 | found | 1 | DE 123 456 789 | *",
      "Parteien | BT-44 | Käufer | Anna Beispiel Schmidt | partial | 1 | - | *",
      "Parteien | BT-53 | Käufer – PLZ | 80331 | found | 1 | 80331",
      "Parteien | BT-52 | Käufer – Ort | München | found | 1 | München",
      "Beträge | BT-106 | Summe Positionen netto | 100.00 | found | 2 | 100,00",
      "Beträge | BT-109 | Gesamtbetrag netto | 95.00 | found | 2 | 95,00 | *",
      "Beträge | BT-110 | Umsatzsteuer gesamt | 18.05 | found | 2 | 18,05 | *",
      "Beträge | BT-112 | Gesamtbetrag brutto | 113.05 | found | 2 | 113,05 | *",
      "Beträge | BT-119 | USt-Satz S | 19.00 | found | 2 | 19 % | *",
      "Beträge | BT-117 | USt-Betrag S 19.00% | 18.05 | found | 2 | 18,05",
      "Beträge | BT-116 | Bemessungsgrundlage S 19.00% | 95.00 | found | 2 | 95,00",
      "Beträge | BT-92 | Abschlag Treuerabatt | 5.00 | found | 2 | 5,00",
      "Zahlung | BT-9 | Fälligkeitsdatum | 2024-04-04 | found | 2 | 04.04.2024",
      "Zahlung | BT-84 | IBAN | DE02120300000000202051 | found | 2 | DE02120300000000202051",
      "Zahlung | BT-86 | BIC | BYLADEM1001 | found | 2 | BYLADEM1001",
      "Zahlung | BT-89 | Mandatsreferenz | MANDAT-7 | missing | - | -",
      "Positionen | BT-153 | Pos. 1 – Bezeichnung | Beratung | found | 2 | Beratung",
      "Positionen | BT-129 | Pos. 1 – Menge | 2 | found | 2 | 2",
      "Positionen | BT-146 | Pos. 1 – Einzelpreis | 50.00 | found | 2 | 50,00",
      "Positionen | BT-131 | Pos. 1 – Betrag | 100.00 | found | 2 | 100,00 | *",
      "Positionen | BT-153 | Pos. 2 – Bezeichnung | Vorgespräch | found | 2 | Vorgespräch",
      // A free-standing "1" stands on page 1 ("1. März").
      "Positionen | BT-129 | Pos. 2 – Menge | 1 | found | 1 | 1",
      "Positionen | BT-146 | Pos. 2 – Einzelpreis | 0.00 | found | 2 | 0,00",
      "Positionen | BT-131 | Pos. 2 – Betrag | 0.00 | found | 2 | 0,00 | *",
  };
  EXPECT_EQ(rows(r), want);
  // 18 fixed values, 3 from the VAT row, 1 allowance, 4 for the payment and 4 for each of the two
  // lines make 34. One of them is partial and one missing, which leaves 32 found.
  EXPECT_EQ(r.total, 34u);
  EXPECT_EQ(r.found, 32u);
  EXPECT_EQ(r.important_missing, 0u);
  // 32 × 20 + 1 × 10 = 650 ≥ 18 × 34 = 612, no conflict, nothing important missing.
  EXPECT_EQ(r.verdict, CompareVerdict::match);
}

// The sample's pages as a credit note prints them: every amount with a minus.
const std::vector<std::string> kCreditPages = {
    kSamplePages[0],
    "Pos. Bezeichnung  Menge  Preis  Betrag\n"
    "1  Beratung  -2  -50,00  -100,00\n"
    "   Vorgespräch  1  0,00  0,00\n"
    "Summe Positionen -100,00 €\nTreuerabatt 5,00 €\nNetto -95,00 €\n"
    "USt 19 % -18,05 € −18,05\nGesamt 113,05 €-\n"
    "Zahlbar bis 04.04.2024 auf IBAN DE02 1203 0000 0000 2020 51, BIC BYLADEM1001",
};

// A credit note's XML carries its amounts positive: whether its pages print them with a minus
// or without, the comparison comes out the same. An invoice printed that way conflicts.
TEST(CompareWithPageTexts, CreditNoteAmountsMatchWithEitherSign) {
  struct Case {
    const char* name;
    DocumentKind document;
    OptText type_code;
    bool credit_note;
  };
  // The document kind alone is enough, and so is a type code from the list alone. 380 and 384 are
  // not in the list, so those documents keep the strict sign.
  const Case cases[] = {
      {"ubl_credit_note", DocumentKind::credit_note, "381", true},
      {"ubl_credit_note_without_type_code", DocumentKind::credit_note, std::nullopt, true},
      {"cii_credit_note_381", DocumentKind::invoice, "381", true},
      {"cii_credit_note_81", DocumentKind::invoice, "81", true},
      {"cii_credit_note_396", DocumentKind::invoice, "396", true},
      {"cii_credit_note_532", DocumentKind::invoice, "532", true},
      {"invoice_380", DocumentKind::invoice, "380", false},
      {"corrected_invoice_384", DocumentKind::invoice, "384", false},
      {"invoice_without_type_code", DocumentKind::invoice, std::nullopt, false},
  };
  for (const Case& c : cases) {
    InvoiceModel m = sample_invoice();
    m.format.document = c.document;
    m.type_code = c.type_code;
    // Pages with positive amounts must match for every case, which shows that ignoring the sign
    // does not lose ordinary hits.
    const CompareResult plain = compare_with_page_texts(m, kSamplePages);
    const CompareResult minus = compare_with_page_texts(m, kCreditPages);
    EXPECT_EQ(plain.verdict, CompareVerdict::match) << c.name;
    if (c.credit_note) {
      // Whole rows are compared, so page and matched text must agree too: the matched amount is
      // reported without its minus.
      EXPECT_EQ(rows(minus), rows(plain)) << c.name;
      EXPECT_EQ(minus.verdict, CompareVerdict::match) << c.name;
    } else {
      // The gross total is printed as "113,05 €-", so this also covers a minus that follows the
      // currency sign.
      const auto gross = std::find_if(minus.items.begin(), minus.items.end(),
                                      [](const CompareItem& i) { return i.bt == "BT-112"; });
      // An ASSERT, because the next line dereferences the iterator.
      ASSERT_NE(gross, minus.items.end()) << c.name;
      EXPECT_EQ(gross->status, MatchStatus::conflict) << c.name;
      // BT-112 is important, so its conflict alone decides the verdict.
      EXPECT_EQ(minus.verdict, CompareVerdict::mismatch) << c.name;
    }
  }
}

TEST(CompareWithPageTexts, WithoutPagesEverythingIsMissing) {
  // With no pages the search loops never run, yet every value still gets its item.
  const CompareResult r = compare_with_page_texts(sample_invoice(), {});
  for (const CompareItem& i : r.items) {
    EXPECT_EQ(i.status, MatchStatus::missing) << row(i);
    EXPECT_EQ(i.page, std::nullopt) << row(i);
    EXPECT_EQ(i.matched, std::nullopt) << row(i);
  }
  EXPECT_EQ(r.found, 0u);
  // BT-1, BT-2, BT-27, BT-31, BT-44, BT-109, BT-110, BT-112 and BT-119 make nine, and the amounts
  // of the two lines make eleven. Three would be enough for a mismatch.
  EXPECT_EQ(r.important_missing, 11u);
  EXPECT_EQ(r.verdict, CompareVerdict::mismatch);

  // The number is important, the city is not. The score is 0 of the 36 points needed, but with
  // fewer than three important values missing the verdict stops at partial.
  InvoiceModel few;
  few.number = "1";
  few.seller.address.city = "Berlin";
  const CompareResult small = compare_with_page_texts(few, {});
  EXPECT_EQ(small.total, 2u);
  EXPECT_EQ(small.verdict, CompareVerdict::partial);  // only one important value is missing
}

TEST(CompareWithPageTexts, PageTextBeyondTheBoundsIsNotSearched) {
  InvoiceModel m;
  m.number = "RE-2024-001";
  // Twenty bytes short of the page limit, so each case can place its text just before, on or after
  // the bound.
  const std::string filler(MAX_COMPARED_PAGE_BYTES - 20, 'x');
  // Sixteen full pages use up the total, so a seventeenth is compared as empty.
  std::vector<std::string> full_pages(16, filler + std::string(20, 'y'));
  // The sixteen pages before it leave a budget of 0, so nothing of this page is searched although
  // it is short.
  full_pages.push_back("RE-2024-001");
  struct Case {
    const char* name;
    std::vector<std::string> pages;
    MatchStatus status;
  };
  // In the first case the page ends 8 bytes below the limit. In the second, 19 more bytes put the
  // two bytes of "ä" on either side of the bound, and the number after it is cut off. In the last,
  // the short first page leaves enough of the total for the second.
  const Case cases[] = {
      {"inside_the_page_bound", {filler + " RE-2024-001"}, MatchStatus::found},
      // The bound falls inside the "ä"; the page is cut before it.
      {"cut_by_the_page_bound",
       {filler + std::string(19, 'x') + "ä RE-2024-001"},
       MatchStatus::missing},
      {"beyond_the_total", full_pages, MatchStatus::missing},
      {"on_a_page_within_the_total", {filler, "RE-2024-001"}, MatchStatus::found},
  };
  for (const Case& c : cases) {
    const CompareResult r = compare_with_page_texts(m, c.pages);
    // Only the number is set, so there must be exactly one item; the next line reads it by index.
    ASSERT_EQ(r.items.size(), 1u) << c.name;
    EXPECT_EQ(r.items[0].status, c.status) << c.name;
  }
}

TEST(CompareWithPageTexts, EmptyModelGivesEmptyMatch) {
  const CompareResult r =
      compare_with_page_texts(InvoiceModel{}, std::vector<std::string>{"Seite 1"});
  EXPECT_TRUE(r.items.empty());
  EXPECT_EQ(r.total, 0u);
  // No items means 0 points of 0 needed, which is not below the bar.
  EXPECT_EQ(r.verdict, CompareVerdict::match);
}

// The bt, label, value and importance of the items a model yields (page list empty).
std::vector<std::string> labels(const InvoiceModel& m) {
  std::vector<std::string> out;
  // Status and page are left out, since without pages they are the same for all items. The loop
  // runs over a member of the temporary result, which lives until the loop ends.
  for (const CompareItem& i : compare_with_page_texts(m, {}).items)
    out.push_back(i.bt + " " + i.label + " = " + i.xml_value + (i.important ? " *" : ""));
  return out;
}

// A field passed as std::nullopt stays absent, so each case shows how the three totals depend on
// one another.
InvoiceModel totals(OptText payable, OptText gross, OptText prepaid) {
  InvoiceModel m;
  m.totals.payable = std::move(payable);
  m.totals.tax_inclusive = std::move(gross);
  m.totals.prepaid = std::move(prepaid);
  return m;
}

InvoiceModel vat_rows(std::vector<VatBreakdown> rows) {
  InvoiceModel m;
  m.vat = std::move(rows);
  return m;
}

VatBreakdown vat(OptText category, OptText rate, OptText tax, OptText taxable) {
  // The struct takes the amounts first, while the parameters follow the order in which the labels
  // show them. All four have the same type, so a mix-up here would still compile.
  return {std::move(taxable), std::move(tax), std::move(category),
          std::move(rate),    std::nullopt,   std::nullopt};
}

// The allowance has no reason, so its label must end without a blank. The reason of the charge
// ends in a no-break space, which must be trimmed from the label as well.
InvoiceModel allowance_and_charge() {
  InvoiceModel m;
  AllowanceCharge allowance;
  allowance.amount = "5.00";
  AllowanceCharge charge;
  charge.is_charge = true;
  charge.amount = "7.50";
  charge.reason = "Fracht\u00a0";
  m.allowances_charges = {allowance, charge};
  return m;
}

// The first means has two transfers, the second of them without a BIC, and the second means has
// only a mandate. This shows that each mandate follows the transfers of its own means. The due
// date is set last but listed first.
InvoiceModel two_transfers() {
  InvoiceModel m;
  PaymentMeans a;
  a.transfers.push_back({"DE11", std::nullopt, "BIC1"});
  a.transfers.push_back({"DE22", std::nullopt, std::nullopt});
  a.mandate_id = "M1";
  PaymentMeans b;
  b.mandate_id = "M2";
  m.payment.means = {a, b};
  m.payment.creditor_id = "DE98ZZZ09999999999";
  m.payment.due_date = "2024-04-04";
  return m;
}

InvoiceModel lines_without_ids() {
  InvoiceModel m;
  // The "ä" is character 60 and takes bytes 60 and 61. A cut after 60 bytes would split it, a cut
  // after 60 characters keeps it and drops the blank and every "y".
  const std::string long_name = std::string(59, 'x') + "ä " + std::string(40, 'y');
  m.lines.push_back(line("A", std::nullopt, std::nullopt, std::nullopt, "1"));
  m.lines.push_back(line(std::nullopt, long_name, std::nullopt, std::nullopt, std::nullopt));
  // The sub-line comes third in the flat list and has no id, so it is called "Pos. 3", although it
  // is the first child of its parent.
  m.lines.back().sub_lines.push_back(line(std::nullopt, std::nullopt, "3", std::nullopt, "3"));
  return m;
}

struct ConditionCase {
  const char* name;
  InvoiceModel model;
  std::vector<std::string> items;
};

TEST(CompareWithPageTexts, WhichValuesTakePart) {
  // The payable amount is compared with the gross total as text, so "118" and "118.00" give two
  // items. A single exempt row with zero tax gives none: its category drops the rate and its tax
  // drops the amounts. Two such rows list their zero amounts, with the tax marked important.
  // Without a category the label keeps two blanks in a row, because VAT labels are not trimmed.
  const ConditionCase cases[] = {
      {"payable_same_text_as_gross",
       totals("118.00", "118.00", std::nullopt),
       {"BT-112 Gesamtbetrag brutto = 118.00 *"}},
      {"payable_other_text_same_amount",
       totals("118", "118.00", std::nullopt),
       {"BT-112 Gesamtbetrag brutto = 118.00 *", "BT-115 Zahlbetrag = 118 *"}},
      {"payable_without_gross",
       totals("118.00", std::nullopt, std::nullopt),
       {"BT-115 Zahlbetrag = 118.00 *"}},
      {"prepaid_zero", totals(std::nullopt, std::nullopt, "0.00"), {}},
      {"prepaid_unreadable",
       totals(std::nullopt, std::nullopt, "abc"),
       {"BT-113 Vorauszahlung = abc"}},
      {"single_exempt_row_without_tax", vat_rows({vat("E", "0", "0.00", "100.00")}), {}},
      {"single_row_tax_absent",
       vat_rows({vat("S", "19", std::nullopt, "100.00")}),
       {"BT-119 USt-Satz S = 19 *"}},
      {"two_exempt_rows",
       vat_rows({vat("E", "0", "0.00", "100.00"), vat("AE", "0", "0.00", "50.00")}),
       {"BT-117 USt-Betrag E 0% = 0.00 *", "BT-116 Bemessungsgrundlage E 0% = 100.00",
        "BT-117 USt-Betrag AE 0% = 0.00 *", "BT-116 Bemessungsgrundlage AE 0% = 50.00"}},
      {"row_without_category",
       vat_rows({vat(std::nullopt, "19", "19.00", "100.00")}),
       {"BT-119 USt-Satz  = 19 *", "BT-117 USt-Betrag  19% = 19.00",
        "BT-116 Bemessungsgrundlage  19% = 100.00"}},
      {"category_compared_case_sensitively",
       vat_rows({vat("e", "0", "1.00", "100.00")}),
       {"BT-119 USt-Satz e = 0 *", "BT-117 USt-Betrag e 0% = 1.00",
        "BT-116 Bemessungsgrundlage e 0% = 100.00"}},
      {"allowance_without_reason_and_charge",
       allowance_and_charge(),
       {"BT-92 Abschlag = 5.00", "BT-99 Zuschlag Fracht = 7.50"}},
      {"payment_means_in_order",
       two_transfers(),
       {"BT-9 Fälligkeitsdatum = 2024-04-04", "BT-84 IBAN = DE11", "BT-86 BIC = BIC1",
        "BT-84 IBAN = DE22", "BT-89 Mandatsreferenz = M1", "BT-89 Mandatsreferenz = M2",
        "BT-90 Gläubiger-ID = DE98ZZZ09999999999"}},
      {"line_positions_and_name_cut",
       lines_without_ids(),
       {"BT-131 Pos. A – Betrag = 1 *",
        "BT-153 Pos. 2 – Bezeichnung = " + std::string(59, 'x') + "ä", "BT-129 Pos. 3 – Menge = 3",
        "BT-131 Pos. 3 – Betrag = 3 *"}},
  };
  for (const ConditionCase& c : cases) EXPECT_EQ(labels(c.model), c.items) << c.name;
}

TEST(CompareWithPageTexts, OnlyTheFirst500LinesAreCompared) {
  InvoiceModel m;
  // Each line has only an amount and thus gives one item, so the number of items equals the number
  // of lines compared.
  for (int i = 1; i <= 501; ++i)
    m.lines.push_back(line(std::to_string(i), std::nullopt, std::nullopt, std::nullopt, "1"));
  const CompareResult r = compare_with_page_texts(m, {});
  // Must hold before the last item is read, as back() on an empty vector is undefined.
  ASSERT_EQ(r.items.size(), 500u);
  EXPECT_EQ(r.items.back().label, "Pos. 500 – Betrag");
}

CompareItem item(MatchStatus status, bool important) {
  // The verdict reads nothing but these two fields, so the others keep their defaults.
  CompareItem i;
  i.status = status;
  i.important = important;
  return i;
}

// `n` items with the status.
std::vector<CompareItem> items(std::initializer_list<std::tuple<int, MatchStatus, bool>> groups) {
  std::vector<CompareItem> out;
  // The groups are written out one after the other; their order does not affect the verdict, which
  // only counts.
  for (const auto& [n, status, important] : groups)
    for (int k = 0; k < n; ++k) out.push_back(item(status, important));
  return out;
}

TEST(CompareVerdict, PointsConflictsAndMissingImportantValues) {
  // Ten items need 180 points. Eight found and two partial reach exactly 180, while 8 × 20 + 10 =
  // 170 falls short. The cases with important missing values stay above the bar (400 of 396 and
  // 600 of 594), so there the missing values alone decide: two give partial, three a mismatch. In
  // the same way, nine found values reach 180 beside an unimportant conflict, and the conflict
  // alone turns the match into partial.
  struct Case {
    const char* name;
    std::vector<CompareItem> items;
    CompareVerdict verdict;
  } cases[] = {
      {"no_items", {}, CompareVerdict::match},
      {"eight_found_two_partial",
       items({{8, MatchStatus::found, true}, {2, MatchStatus::partial, true}}),
       CompareVerdict::match},
      {"eight_found_one_partial_one_missing",
       items({{8, MatchStatus::found, true},
              {1, MatchStatus::partial, false},
              {1, MatchStatus::missing, false}}),
       CompareVerdict::partial},
      {"important_conflict",
       items({{9, MatchStatus::found, true}, {1, MatchStatus::conflict, true}}),
       CompareVerdict::mismatch},
      {"unimportant_conflict",
       items({{9, MatchStatus::found, true}, {1, MatchStatus::conflict, false}}),
       CompareVerdict::partial},
      {"two_important_missing",
       items({{20, MatchStatus::found, true}, {2, MatchStatus::missing, true}}),
       CompareVerdict::partial},
      {"three_important_missing",
       items({{30, MatchStatus::found, true}, {3, MatchStatus::missing, true}}),
       CompareVerdict::mismatch},
      {"unimportant_missing_above_the_line",
       items({{9, MatchStatus::found, false}, {1, MatchStatus::missing, false}}),
       CompareVerdict::match},
  };
  for (const Case& c : cases) EXPECT_EQ(compare_verdict(c.items), c.verdict) << c.name;
}

}  // namespace
}  // namespace fakturo
