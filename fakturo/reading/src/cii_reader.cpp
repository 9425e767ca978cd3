/*
 * Fills the invoice model from a CII tree and pushes the texts it finds into the field collector
 * under their BT terms as it goes, so the order of the reads is the order of the fields. read_cii
 * takes context and header, then the transaction's agreement, delivery and settlement, handing one
 * collector and model down to a reader per section. Lines come last, in two passes: their ids
 * alone give the shape of the tree, then each line is read straight into its sized place.
 * build_line_tree takes lines that are already read through the same shape and placing steps.
 */
#include "fakturo/reading/cii_reader.hpp"

#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "base/huge_pages.hpp"
#include "base/white_space.hpp"

namespace fakturo {
namespace {

constexpr std::string_view kNoTransaction =
    "SupplyChainTradeTransaction fehlt – keine Handelsdaten vorhanden.";

// Folds only the letters A to Z, byte by byte and without the locale, so the bytes of a multi-byte
// UTF-8 character must match exactly.
bool equals_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The terms of a party by role: seller, buyer, payee, tax representative ("" where EN 16931
// has none; the field is still pushed).
using RoleTerms = std::array<std::string_view, 4>;

// The enum's value is the index, so every RoleTerms list must keep the order of PartyRole:
// {"BT-29", "BT-46", "BT-60", ""} gives "BT-60" for payee (2). What comes back views the string
// literal, not the list, so a list built just for the call may go.
std::string_view by_role(const RoleTerms& terms, PartyRole role) {
  return terms[static_cast<std::size_t>(role)];
}

// node_text of every element the path reaches, empty ones dropped, joined by line feeds.
OptText joined_texts(xpath::Node e, std::string_view path) {
  OptText joined;
  for (xpath::Node c : select_all(e, path)) {
    OptText t = node_text(c);
    if (!t) continue;
    // The line feed goes in only between two kept texts: "A", an empty element and "B" give A, one
    // line feed and B. If no element has text the result stays none instead of becoming an empty
    // string.
    if (joined) {
      *joined += '\n';
      *joined += *t;
    } else {
      joined = std::move(t);
    }
  }
  return joined;
}

// Alternatives for one element; in this and the similar pairs below, the longer or older name is
// the one ZUGFeRD 1.0 documents use. cii_customization_id looks up BT-24 with this constant and
// kGuideline too, so it cannot drift from the full read.
constexpr std::string_view kDocumentContext =
    "rsm:ExchangedDocumentContext|rsm:SpecifiedExchangedDocumentContext";
constexpr std::string_view kGuideline = "ram:GuidelineSpecifiedDocumentContextParameter/ram:ID";

void read_document_context(xpath::Node ctx, FieldCollector& fc, InvoiceFormat& format) {
  format.business_process = push_text_field(
      fc, ctx, "ram:BusinessProcessSpecifiedDocumentContextParameter/ram:ID", "BT-23");
  format.customization_id = push_text_field(fc, ctx, kGuideline, "BT-24");
  // Reads the element of BT-24 a second time for its raw text; the collector is not passed, so
  // BT-24 is still pushed once.
  format.customization_id_raw = raw_text_at(ctx, kGuideline);
}

void read_header(xpath::Node h, FieldCollector& fc, InvoiceModel& model) {
  model.number = push_text_field(fc, h, "ram:ID", "BT-1");
  model.type_code = push_text_field(fc, h, "ram:TypeCode", "BT-3");
  model.issue_date = read_cii_date(fc, h, "ram:IssueDateTime/udt:DateTimeString", "BT-2");
  for (xpath::Node n : select_children(h, "ram:IncludedNote")) {
    // Several Content elements of one note become one text and one InvoiceNote. A note without
    // text is skipped before its subject code is read, so no BT-21 is pushed for it either.
    OptText text = joined_texts(n, "ram:Content");
    if (!text) continue;
    // The field gets a copy because the text itself is moved into the note below. It points at the
    // first Content element even when the text was joined from several.
    push_field(fc, "BT-22", *text, first_at(n, "ram:Content"));
    OptText subject = push_text_field(fc, n, "ram:SubjectCode", "BT-21");
    model.notes.push_back(InvoiceNote{std::move(subject), std::move(*text)});
  }
}

void read_referenced_document(xpath::Node d, FieldCollector& fc, InvoiceModel& model) {
  constexpr std::string_view kId = "ram:IssuerAssignedID|ram:ID";
  // A missing type code compares unequal to both numbers, so such a document ends up as an
  // attachment. Tender and object references are single values that a later document with the same
  // code overwrites; attachments add up.
  const OptText code = node_text(first_at(d, "ram:TypeCode"));
  if (code == "50") {
    model.tender_ref = push_text_field(fc, d, kId, "BT-17");
  } else if (code == "130") {
    model.invoiced_object = push_text_field(fc, d, kId, "BT-18");
  } else {
    InvoiceAttachment a;
    a.id = push_text_field(fc, d, kId, "BT-122");
    a.description = push_text_field(fc, d, "ram:Name", "BT-123");
    a.uri = push_text_field(fc, d, "ram:URIID", "BT-124");
    if (xpath::Node b = first_child(d, "ram:AttachmentBinaryObject")) {
      // The attributes go into the record before read_attachment is given it, so that call sees
      // the type and name along with the binary element.
      a.mime = attribute_value(b, "mimeCode");
      a.filename = attribute_value(b, "filename");
      read_attachment(model, a, b, fc);
    }
    model.attachments.push_back(std::move(a));
  }
}

void read_agreement(xpath::Node a, FieldCollector& fc, InvoiceModel& model) {
  model.buyer_reference = push_text_field(fc, a, "ram:BuyerReference", "BT-10");
  if (xpath::Node s = first_child(a, "ram:SellerTradeParty")) {
    model.seller = read_cii_party(s, fc, PartyRole::seller);
  }
  if (xpath::Node b = first_child(a, "ram:BuyerTradeParty")) {
    model.buyer = read_cii_party(b, fc, PartyRole::buyer);
  }
  if (xpath::Node t = first_child(a, "ram:SellerTaxRepresentativeTradeParty")) {
    model.tax_representative = read_cii_party(t, fc, PartyRole::tax_representative);
  }
  model.sales_order_ref = push_text_field(
      fc, a, "ram:SellerOrderReferencedDocument/ram:IssuerAssignedID|ram:ID", "BT-14");
  model.order_ref = push_text_field(
      fc, a, "ram:BuyerOrderReferencedDocument/ram:IssuerAssignedID|ram:ID", "BT-13");
  model.contract_ref =
      push_text_field(fc, a, "ram:ContractReferencedDocument/ram:IssuerAssignedID|ram:ID", "BT-12");
  model.project_ref = push_text_field(fc, a, "ram:SpecifiedProcuringProject/ram:ID", "BT-11");
  for (xpath::Node d : select_children(a, "ram:AdditionalReferencedDocument")) {
    read_referenced_document(d, fc, model);
  }
}

void read_delivery(xpath::Node v, FieldCollector& fc, InvoiceModel& model) {
  Delivery& d = model.delivery;
  if (xpath::Node s = first_child(v, "ram:ShipToTradeParty")) {
    d.name = push_text_field(fc, s, "ram:Name", "BT-70");
    // GlobalID is preferred, and the plain ID is looked at only when it yields nothing, so one
    // delivery location does not get an identifier from both.
    d.location_id = push_identifier(fc, first_at(s, "ram:GlobalID"), "BT-71");
    if (!d.location_id) d.location_id = push_identifier(fc, first_at(s, "ram:ID"), "BT-71");
    if (xpath::Node a = first_child(s, "ram:PostalTradeAddress")) {
      d.address = read_cii_address(a, fc, kDeliveryAddressTerms);
    }
  }
  d.date = read_cii_date(fc, v,
                         "ram:ActualDeliverySupplyChainEvent/ram:OccurrenceDateTime/"
                         "udt:DateTimeString",
                         "BT-72");
  model.despatch_advice_ref = push_text_field(
      fc, v, "ram:DespatchAdviceReferencedDocument/ram:IssuerAssignedID|ram:ID", "BT-16");
  model.receiving_advice_ref = push_text_field(
      fc, v, "ram:ReceivingAdviceReferencedDocument/ram:IssuerAssignedID|ram:ID", "BT-15");
}

PaymentMeans read_payment_means(xpath::Node m, FieldCollector& fc) {
  PaymentMeans means;
  means.code = push_text_field(fc, m, "ram:TypeCode", "BT-81");
  means.text = push_text_field(fc, m, "ram:Information", "BT-82");
  if (xpath::Node c = first_child(m, "ram:ApplicableTradeSettlementFinancialCard")) {
    means.card_number = push_text_field(fc, c, "ram:ID", "BT-87");
    means.card_holder = push_text_field(fc, c, "ram:CardholderName", "BT-88");
  }
  means.debited_account =
      push_text_field(fc, m, "ram:PayerPartyDebtorFinancialAccount/ram:IBANID", "BT-91");
  const std::vector<xpath::Node> accounts =
      select_children(m, "ram:PayeePartyCreditorFinancialAccount");
  // One BIC per means, pushed before its accounts and given to the first account only.
  const OptText bic =
      push_text_field(fc, m, "ram:PayeeSpecifiedCreditorFinancialInstitution/ram:BICID", "BT-86");
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    CreditTransfer t;
    // The node moves along with the text: when IBANID is absent or empty, the account number comes
    // from ProprietaryID and the BT-84 field points there, not at the empty IBANID.
    xpath::Node at = first_at(accounts[i], "ram:IBANID");
    t.iban = node_text(at);
    if (!t.iban) {
      at = first_at(accounts[i], "ram:ProprietaryID");
      t.iban = node_text(at);
    }
    if (t.iban) push_field(fc, "BT-84", *t.iban, at);
    t.account_name = push_text_field(fc, accounts[i], "ram:AccountName", "BT-85");
    if (i == 0) t.bic = bic;
    // An account without a number is still added, which keeps its name and, for the first account,
    // the BIC.
    means.transfers.push_back(std::move(t));
  }
  // Without an account there is no transfer to hold the BIC, so one is made for it alone. Two
  // accounts and a BIC give two transfers, the first with the BIC; no account and a BIC give one;
  // neither gives none.
  if (accounts.empty() && bic) means.transfers.push_back(CreditTransfer{{}, {}, bic});
  return means;
}

void read_trade_tax(xpath::Node x, FieldCollector& fc, InvoiceModel& model) {
  // The first tax element that has them gives the tax point date and its code.
  if (!model.tax_point_date) {
    // Once the model has a date, BT-7 of later tax elements is neither read nor pushed. The field
    // keeps the text as written, say 20240315, while the model gets 2024-03-15.
    if (OptText date = push_text_field(fc, x, "ram:TaxPointDate/udt:DateString", "BT-7")) {
      model.tax_point_date = normalize_cii_date(*date, std::string("102"));
    }
  }
  if (!model.tax_point_code) {
    model.tax_point_code = push_text_field(fc, x, "ram:DueDateTypeCode", "BT-8");
  }
  VatBreakdown v;
  v.tax = push_text_field(fc, x, "ram:CalculatedAmount", "BT-117");
  v.exemption_reason = push_text_field(fc, x, "ram:ExemptionReason", "BT-120");
  v.taxable = push_text_field(fc, x, "ram:BasisAmount", "BT-116");
  v.category = push_text_field(fc, x, "ram:CategoryCode", "BT-118");
  v.exemption_code = push_text_field(fc, x, "ram:ExemptionReasonCode", "BT-121");
  v.rate = push_text_field(fc, x, "ram:RateApplicablePercent|ram:ApplicablePercent", "BT-119");
  // Added even when some or all of its values are absent, so model.vat has one entry per
  // ApplicableTradeTax element, in document order.
  model.vat.push_back(std::move(v));
}

AllowanceCharge read_logistics_charge(xpath::Node l, FieldCollector& fc) {
  AllowanceCharge c;
  // This element is a charge by its kind, so no indicator is read. It uses the document-level
  // charge terms and joins the same list as the ordinary allowances and charges.
  c.is_charge = true;
  c.amount = push_text_field(fc, l, "ram:AppliedAmount", "BT-99");
  c.reason = push_text_field(fc, l, "ram:Description", "BT-104");
  c.vat_category = push_text_field(fc, l, "ram:AppliedTradeTax/ram:CategoryCode", "BT-102");
  c.vat_rate = push_text_field(
      fc, l, "ram:AppliedTradeTax/ram:RateApplicablePercent|ram:ApplicablePercent", "BT-103");
  return c;
}

// Runs once per payment terms element, after payment.means has been filled, because the mandate is
// attached to one of those entries. Descriptions add up, the first due date stays, and a later
// mandate replaces an earlier one on the same target.
void read_payment_terms(xpath::Node q, FieldCollector& fc, Payment& payment) {
  if (OptText terms = push_text_field(fc, q, "ram:Description", "BT-20")) {
    payment.terms.push_back(std::move(*terms));
  }
  if (!payment.due_date) {
    payment.due_date = read_cii_date(fc, q, "ram:DueDateDateTime/udt:DateTimeString", "BT-9");
  }
  OptText mandate = push_text_field(fc, q, "ram:DirectDebitMandateID", "BT-89");
  if (!mandate) return;
  // The mandate belongs to the direct debit (code 59), else to the first means.
  PaymentMeans* target = nullptr;
  for (PaymentMeans& m : payment.means) {
    if (m.code == "59") {
      target = &m;
      break;
    }
  }
  if (!target && !payment.means.empty()) target = &payment.means.front();
  // With no payment means at all, one is created just to carry the mandate, so payment.means can
  // hold an entry without a code. The pointer must not be kept beyond this call: adding further
  // means can move the elements.
  if (!target) target = &payment.means.emplace_back();
  target->mandate_id = std::move(mandate);
}

void read_totals(xpath::Node s, FieldCollector& fc, InvoiceModel& model) {
  InvoiceTotals& t = model.totals;
  t.line_total = push_text_field(fc, s, "ram:LineTotalAmount", "BT-106");
  t.charge_total = push_text_field(fc, s, "ram:ChargeTotalAmount", "BT-108");
  t.allowance_total = push_text_field(fc, s, "ram:AllowanceTotalAmount", "BT-107");
  t.tax_exclusive = push_text_field(fc, s, "ram:TaxBasisTotalAmount", "BT-109");
  for (xpath::Node a : select_children(s, "ram:TaxTotalAmount")) {
    OptText amount = node_text(a);
    if (!amount) continue;
    const OptText cur = attribute_value(a, "currencyID");
    // With currency EUR and tax currency USD, 19.00 EUR becomes BT-110 and 20.70 USD becomes
    // BT-111. If both currencies are EUR, the test against the invoice currency keeps the amount
    // at BT-110. An amount without currencyID also goes to the second branch, where only the first
    // one is stored and pushed.
    if (model.tax_currency && cur && (!model.currency || *cur != *model.currency) &&
        *cur == *model.tax_currency) {
      push_field(fc, "BT-111", *amount, a);
      t.tax_total_tax_currency = std::move(amount);
    } else if (!t.tax_total) {  // the first amount in the invoice currency wins
      push_field(fc, "BT-110", *amount, a);
      t.tax_total = std::move(amount);
    }
  }
  t.rounding = push_text_field(fc, s, "ram:RoundingAmount", "BT-114");
  t.tax_inclusive = push_text_field(fc, s, "ram:GrandTotalAmount", "BT-112");
  t.prepaid = push_text_field(fc, s, "ram:TotalPrepaidAmount", "BT-113");
  t.payable = push_text_field(fc, s, "ram:DuePayableAmount", "BT-115");
}

void read_settlement(xpath::Node t, FieldCollector& fc, InvoiceModel& model) {
  Payment& payment = model.payment;
  payment.creditor_id = push_text_field(fc, t, "ram:CreditorReferenceID", "BT-90");
  payment.remittance_info = push_text_field(fc, t, "ram:PaymentReference", "BT-83");
  // Both currencies have to be in the model before read_totals runs, since it tells BT-110 from
  // BT-111 by comparing each amount's currency with them.
  model.tax_currency = push_text_field(fc, t, "ram:TaxCurrencyCode", "BT-6");
  model.currency = push_text_field(fc, t, "ram:InvoiceCurrencyCode", "BT-5");
  if (xpath::Node p = first_child(t, "ram:PayeeTradeParty")) {
    model.payee = read_cii_party(p, fc, PartyRole::payee);
  }
  // The payment means are read ahead of the payment terms further down, which search this list for
  // the direct debit that a mandate belongs to.
  for (xpath::Node m : select_children(t, "ram:SpecifiedTradeSettlementPaymentMeans")) {
    payment.means.push_back(read_payment_means(m, fc));
  }
  for (xpath::Node x : select_children(t, "ram:ApplicableTradeTax")) read_trade_tax(x, fc, model);
  if (xpath::Node p = first_child(t, "ram:BillingSpecifiedPeriod")) {
    model.invoicing_period.start =
        read_cii_date(fc, p, "ram:StartDateTime/udt:DateTimeString", "BT-73");
    model.invoicing_period.end =
        read_cii_date(fc, p, "ram:EndDateTime/udt:DateTimeString", "BT-74");
  }
  for (xpath::Node a : select_children(t, "ram:SpecifiedTradeAllowanceCharge")) {
    model.allowances_charges.push_back(read_cii_allowance_charge(a, fc, ChargeLevel::document));
  }
  for (xpath::Node l : select_children(t, "ram:SpecifiedLogisticsServiceCharge")) {
    model.allowances_charges.push_back(read_logistics_charge(l, fc));
  }
  for (xpath::Node q : select_children(t, "ram:SpecifiedTradePaymentTerms")) {
    read_payment_terms(q, fc, payment);
  }
  if (xpath::Node s = first_child(t,
                                  "ram:SpecifiedTradeSettlementHeaderMonetarySummation|"
                                  "ram:SpecifiedTradeSettlementMonetarySummation")) {
    read_totals(s, fc, model);
  }
  for (xpath::Node r : select_children(t, "ram:InvoiceReferencedDocument")) {
    OptText id = push_text_field(fc, r, "ram:IssuerAssignedID|ram:ID", "BT-25");
    // A reference without a number is dropped whole: its date is not read, and no BT-26 is pushed
    // without its BT-25.
    if (!id) continue;
    OptText date = read_cii_date(fc, r, "ram:FormattedIssueDateTime/qdt:DateTimeString", "BT-26");
    model.preceding.push_back(PrecedingInvoice{std::move(*id), std::move(date)});
  }
  model.buyer_accounting_ref =
      push_text_field(fc, t, "ram:ReceivableSpecifiedTradeAccountingAccount/ram:ID", "BT-19");
}

void read_product(xpath::Node p, FieldCollector& fc, InvoiceLine& line) {
  line.standard_id = push_identifier(fc, first_at(p, "ram:GlobalID"), "BT-157");
  line.seller_item_id = push_text_field(fc, p, "ram:SellerAssignedID", "BT-155");
  line.buyer_item_id = push_text_field(fc, p, "ram:BuyerAssignedID", "BT-156");
  line.name = push_text_field(fc, p, "ram:Name", "BT-153");
  line.description = push_text_field(fc, p, "ram:Description", "BT-154");
  for (xpath::Node c : select_children(p, "ram:ApplicableProductCharacteristic")) {
    OptText name = push_text_field(fc, c, "ram:Description", "BT-160");
    OptText value = push_text_field(fc, c, "ram:Value", "BT-161");
    // A missing half of a characteristic becomes an empty string, so the half that is there is
    // kept and the pairs stay in document order.
    line.attributes.push_back(LineAttribute{name.value_or(""), value.value_or("")});
  }
  for (xpath::Node k : select_all(p, "ram:DesignatedProductClassification/ram:ClassCode")) {
    if (OptText code = node_text(k)) {
      // The field takes a copy of the code first, because the next statement moves it into the
      // line's classification.
      push_field(fc, "BT-158", *code, k);
      line.classifications.push_back(Identifier{std::move(*code), attribute_value(k, "listID")});
    }
  }
  line.origin_country = push_text_field(fc, p, "ram:OriginTradeCountry/ram:ID", "BT-159");
}

void read_line_agreement(xpath::Node a, FieldCollector& fc, InvoiceLine& line) {
  line.order_line_ref =
      push_text_field(fc, a, "ram:BuyerOrderReferencedDocument/ram:LineID", "BT-132");
  if (xpath::Node g = first_child(a, "ram:GrossPriceProductTradePrice")) {
    line.gross_price = push_text_field(fc, g, "ram:ChargeAmount", "BT-148");
    for (xpath::Node x : select_children(g, "ram:AppliedTradeAllowanceCharge")) {
      // Charges on the gross price are skipped (the indicator compared as written).
      if (node_text(first_at(x, "ram:ChargeIndicator/udt:Indicator")) == "true") continue;
      // Stops at the first amount found, so at most one BT-147 is pushed. An allowance without an
      // amount leaves the discount unset and the next one gets its turn.
      if (!line.price_discount) {
        line.price_discount = push_text_field(fc, x, "ram:ActualAmount", "BT-147");
      }
    }
    // The gross price's quantity is only a fallback and is stored without pushing a field. If the
    // net price below has a quantity, that one replaces quantity and unit together and is pushed
    // as BT-149: gross 100 and net 1 leave 1. An empty net quantity leaves the gross pair in
    // place.
    if (!line.base_quantity) {
      if (xpath::Node b = first_child(g, "ram:BasisQuantity")) {
        line.base_quantity = node_text(b);
        line.base_unit = attribute_value(b, "unitCode");
      }
    }
  }
  if (xpath::Node np = first_child(a, "ram:NetPriceProductTradePrice")) {
    line.net_price = push_text_field(fc, np, "ram:ChargeAmount", "BT-146");
    if (xpath::Node b = first_child(np, "ram:BasisQuantity")) {
      if (OptText q = node_text(b)) {
        push_field(fc, "BT-149", *q, b);
        line.base_quantity = std::move(q);
        line.base_unit = attribute_value(b, "unitCode");
      }
    }
  }
}

void read_line_settlement(xpath::Node s, FieldCollector& fc, InvoiceLine& line) {
  if (xpath::Node x = first_child(s, "ram:ApplicableTradeTax")) {
    line.vat_category = push_text_field(fc, x, "ram:CategoryCode", "BT-151");
    line.vat_rate =
        push_text_field(fc, x, "ram:RateApplicablePercent|ram:ApplicablePercent", "BT-152");
  }
  if (xpath::Node bp = first_child(s, "ram:BillingSpecifiedPeriod")) {
    line.period.start = read_cii_date(fc, bp, "ram:StartDateTime/udt:DateTimeString", "BT-134");
    line.period.end = read_cii_date(fc, bp, "ram:EndDateTime/udt:DateTimeString", "BT-135");
  }
  for (xpath::Node a : select_children(s, "ram:SpecifiedTradeAllowanceCharge")) {
    line.allowances_charges.push_back(read_cii_allowance_charge(a, fc, ChargeLevel::line));
  }
  if (xpath::Node m = first_child(s,
                                  "ram:SpecifiedTradeSettlementLineMonetarySummation|"
                                  "ram:SpecifiedTradeSettlementMonetarySummation")) {
    line.net_amount = push_text_field(fc, m, "ram:LineTotalAmount", "BT-131");
  }
  for (xpath::Node r : select_children(s, "ram:AdditionalReferencedDocument")) {
    // Line documents with another type code are passed over. If several have code 130, the last
    // one sets the object identifier.
    if (node_text(first_at(r, "ram:TypeCode")) == "130") {
      line.object_id = push_text_field(fc, r, "ram:IssuerAssignedID|ram:ID", "BT-128");
    }
  }
  line.accounting_ref =
      push_text_field(fc, s, "ram:ReceivableSpecifiedTradeAccountingAccount/ram:ID", "BT-133");
}

// The line already sits in the tree: its sub_lines list is sized and other lines' addresses point
// into it. Fill the members one by one; assigning a whole InvoiceLine here would drop that list
// and leave those addresses dangling.
void read_line_item(xpath::Node i, FieldCollector& fc, InvoiceLine& line) {
  if (xpath::Node d = first_child(i, "ram:AssociatedDocumentLineDocument")) {
    line.id = push_text_field(fc, d, "ram:LineID", "BT-126");
    // The parent id and the status reason go into the model only; no field is pushed for them.
    line.parent_line_id = node_text(first_at(d, "ram:ParentLineID"));
    line.status_reason = node_text(first_at(d, "ram:LineStatusReasonCode"));
    if (OptText note = joined_texts(d, "ram:IncludedNote/ram:Content")) {
      push_field(fc, "BT-127", *note, first_at(d, "ram:IncludedNote/ram:Content"));
      line.note = std::move(note);
    }
  }
  if (xpath::Node p = first_child(i, "ram:SpecifiedTradeProduct")) read_product(p, fc, line);
  if (xpath::Node a = first_child(i,
                                  "ram:SpecifiedLineTradeAgreement|"
                                  "ram:SpecifiedSupplyChainTradeAgreement")) {
    read_line_agreement(a, fc, line);
  }
  if (xpath::Node b = first_child(first_child(i,
                                              "ram:SpecifiedLineTradeDelivery|"
                                              "ram:SpecifiedSupplyChainTradeDelivery"),
                                  "ram:BilledQuantity")) {
    if (OptText q = node_text(b)) {
      push_field(fc, "BT-129", *q, b);
      line.quantity = std::move(q);
    }
    // The unit is taken even when the quantity element has no text, so a line can have a unit
    // without a quantity.
    line.unit = attribute_value(b, "unitCode");
  }
  if (xpath::Node s = first_child(i,
                                  "ram:SpecifiedLineTradeSettlement|"
                                  "ram:SpecifiedSupplyChainTradeSettlement")) {
    read_line_settlement(s, fc, line);
  }
}

// Where a line sits in the tree being built: its parent (or none for the top level), its
// place among the parent's sub-lines and its depth (1 at the top).
struct Place {
  // An index into the list of places, or -1 at the top level, hence the signed type. It is smaller
  // than the line's own index, because only lines placed earlier can be parents.
  std::int64_t parent;
  std::uint32_t index;
  std::uint32_t depth;
};

// The places from the top level down to `line`, as indexes.
std::vector<std::uint32_t> index_path(const std::vector<Place>& places, std::int64_t line) {
  // Collected from the line upwards and then reversed. The second sub-line of the first top line
  // gives {0, 1}; -1, the parent of a top line, gives the empty path.
  std::vector<std::uint32_t> path;
  for (; line >= 0; line = places[static_cast<std::size_t>(line)].parent) {
    path.push_back(places[static_cast<std::size_t>(line)].index);
  }
  return {path.rbegin(), path.rend()};
}

// Whether the parent search reaches line a before line b: it looks at the sub-lines of the
// tree's lines in pre-order of those lines (the top level first), each list in its order.
bool searched_before(const std::vector<Place>& places, std::size_t a, std::size_t b) {
  // The paths compared are those of the parents, not of the lines themselves. A top-level line has
  // the empty path and so comes before a nested one, even one earlier in the document; sub-lines
  // of {0, 1} come before those of {1}. Equal paths mean the same parent, and then the index
  // decides.
  const std::vector<std::uint32_t> pa = index_path(places, places[a].parent);
  const std::vector<std::uint32_t> pb = index_path(places, places[b].parent);
  if (pa != pb) return pa < pb;  // lexicographic: an ancestor before its descendants
  return places[a].index < places[b].index;
}

// A line's own id and the id of its parent, as read; none when absent.
struct LineIds {
  // Views only: the texts behind them must stay unchanged until line_tree_shape has returned. The
  // shape it returns holds no views.
  std::optional<std::string_view> id;
  std::optional<std::string_view> parent;
};

// The tree that the lines' ids describe, without the lines themselves: so that each line can
// be read straight into its place.
struct LineTreeShape {
  std::vector<Place> places;             // per line, in document order
  std::vector<std::uint32_t> sub_lines;  // per line: how many sub-lines it gets
  std::size_t top = 0;                   // lines on the top level
  bool too_deep = false;
};

// Linear in the number of lines (each search of a repeated id walks at most kMaxLineDepth
// levels).
LineTreeShape line_tree_shape(const std::vector<LineIds>& lines) {
  const std::size_t n = lines.size();
  LineTreeShape shape;
  shape.places.resize(n);
  shape.sub_lines.assign(n, 0);
  // For every line id: the placed line with that id that the parent search would find first.
  std::unordered_map<std::string_view, std::size_t> first_with_id;
  first_with_id.reserve(n);
  // A line's id is entered only after the line has been placed, so no line can become its own
  // parent and no cycle can arise. A parent id that is unknown, or that first appears further down
  // the document, puts the line on the top level.
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t parent = -1;
    if (lines[i].parent) {
      if (auto it = first_with_id.find(*lines[i].parent); it != first_with_id.end()) {
        // A parent at depth 31 may still take a sub-line, at depth 32. Below a parent at depth 32
        // the line goes to the top level instead, and the flag lets the caller report it.
        if (shape.places[it->second].depth >= kMaxLineDepth) {
          shape.too_deep = true;
        } else {
          parent = static_cast<std::int64_t>(it->second);
        }
      }
    }
    if (parent < 0) {
      shape.places[i] = Place{-1, static_cast<std::uint32_t>(shape.top++), 1};
    } else {
      const auto p = static_cast<std::size_t>(parent);
      // One step hands out the index and counts the sub-line: the first gets index 0 and leaves
      // the count at 1, which later becomes the size of the parent's list.
      shape.places[i] = Place{parent, shape.sub_lines[p]++, shape.places[p].depth + 1};
    }
    if (lines[i].id) {
      auto [it, inserted] = first_with_id.try_emplace(*lines[i].id, i);
      // Needs the place of line i, set just above. If "A" is first seen on a nested line and then
      // on a top-level one, later lines naming "A" as parent go below the top-level one; those
      // already attached stay where they are.
      if (!inserted && searched_before(shape.places, i, it->second)) it->second = i;
    }
  }
  return shape;
}

// The place of every line in the tree of `shape`, with every list sized to its count: each
// line's parent comes before it, so its list is ready when the line's turn comes, and no list
// grows afterwards (the places stay where they are).
std::vector<InvoiceLine*> line_places(const LineTreeShape& shape, std::vector<InvoiceLine>& top) {
  top.clear();
  // A line is a large record: the lines of a long invoice fill tens of megabytes.
  base::reserve_in_huge_pages(top, shape.top);
  top.resize(shape.top);
  std::vector<InvoiceLine*> at(shape.places.size());
  for (std::size_t i = 0; i < at.size(); ++i) {
    const Place& p = shape.places[i];
    // For a line with two sub-lines the counts are {2, 0, 0} and the addresses are top[0], then
    // elements 0 and 1 of its list. Visiting in document order guarantees that the parent's
    // address is set and its list sized before it is used here.
    at[i] =
        p.parent < 0 ? &top[p.index] : &at[static_cast<std::size_t>(p.parent)]->sub_lines[p.index];
    at[i]->sub_lines.resize(shape.sub_lines[i]);
  }
  return at;
}

// The trimmed text of an element as a view into the document; none when empty.
std::optional<std::string_view> text_view(xpath::Node e) {
  if (!e) return std::nullopt;
  const std::string_view t = base::trim_white_space(e.string_value());
  // Text of white space alone counts as no id, so a blank ParentLineID leaves the line on the top
  // level.
  if (t.empty()) return std::nullopt;
  return t;
}

// The ids of a line item as read_line_item reads them.
LineIds line_ids(xpath::Node item) {
  const xpath::Node d = first_child(item, "ram:AssociatedDocumentLineDocument");
  if (!d) return {};
  return {text_view(first_at(d, "ram:LineID")), text_view(first_at(d, "ram:ParentLineID"))};
}

}  // namespace

