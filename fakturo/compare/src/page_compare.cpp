// The list of compared values, their records and the verdict.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/text_template.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "compare_texts.hpp"
#include "fakturo/compare/compare.hpp"
#include "fakturo/model/value_excerpt.hpp"
#include "fakturo/model/values.hpp"

namespace fakturo {
namespace {

namespace T = compare_texts;
using base::fill;

using Field = const OptText& (*)(const InvoiceModel&);

// One value that every invoice may carry once.
struct FixedItem {
  std::string_view group;
  std::string_view bt;
  std::string_view label;
  Field field;
  ValueKind kind;
  // Decides how much a failed match weighs: in compare_verdict an important conflict alone gives a
  // mismatch, and so do three important missing values.
  bool important;
};

// The return type must be spelled out: without it the lambda would return a copy and could not
// convert to the function pointer `Field`, which returns a reference.
#define FIELD(expr) [](const InvoiceModel& m) -> const OptText& { return m.expr; }

constexpr ValueKind I = ValueKind::Identifier, X = ValueKind::Text, A = ValueKind::Amount,
                    D = ValueKind::Date;

// Head data, parties and the totals that are always compared, in this order.
const std::array<FixedItem, 23> kFixedItems = {{
    {T::kHead, "BT-1", T::kNumber, FIELD(number), I, true},
    {T::kHead, "BT-2", T::kIssueDate, FIELD(issue_date), D, true},
    {T::kHead, "BT-72", T::kDeliveryDate, FIELD(delivery.date), D, false},
    {T::kHead, "BT-73", T::kPeriodStart, FIELD(invoicing_period.start), D, false},
    {T::kHead, "BT-74", T::kPeriodEnd, FIELD(invoicing_period.end), D, false},
    {T::kHead, "BT-10", T::kBuyerReference, FIELD(buyer_reference), I, false},
    {T::kHead, "BT-13", T::kOrder, FIELD(order_ref), I, false},
    {T::kHead, "BT-12", T::kContract, FIELD(contract_ref), I, false},
    {T::kParties, "BT-27", T::kSeller, FIELD(seller.name), X, true},
    {T::kParties, "BT-35", T::kSellerStreet, FIELD(seller.address.line1), X, false},
    {T::kParties, "BT-38", T::kSellerPostcode, FIELD(seller.address.postcode), I, false},
    {T::kParties, "BT-37", T::kSellerCity, FIELD(seller.address.city), X, false},
    {T::kParties, "BT-31", T::kSellerVatId, FIELD(seller.vat_id), I, true},
    {T::kParties, "BT-32", T::kSellerTaxNumber, FIELD(seller.tax_reg_id), I, true},
    {T::kParties, "BT-44", T::kBuyer, FIELD(buyer.name), X, true},
    {T::kParties, "BT-50", T::kBuyerStreet, FIELD(buyer.address.line1), X, false},
    {T::kParties, "BT-53", T::kBuyerPostcode, FIELD(buyer.address.postcode), I, false},
    {T::kParties, "BT-52", T::kBuyerCity, FIELD(buyer.address.city), X, false},
    {T::kParties, "BT-48", T::kBuyerVatId, FIELD(buyer.vat_id), I, false},
    {T::kAmounts, "BT-106", T::kLineTotal, FIELD(totals.line_total), A, false},
    {T::kAmounts, "BT-109", T::kTaxExclusive, FIELD(totals.tax_exclusive), A, true},
    {T::kAmounts, "BT-110", T::kTaxTotal, FIELD(totals.tax_total), A, true},
    {T::kAmounts, "BT-112", T::kTaxInclusive, FIELD(totals.tax_inclusive), A, true},
}};

#undef FIELD

// The credit-note type codes of the EN 16931 code list for BT-3 (UNTDID 1001).
constexpr std::array<std::string_view, 11> kCreditNoteTypeCodes = {
    "81", "83", "261", "262", "296", "308", "381", "396", "420", "458", "532"};

// VAT categories whose rate is not compared: exempt, export, intra-community, outside the
// scope, reverse charge.
constexpr std::array<std::string_view, 5> kCategoriesWithoutRate = {"E", "G", "K", "O", "AE"};

// The first `n` characters of a text.
std::string first_chars(std::string_view text, std::size_t n) {
  // Cuts at the byte offset of character `n`, counted from 0, so a multi-byte character is never
  // split. A text of `n` characters or fewer has no such character and comes back whole.
  const base::CodePoints chars = base::code_points(text);
  std::size_t count = 0;
  for (auto it = chars.begin(); it != chars.end(); ++it)
    if (count++ == n) return std::string(text.substr(0, it.offset()));
  return std::string(text);
}

// False for an absent or unreadable amount as well, so a caller that skips zeros keeps a value it
// could not parse.
bool is_zero_amount(const std::optional<base::Decimal>& amount) {
  return amount && amount->is_zero();
}

// A credit note carries its amounts positive in the XML, and its pages often print them with a
// minus: there the sign on the page tells nothing.
bool is_credit_note(const InvoiceModel& model) {
  // UBL has a document type of its own for credit notes, so the type code may be absent there. In
  // CII only the type code tells them apart.
  if (model.format.document == DocumentKind::credit_note) return true;
  return model.type_code && std::find(kCreditNoteTypeCodes.begin(), kCreditNoteTypeCodes.end(),
                                      *model.type_code) != kCreditNoteTypeCodes.end();
}

// Matches each value as it is added and keeps the items in the order of the calls, which becomes
// the order of the result. It only views the pages, so the prepared texts must outlive it.
class ItemList {
 public:
  ItemList(std::span<const PageText> pages, bool any_sign) : pages_(pages), any_sign_(any_sign) {}