// Works from id and parent_line_id of the lines passed in. too_deep is only ever raised, never
// cleared, so the caller sets it to false beforehand. The ids view strings inside flat, which is
// why the shape is finished before the first line is moved.
std::vector<InvoiceLine> build_line_tree(std::vector<InvoiceLine> flat, bool& too_deep) {
  std::vector<LineIds> ids;
  ids.reserve(flat.size());
  for (const InvoiceLine& l : flat) {
    ids.push_back(
        {l.id ? std::optional<std::string_view>(*l.id) : std::nullopt,
         l.parent_line_id ? std::optional<std::string_view>(*l.parent_line_id) : std::nullopt});
  }
  const LineTreeShape shape = line_tree_shape(ids);
  if (shape.too_deep) too_deep = true;
  std::vector<InvoiceLine> lines;
  const std::vector<InvoiceLine*> at = line_places(shape, lines);
  // Moved in document order: a line's sub-lines are moved into their places only after the
  // line itself (whose list they are in) has been moved into its own.
  for (std::size_t i = 0; i < flat.size(); ++i) {
    // Assigning the line replaces its sub_lines as well, so the sized list is set aside and put
    // back afterwards. Moving a vector leaves its elements where they are, so the addresses of the
    // sub-lines in it still hold.
    std::vector<InvoiceLine> sub_lines = std::move(at[i]->sub_lines);
    *at[i] = std::move(flat[i]);
    at[i]->sub_lines = std::move(sub_lines);
  }
  return lines;
}

// Keeps only the digits and cuts them by format: 102 turns 20240315 into 2024-03-15, 610 turns
// 202403 into 2024-03, 616 turns 202411 into 2024-W11. Surplus digits, such as a time of day, are
// dropped. With too few digits or another format the text comes back as written. The digits are
// not checked against a calendar.
std::string normalize_cii_date(std::string_view text, const OptText& format) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  // A missing format attribute is taken as 102, the full date.
  const std::string_view f = format ? std::string_view(*format) : std::string_view("102");
  if (f == "102" && digits.size() >= 8) {
    return digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2);
  }
  if (f == "610" && digits.size() >= 6) return digits.substr(0, 4) + "-" + digits.substr(4, 2);
  if (f == "616" && digits.size() >= 6) return digits.substr(0, 4) + "-W" + digits.substr(4, 2);
  return std::string(text);
}

OptText read_cii_date(FieldCollector& fc, xpath::Node e, std::string_view path,
                      std::string_view bt) {
  const xpath::Node d = first_at(e, path);
  OptText text = node_text(d);
  if (!text) return std::nullopt;
  // The date is worked out before the text is moved into the field. The field therefore shows what
  // the document says, while the caller gets the normalised form for the model.
  std::string date = normalize_cii_date(*text, attribute_value(d, "format"));
  push_field(fc, bt, std::move(*text), d);
  return date;
}