  void add(std::string_view group, std::string_view bt, std::string_view label,
           const OptText& value, ValueKind kind, bool important) {
    // On a credit note every plain amount is matched without regard to its sign. The switch sits
    // here so that the functions that add values need not know the document type.
    if (any_sign_ && kind == ValueKind::Amount) kind = ValueKind::AmountAnySign;
    // Absent and blank values are dropped in there, so callers may pass optional fields unchecked.
    add_compare_item(pages_, items_, bt, label, value, kind, important, group);
  }

  // Moves the items out, so call it once, after the last add.
  std::vector<CompareItem> take() { return std::move(items_); }

 private:
  std::span<const PageText> pages_;
  bool any_sign_;
  std::vector<CompareItem> items_;
};

void add_totals(ItemList& list, const InvoiceTotals& totals) {
  // The payable amount only where it says something the gross total does not.
  if (totals.payable && totals.payable != totals.tax_inclusive)
    list.add(T::kAmounts, "BT-115", T::kPayable, totals.payable, ValueKind::Amount, true);
  // An unreadable amount is not known to be zero and stays in the list. A prepayment is deducted
  // from the total, so a minus before it on the page is accepted on invoices too.
  if (totals.prepaid && !is_zero_amount(parse_amount(*totals.prepaid)))
    list.add(T::kAmounts, "BT-113", T::kPrepaid, totals.prepaid, ValueKind::AmountAnySign, false);
}

void add_vat_rows(ItemList& list, const std::vector<VatBreakdown>& rows) {
  // The tax of a single row normally repeats the tax total BT-110, which is already an important
  // item. The row's own tax is therefore important only when there are several rows.
  const bool single = rows.size() == 1;
  for (const VatBreakdown& row : rows) {
    const std::string cat = row.category ? value_excerpt(*row.category) : std::string();
    const std::string rate = row.rate ? value_excerpt(*row.rate) : std::string();
    bool rated = row.rate.has_value();
    // The codes are compared exactly: "E" drops the rate, "e" keeps it. A row without a rate stays
    // unrated whatever its category.
    for (std::string_view c : kCategoriesWithoutRate) rated = rated && cat != c;
    if (rated)
      list.add(T::kAmounts, "BT-119", fill(T::kVatRate, {cat}), row.rate, ValueKind::Percent, true);
    // An absent tax counts as zero. A single row whose tax is zero or unreadable adds neither tax
    // nor base, but its rate has already been added above. With several rows even zero amounts are
    // listed.
    const auto tax = parse_amount(row.tax.value_or("0"));
    if (single && (!tax || tax->is_zero())) continue;
    list.add(T::kAmounts, "BT-117", fill(T::kVatAmount, {cat, rate}), row.tax, ValueKind::Amount,
             !single);
    list.add(T::kAmounts, "BT-116", fill(T::kVatBase, {cat, rate}), row.taxable, ValueKind::Amount,
             false);
  }
}

void add_allowances_charges(ItemList& list, const std::vector<AllowanceCharge>& entries) {
  for (const AllowanceCharge& ac : entries) {
    // Trimming removes the blank that the template leaves when there is no reason, and any white
    // space at the end of the reason. The result is copied into a string before the temporary text
    // from `fill` is gone.
    const std::string label = std::string(base::trim_white_space(fill(
        T::kChargeLabel,
        {ac.is_charge ? T::kCharge : T::kAllowance, ac.reason ? value_excerpt(*ac.reason) : ""})));
    // A page may print an allowance with a minus because it is deducted, so its sign is ignored on
    // every document. A charge keeps its sign unless the list belongs to a credit note.
    list.add(T::kAmounts, ac.is_charge ? "BT-99" : "BT-92", label, ac.amount,
             ac.is_charge ? ValueKind::Amount : ValueKind::AmountAnySign, false);
  }
}

void add_payment(ItemList& list, const Payment& payment) {
  list.add(T::kPayment, "BT-9", T::kDueDate, payment.due_date, ValueKind::Date, false);
  for (const PaymentMeans& means : payment.means) {
    for (const CreditTransfer& transfer : means.transfers) {
      list.add(T::kPayment, "BT-84", T::kIban, transfer.iban, ValueKind::Identifier, false);
      list.add(T::kPayment, "BT-86", T::kBic, transfer.bic, ValueKind::Identifier, false);
    }
    // Added once for each payment means, after its transfers, and also where there are no
    // transfers at all.
    list.add(T::kPayment, "BT-89", T::kMandate, means.mandate_id, ValueKind::Identifier, false);
  }
  list.add(T::kPayment, "BT-90", T::kCreditorId, payment.creditor_id, ValueKind::Identifier, false);
}

// Line names are compared by their first characters only.
constexpr std::size_t kLineNameChars = 60;

void add_lines(ItemList& list, const std::vector<InvoiceLine>& lines) {
  // The pointers refer into `lines`, which must stay unchanged while they are in use.
  std::vector<const InvoiceLine*> flat;
  flatten_lines(lines, flat);
  // The limit applies after flattening, so sub-lines count towards it like top-level lines.
  if (flat.size() > MAX_COMPARED_LINES) flat.resize(MAX_COMPARED_LINES);
  for (std::size_t i = 0; i < flat.size(); ++i) {
    const InvoiceLine& line = *flat[i];
    // A line without an id is named by its place in the flat list, counted from 1. Lines with ids
    // and sub-lines take up places too, so the third entry is "3" even if the first is called "A".
    const std::string pos = line.id ? value_excerpt(*line.id) : std::to_string(i + 1);
    // The name is dereferenced to be cut, so its absence has to be checked here; the other fields
    // go through as optionals.
    if (line.name)
      list.add(T::kLines, "BT-153", fill(T::kLineName, {pos}),
               first_chars(*line.name, kLineNameChars), ValueKind::Text, false);
    list.add(T::kLines, "BT-129", fill(T::kLineQuantity, {pos}), line.quantity, ValueKind::Amount,
             false);
    list.add(T::kLines, "BT-146", fill(T::kLinePrice, {pos}), line.net_price, ValueKind::Amount,
             false);
    list.add(T::kLines, "BT-131", fill(T::kLineAmount, {pos}), line.net_amount, ValueKind::Amount,
             true);
  }
}

}  // namespace

void add_compare_item(std::span<const PageText> pages, std::vector<CompareItem>& items,
                      std::string_view bt, std::string_view label,
                      const std::optional<std::string>& value, ValueKind kind, bool important,
                      std::string_view group) {
  if (!value) return;
  // Trimming comes before the empty test, so a value of blanks or no-break spaces gives no item
  // and cannot count as missing. The view points into `value`.
  const std::string_view trimmed = base::trim_white_space(*value);
  if (trimmed.empty()) return;
  MatchOutcome m = match_value_in_pages(pages, trimmed, kind);
  // The item shows what it compared; the whole value took part in the match.
  items.push_back({std::string(group), std::string(bt), std::string(label), value_excerpt(trimmed),
                   m.status, m.page, optional_value_excerpt(m.matched), important});
}

CompareVerdict compare_verdict(std::span<const CompareItem> items) {
  std::uint64_t found = 0, partial = 0, conflict = 0, important_conflict = 0, important_missing = 0;
  for (const CompareItem& item : items) {
    if (item.status == MatchStatus::found) ++found;
    if (item.status == MatchStatus::partial) ++partial;
    if (item.status == MatchStatus::conflict) {
      ++conflict;
      if (item.important) ++important_conflict;
    }
    if (item.status == MatchStatus::missing && item.important) ++important_missing;
  }
  // Tested first, so no number of found values can outweigh an important conflict.
  if (important_conflict > 0) return CompareVerdict::mismatch;
  const std::uint64_t total = items.size();
  // A found value earns 20 points, a partial one 10, any other none, and 18 per item (90 %) are
  // needed. Eight found and two partial give 180 of the 180 needed for ten items, which still
  // passes. An empty list compares 0 with 0 and is a match. A low score alone leads to partial;
  // mismatch takes three important missing values.
  if (conflict > 0 || important_missing > 0 || 10 * partial + 20 * found < 18 * total)
    return important_missing < 3 ? CompareVerdict::partial : CompareVerdict::mismatch;
  return CompareVerdict::match;
}

// Cuts and prepares the pages once, then matches the values of the model against them in a fixed
// order, and finally derives verdict and counts from the finished list.
CompareResult compare_with_page_texts(const InvoiceModel& model,
                                      std::span<const std::string> pages) {
  std::vector<PageText> prepared;
  prepared.reserve(pages.size());
  std::size_t budget = MAX_COMPARED_TEXT_BYTES;
  for (const std::string& page : pages) {
    // A page gets the smallest of its own size, the limit per page and what is left of the total.
    std::size_t take = std::min({page.size(), MAX_COMPARED_PAGE_BYTES, budget});
    // Only a cut page needs this, and only there is `page[take]` a valid index. If the cut falls
    // on the second byte of "ä", it moves back to the first, so the whole character is left out.
    if (take < page.size()) {
      while (take > 0 && (static_cast<unsigned char>(page[take]) & 0xC0) == 0x80) --take;
    }
    budget -= take;
    // A page is added even when nothing of it is taken, so that an index in `prepared` stays the
    // index of the page and reported page numbers are right.
    prepared.push_back(PageText::of(std::string_view(page).substr(0, take)));
  }

  // `prepared` is complete at this point; growing it later could invalidate the view that the list
  // holds.
  ItemList list(prepared, is_credit_note(model));
  for (const FixedItem& item : kFixedItems)
    list.add(item.group, item.bt, item.label, item.field(model), item.kind, item.important);
  add_totals(list, model.totals);
  add_vat_rows(list, model.vat);
  add_allowances_charges(list, model.allowances_charges);
  add_payment(list, model.payment);
  add_lines(list, model.lines);

  CompareResult result;
  // The items must be moved into the result first, because the verdict and the counts below read
  // them from there.
  result.items = list.take();
  result.verdict = compare_verdict(result.items);
  result.total = result.items.size();
  for (const CompareItem& item : result.items) {
    if (item.status == MatchStatus::found) ++result.found;
    if (item.status == MatchStatus::missing && item.important) ++result.important_missing;
  }
  return result;
}

}  // namespace fakturo