Address read_cii_address(xpath::Node e, FieldCollector& fc, const AddressTerms& terms) {
  Address a;
  // The order of these calls sets the order of the address fields; it differs from the member
  // order of AddressTerms, so terms are picked by name.
  a.postcode = push_text_field(fc, e, "ram:PostcodeCode", terms.postcode);
  a.line1 = push_text_field(fc, e, "ram:LineOne", terms.line1);
  a.line2 = push_text_field(fc, e, "ram:LineTwo", terms.line2);
  a.line3 = push_text_field(fc, e, "ram:LineThree", terms.line3);
  a.city = push_text_field(fc, e, "ram:CityName", terms.city);
  a.country = push_text_field(fc, e, "ram:CountryID", terms.country);
  a.subdivision = push_text_field(fc, e, "ram:CountrySubDivisionName", terms.subdivision);
  return a;
}

Party read_cii_party(xpath::Node e, FieldCollector& fc, PartyRole role) {
  auto term = [role](const RoleTerms& t) { return by_role(t, role); };
  Party p;
  const std::string_view id_term = term({"BT-29", "BT-46", "BT-60", ""});
  // Plain IDs come before global ones in p.ids, whatever their order in the document.
  for (std::string_view step : {"ram:ID", "ram:GlobalID"}) {
    for (xpath::Node c : select_children(e, step)) {
      if (auto id = push_identifier(fc, c, id_term)) p.ids.push_back(std::move(*id));
    }
  }
  p.name = push_text_field(fc, e, "ram:Name", term({"BT-27", "BT-44", "BT-59", "BT-62"}));
  if (role == PartyRole::seller) p.legal_info = push_text_field(fc, e, "ram:Description", "BT-33");
  if (xpath::Node o = first_child(e, "ram:SpecifiedLegalOrganization")) {
    p.legal_id = push_identifier(fc, first_at(o, "ram:ID"), term({"BT-30", "BT-47", "BT-61", ""}));
    p.trading_name =
        push_text_field(fc, o, "ram:TradingBusinessName", term({"BT-28", "BT-45", "", ""}));
  }
  if (xpath::Node c = first_child(e, "ram:DefinedTradeContact")) {
    OptText person = push_text_field(fc, c, "ram:PersonName", term({"BT-41", "BT-56", "", ""}));
    OptText department = node_text(first_at(c, "ram:DepartmentName"));
    // The department has no field of its own and shows up only in the model: a person P in Einkauf
    // becomes "P (Einkauf)". If just one of the two is present it stands alone, and if both are
    // missing the name stays none.
    if (person && department) {
      p.contact.name = *person + " (" + *department + ")";
    } else {
      p.contact.name = person ? std::move(person) : std::move(department);
    }
    p.contact.phone =
        push_text_field(fc, c, "ram:TelephoneUniversalCommunication/ram:CompleteNumber",
                        term({"BT-42", "BT-57", "", ""}));
    p.contact.email = push_text_field(fc, c, "ram:EmailURIUniversalCommunication/ram:URIID",
                                      term({"BT-43", "BT-58", "", ""}));
  }
  if (xpath::Node a = first_child(e, "ram:PostalTradeAddress")) {
    const AddressTerms& set = role == PartyRole::seller  ? kSellerAddressTerms
                              : role == PartyRole::buyer ? kBuyerAddressTerms
                                                         : kTaxRepresentativeAddressTerms;
    p.address = read_cii_address(a, fc, set);
  }
  p.endpoint = push_identifier(fc, first_at(e, "ram:URIUniversalCommunication/ram:URIID"),
                               term({"BT-34", "BT-49", "", ""}));
  for (xpath::Node r : select_children(e, "ram:SpecifiedTaxRegistration")) {
    const xpath::Node i = first_child(r, "ram:ID");
    OptText text = node_text(i);
    if (!text) continue;
    // Scheme FC marks the tax number; any other scheme, or none, is read as the VAT id. Each
    // registration with text is pushed, but the party keeps the last of each kind.
    if (attribute_value(i, "schemeID") == "FC") {
      push_field(fc, "BT-32", *text, i);
      p.tax_reg_id = std::move(text);
    } else {
      push_field(fc, term({"BT-31", "BT-48", "", "BT-63"}), *text, i);
      p.vat_id = std::move(text);
    }
  }
  return p;
}

AllowanceCharge read_cii_allowance_charge(xpath::Node e, FieldCollector& fc, ChargeLevel level) {
  AllowanceCharge ac;
  OptText indicator = node_text(first_at(e, "ram:ChargeIndicator/udt:Indicator"));
  // Also accepts the text standing directly in ChargeIndicator, without the inner Indicator
  // element. If neither has text, the entry counts as an allowance.
  if (!indicator) indicator = node_text(first_at(e, "ram:ChargeIndicator"));
  ac.is_charge = indicator && equals_ascii_ci(*indicator, "true");
  // Terms: document allowance, document charge, line allowance, line charge.
  const std::size_t col = (level == ChargeLevel::line ? 2 : 0) + (ac.is_charge ? 1 : 0);
  auto read = [&](std::string_view path, const std::array<std::string_view, 4>& terms) {
    return push_text_field(fc, e, path, terms[col]);
  };
  ac.percent = read("ram:CalculationPercent", {"BT-94", "BT-101", "BT-138", "BT-143"});
  ac.base_amount = read("ram:BasisAmount", {"BT-93", "BT-100", "BT-137", "BT-142"});
  ac.amount = read("ram:ActualAmount", {"BT-92", "BT-99", "BT-136", "BT-141"});
  ac.reason_code = read("ram:ReasonCode", {"BT-98", "BT-105", "BT-140", "BT-145"});
  ac.reason = read("ram:Reason", {"BT-97", "BT-104", "BT-139", "BT-144"});
  // Only document-level entries have VAT terms of their own. The check keeps the column at 0 or 1,
  // so the empty terms in these two lists are not reached.
  if (level == ChargeLevel::document) {
    ac.vat_category = read("ram:CategoryTradeTax/ram:CategoryCode", {"BT-95", "BT-102", "", ""});
    ac.vat_rate = read("ram:CategoryTradeTax/ram:RateApplicablePercent|ram:ApplicablePercent",
                       {"BT-96", "BT-103", "", ""});
  }
  return ac;
}

// Finds BT-24 without a collector, so asking for it pushes no field and leaves the model alone.
OptText cii_customization_id(xpath::Node root) {
  const xpath::Node ctx = first_child(root, kDocumentContext);
  return ctx ? node_text(first_at(ctx, kGuideline)) : std::nullopt;
}

void read_cii(xpath::Node root, FieldCollector& fc, InvoiceModel& model) {
  if (xpath::Node ctx = first_child(root, kDocumentContext)) {
    read_document_context(ctx, fc, model.format);
  }
  if (xpath::Node h = first_child(root, "rsm:ExchangedDocument|rsm:HeaderExchangedDocument")) {
    read_header(h, fc, model);
  }
  const xpath::Node tx = first_child(root,
                                     "rsm:SupplyChainTradeTransaction|"
                                     "rsm:SpecifiedSupplyChainTradeTransaction");
  if (!tx) {
    // Context and header have been read by now and stay in the model; only the trade data and the
    // lines are left out, and the warning says so.
    model.parse_warnings.emplace_back(kNoTransaction);
    return;
  }
  if (xpath::Node a = first_child(tx,
                                  "ram:ApplicableHeaderTradeAgreement|"
                                  "ram:ApplicableSupplyChainTradeAgreement")) {
    read_agreement(a, fc, model);
  }
  if (xpath::Node v = first_child(tx,
                                  "ram:ApplicableHeaderTradeDelivery|"
                                  "ram:ApplicableSupplyChainTradeDelivery")) {
    read_delivery(v, fc, model);
  }
  if (xpath::Node t = first_child(tx,
                                  "ram:ApplicableHeaderTradeSettlement|"
                                  "ram:ApplicableSupplyChainTradeSettlement")) {
    read_settlement(t, fc, model);
  }
  // The tree's shape from the ids first, then every line read once, straight into its place
  // (its fields in document order).
  const std::vector<xpath::Node> items =
      select_children(tx, "ram:IncludedSupplyChainTradeLineItem");
  std::vector<LineIds> ids;
  ids.reserve(items.size());
  for (xpath::Node i : items) ids.push_back(line_ids(i));
  const LineTreeShape shape = line_tree_shape(ids);
  ids = {};
  // The addresses point into model.lines and the lists nested in it, so nothing may add to, remove
  // from or reassign these lists until the loop is done.
  const std::vector<InvoiceLine*> at = line_places(shape, model.lines);
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Numbers the items in document order from 1, whatever their depth: the third item is
    // "Position 3" even when it is a sub-line of the first.
    std::string place = std::to_string(i + 1);
    fc.context = "Position " + place;
    const FieldCollector::LineStart before = fc.line_start();
    read_line_item(items[i], fc, *at[i]);
    // Done once, after the first line has pushed its fields: the collector gets its own state from
    // before that line and the items still to come. With a single item that remainder is empty.
    if (i == 0) fc.expect_lines_like(before, std::span(items).subspan(1));
    at[i]->place = std::move(place);
  }
  // Left set, the context would still name the last line for whatever is pushed next.
  fc.context.reset();
  if (shape.too_deep) model.parse_warnings.emplace_back(kCiiLinesTooDeep);
}

}  // namespace fakturo
