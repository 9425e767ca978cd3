/*
 * Copies a UBL invoice or credit note from its XML tree into an InvoiceModel and records the
 * business-term values it finds in a FieldCollector on the way. read_ubl walks the root in a fixed
 * order and hands parties, payment, totals and lines to helpers that share the collector. The
 * order matters: the currencies must be known before the tax totals, and the payee is read before
 * the seller's creditor id is considered. Lines come last and recurse into their sub-lines, with
 * the collector's context telling which line a field belongs to. Values stay text throughout; no
 * amount or date is parsed here.
 */
#include "fakturo/reading/ubl_reader.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "base/huge_pages.hpp"
#include "base/white_space.hpp"

namespace fakturo {
namespace {

constexpr std::string_view kCustomizationId = "cbc:CustomizationID";

// The four element names that the kind of document selects.
struct UblNames {
  // The other paths in this reader are the same for both kinds of document, so a further
  // difference between them belongs in this table.
  std::string_view type_code, line, quantity, sub_line;
};

constexpr UblNames kInvoiceNames{"cbc:InvoiceTypeCode", "cac:InvoiceLine", "cbc:InvoicedQuantity",
                                 "cac:SubInvoiceLine"};
constexpr UblNames kCreditNoteNames{"cbc:CreditNoteTypeCode", "cac:CreditNoteLine",
                                    "cbc:CreditedQuantity", "cac:SubCreditNoteLine"};

const UblNames& names_of(UblDocumentKind kind) {
  return kind == UblDocumentKind::credit_note ? kCreditNoteNames : kInvoiceNames;
}

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Folds ASCII letters only and so does not depend on the locale: 'V' (86) plus 32 is 'v' (118).
// Bytes beyond ASCII must match exactly.
bool equals_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A note "#ABC#text" carries a subject code of one to three letters or digits.
InvoiceNote split_note(const std::string& text) {
  // Three characters are the shortest form that can carry a code, as in "#A#" with an empty text
  // after it.
  if (text.size() >= 3 && text[0] == '#') {
    const std::size_t close = text.find('#', 1);
    // The code has close - 1 characters. "#AAI#Hello" closes at 4 and gives "AAI" and "Hello";
    // "##x" closes at 1 and "#ABCD#x" at 5, so both stay whole as plain text.
    if (close != std::string::npos && close >= 2 && close <= 4) {
      bool code = true;
      for (std::size_t i = 1; i < close; ++i) code = code && is_ascii_alnum(text[i]);
      if (code) {
        return InvoiceNote{
            text.substr(1, close - 1),
            std::string(base::trim_white_space(std::string_view(text).substr(close + 1)))};
      }
    }
  }
  return InvoiceNote{std::nullopt, text};
}

// Reads one payment means. What belongs to that means goes into the result, while the remittance
// text goes into `payment`, which read_ubl passes to each call, so that one call can see what an
// earlier one found.
PaymentMeans read_payment_means(xpath::Node m, FieldCollector& fc, Payment& payment) {
  PaymentMeans means;
  if (xpath::Node c = first_child(m, "cbc:PaymentMeansCode")) {
    if (OptText code = node_text(c)) {
      // The field is recorded before the text is moved into the model; after the move `code` no
      // longer holds it. The same order is kept wherever push_field is followed by a move.
      push_field(fc, "BT-81", *code, c);
      means.code = std::move(code);
    }
    means.text = attribute_value(c, "name");
  }
  // The first means that has a payment id decides; later ones are not read.
  if (!payment.remittance_info) {
    payment.remittance_info = push_text_field(fc, m, "cbc:PaymentID", "BT-83");
  }
  // A means may name several accounts. Each gives one transfer, even when its IBAN, name and BIC
  // are all absent.
  for (xpath::Node a : select_children(m, "cac:PayeeFinancialAccount")) {
    CreditTransfer t;
    t.iban = push_text_field(fc, a, "cbc:ID", "BT-84");
    t.account_name = push_text_field(fc, a, "cbc:Name", "BT-85");
    t.bic = push_text_field(fc, a, "cac:FinancialInstitutionBranch/cbc:ID", "BT-86");
    means.transfers.push_back(std::move(t));
  }
  if (xpath::Node k = first_child(m, "cac:CardAccount")) {
    means.card_number = push_text_field(fc, k, "cbc:PrimaryAccountNumberID", "BT-87");
    means.card_holder = push_text_field(fc, k, "cbc:HolderName", "BT-88");
  }
  if (xpath::Node d = first_child(m, "cac:PaymentMandate")) {
    means.mandate_id = push_text_field(fc, d, "cbc:ID", "BT-89");
    means.debited_account = push_text_field(fc, d, "cac:PayerFinancialAccount/cbc:ID", "BT-91");
  }
  return means;
}

// Runs once for each tax total of the document and needs the model's two currencies set before.
// The breakdowns of the totals are appended to one list, whereas a later total for the same term
// replaces the earlier amount.
void read_tax_total(xpath::Node t, FieldCollector& fc, InvoiceModel& model) {
  if (xpath::Node a = first_child(t, "cbc:TaxAmount")) {
    OptText amount = node_text(a);
    const OptText cur = attribute_value(a, "currencyID");
    if (amount) {
      // An amount in the tax currency (when that differs from the invoice currency) is BT-111.
      const bool in_tax_currency = model.tax_currency && cur &&
                                   (!model.currency || *cur != *model.currency) &&
                                   *cur == *model.tax_currency;
      // With invoice currency EUR and tax currency PLN, an amount in PLN goes to BT-111 and one in
      // EUR to BT-110. An amount without a currencyID counts as BT-110, as does every amount when
      // the document names no tax currency.
      push_field(fc, in_tax_currency ? "BT-111" : "BT-110", *amount, a);
      (in_tax_currency ? model.totals.tax_total_tax_currency : model.totals.tax_total) =
          std::move(amount);
    }
  }
  for (xpath::Node s : select_children(t, "cac:TaxSubtotal")) {
    VatBreakdown v;
    v.taxable = push_text_field(fc, s, "cbc:TaxableAmount", "BT-116");
    v.tax = push_text_field(fc, s, "cbc:TaxAmount", "BT-117");
    v.category = push_text_field(fc, s, "cac:TaxCategory/cbc:ID", "BT-118");
    v.rate = push_text_field(fc, s, "cac:TaxCategory/cbc:Percent", "BT-119");
    v.exemption_code =
        push_text_field(fc, s, "cac:TaxCategory/cbc:TaxExemptionReasonCode", "BT-121");
    v.exemption_reason = push_text_field(fc, s, "cac:TaxCategory/cbc:TaxExemptionReason", "BT-120");
    model.vat.push_back(std::move(v));
  }
}

void read_totals(xpath::Node m, FieldCollector& fc, InvoiceTotals& t) {
  t.line_total = push_text_field(fc, m, "cbc:LineExtensionAmount", "BT-106");
  t.tax_exclusive = push_text_field(fc, m, "cbc:TaxExclusiveAmount", "BT-109");
  t.tax_inclusive = push_text_field(fc, m, "cbc:TaxInclusiveAmount", "BT-112");
  t.allowance_total = push_text_field(fc, m, "cbc:AllowanceTotalAmount", "BT-107");
  t.charge_total = push_text_field(fc, m, "cbc:ChargeTotalAmount", "BT-108");
  t.prepaid = push_text_field(fc, m, "cbc:PrepaidAmount", "BT-113");
  t.rounding = push_text_field(fc, m, "cbc:PayableRoundingAmount", "BT-114");
  t.payable = push_text_field(fc, m, "cbc:PayableAmount", "BT-115");
}

void read_additional_document(xpath::Node d, FieldCollector& fc, InvoiceModel& model) {
  // Type code 130 marks a reference to the invoiced object, so it returns before an attachment is
  // made of it. A reference without a type code compares unequal and is read as an attachment.
  // Should there be several with 130, the last one stays in the model.
  if (node_text(first_at(d, "cbc:DocumentTypeCode")) == "130") {
    model.invoiced_object = push_text_field(fc, d, "cbc:ID", "BT-18");
    return;
  }
  InvoiceAttachment a;
  a.id = push_text_field(fc, d, "cbc:ID", "BT-122");
  a.description = push_text_field(fc, d, "cbc:DocumentDescription", "BT-123");
  a.uri = push_text_field(fc, d, "cac:Attachment/cac:ExternalReference/cbc:URI", "BT-124");
  // The MIME type and file name are set first, so read_attachment gets an entry that already has
  // them. The entry joins the model's list only after that call, and it does so even when nothing
  // is embedded.
  if (xpath::Node b = first_at(d, "cac:Attachment/cbc:EmbeddedDocumentBinaryObject")) {
    a.mime = attribute_value(b, "mimeCode");
    a.filename = attribute_value(b, "filename");
    read_attachment(model, a, b, fc);
  }
  model.attachments.push_back(std::move(a));
}

// An identifier with the scheme SEPA is the creditor id of the payment and not an id of the party.
// It is therefore put into `payment`, where read_ubl later looks before it turns to the seller.
Party read_payee(xpath::Node e, FieldCollector& fc, Payment& payment) {
  Party p;
  p.name = push_text_field(fc, e, "cac:PartyName/cbc:Name", "BT-59");
  for (xpath::Node i : select_all(e, "cac:PartyIdentification/cbc:ID")) {
    if (attribute_value(i, "schemeID") == "SEPA") {
      // A SEPA id without text is dropped: it neither replaces a creditor id found before nor
      // falls through to the party's ids.
      if (OptText creditor = node_text(i)) {
        push_field(fc, "BT-90", *creditor, i);
        payment.creditor_id = std::move(creditor);
      }
    } else if (auto id = push_identifier(fc, i, "BT-60")) {
      p.ids.push_back(std::move(*id));
    }
  }
  p.legal_id = push_identifier(fc, first_at(e, "cac:PartyLegalEntity/cbc:CompanyID"), "BT-61");
  return p;
}

Party read_tax_representative(xpath::Node e, FieldCollector& fc) {
  Party p;
  p.name = push_text_field(fc, e, "cac:PartyName/cbc:Name", "BT-62");
  p.vat_id = push_text_field(fc, e, "cac:PartyTaxScheme/cbc:CompanyID", "BT-63");
  if (xpath::Node a = first_child(e, "cac:PostalAddress")) {
    p.address = read_ubl_address(a, fc, kTaxRepresentativeAddressTerms);
  }
  return p;
}

void read_delivery(xpath::Node v, FieldCollector& fc, Delivery& d) {
  d.date = push_text_field(fc, v, "cbc:ActualDeliveryDate", "BT-72");
  d.location_id = push_identifier(fc, first_at(v, "cac:DeliveryLocation/cbc:ID"), "BT-71");
  if (xpath::Node a = first_at(v, "cac:DeliveryLocation/cac:Address")) {
    d.address = read_ubl_address(a, fc, kDeliveryAddressTerms);
  }
  d.name = push_text_field(fc, v, "cac:DeliveryParty/cac:PartyName/cbc:Name", "BT-70");
}

void read_item(xpath::Node it, FieldCollector& fc, InvoiceLine& line) {
  line.description = push_text_field(fc, it, "cbc:Description", "BT-154");
  line.name = push_text_field(fc, it, "cbc:Name", "BT-153");
  line.buyer_item_id = push_text_field(fc, it, "cac:BuyersItemIdentification/cbc:ID", "BT-156");
  line.seller_item_id = push_text_field(fc, it, "cac:SellersItemIdentification/cbc:ID", "BT-155");
  line.standard_id =
      push_identifier(fc, first_at(it, "cac:StandardItemIdentification/cbc:ID"), "BT-157");
  line.origin_country =
      push_text_field(fc, it, "cac:OriginCountry/cbc:IdentificationCode", "BT-159");
  // An item can have several classifications; those without text are left out, and the others keep
  // document order with the list they come from.
  for (xpath::Node k : select_all(it, "cac:CommodityClassification/cbc:ItemClassificationCode")) {
    if (OptText code = node_text(k)) {
      push_field(fc, "BT-158", *code, k);
      line.classifications.push_back(Identifier{std::move(*code), attribute_value(k, "listID")});
    }
  }
  line.vat_category = push_text_field(fc, it, "cac:ClassifiedTaxCategory/cbc:ID", "BT-151");
  line.vat_rate = push_text_field(fc, it, "cac:ClassifiedTaxCategory/cbc:Percent", "BT-152");
  for (xpath::Node a : select_children(it, "cac:AdditionalItemProperty")) {
    OptText name = push_text_field(fc, a, "cbc:Name", "BT-160");
    OptText value = push_text_field(fc, a, "cbc:Value", "BT-161");
    // A property with only a name or only a value is kept, with an empty string for the missing
    // half. The field list has no entry made up for that half, since the default is applied after
    // the push.
    line.attributes.push_back(LineAttribute{name.value_or(""), value.value_or("")});
  }
}

void read_price(xpath::Node pr, FieldCollector& fc, InvoiceLine& line) {
  line.net_price = push_text_field(fc, pr, "cbc:PriceAmount", "BT-146");
  if (xpath::Node b = first_child(pr, "cbc:BaseQuantity")) {
    if (OptText q = node_text(b)) {
      push_field(fc, "BT-149", *q, b);
      line.base_quantity = std::move(q);
    }
    // The unit is read outside the test for text, so it is kept even when the quantity itself is
    // empty. read_line treats the unit of the invoiced quantity alike.
    line.base_unit = attribute_value(b, "unitCode");
  }
  // The price allowance; its indicator is not looked at.
  if (xpath::Node x = first_child(pr, "cac:AllowanceCharge")) {
    line.price_discount = push_text_field(fc, x, "cbc:Amount", "BT-147");
    line.gross_price = push_text_field(fc, x, "cbc:BaseAmount", "BT-148");
  }
}

}  // namespace

// Serves the seller, buyer, tax representative and delivery addresses: the element paths are the
// same, and `terms` supplies the business terms under which the parts are recorded.
Address read_ubl_address(xpath::Node e, FieldCollector& fc, const AddressTerms& terms) {
  Address a;
  a.line1 = push_text_field(fc, e, "cbc:StreetName", terms.line1);
  a.line2 = push_text_field(fc, e, "cbc:AdditionalStreetName", terms.line2);
  a.line3 = push_text_field(fc, e, "cac:AddressLine/cbc:Line", terms.line3);
  a.city = push_text_field(fc, e, "cbc:CityName", terms.city);
  a.postcode = push_text_field(fc, e, "cbc:PostalZone", terms.postcode);
  a.subdivision = push_text_field(fc, e, "cbc:CountrySubentity", terms.subdivision);
  a.country = push_text_field(fc, e, "cac:Country/cbc:IdentificationCode", terms.country);
  return a;
}

// Reads the seller or the buyer from the same elements. `seller` selects the business term and
// also enables the parts read for a seller only: the tax registration and the legal information.
Party read_ubl_party(xpath::Node e, FieldCollector& fc, bool seller) {
  auto term = [seller](std::string_view s, std::string_view b) { return seller ? s : b; };
  Party p;
  p.endpoint = push_identifier(fc, first_at(e, "cbc:EndpointID"), term("BT-34", "BT-49"));
  for (xpath::Node i : select_all(e, "cac:PartyIdentification/cbc:ID")) {
    // The seller's SEPA creditor id is BT-90, read by read_ubl.
    if (seller && attribute_value(i, "schemeID") == "SEPA") continue;
    // For a buyer the scheme SEPA has no special meaning, so such an id ends up here among the
    // ordinary ones.
    if (auto id = push_identifier(fc, i, term("BT-29", "BT-46"))) p.ids.push_back(std::move(*id));
  }
  p.trading_name = push_text_field(fc, e, "cac:PartyName/cbc:Name", term("BT-28", "BT-45"));
  if (xpath::Node a = first_child(e, "cac:PostalAddress")) {
    p.address = read_ubl_address(a, fc, seller ? kSellerAddressTerms : kBuyerAddressTerms);
  }
  for (xpath::Node s : select_children(e, "cac:PartyTaxScheme")) {
    const OptText scheme = node_text(first_at(s, "cac:TaxScheme/cbc:ID"));
    // A tax scheme that is missing or is not VAT gives the seller's tax registration, BT-32; for a
    // buyer it is passed over. "vat" matches too. When several entries match the same kind, the
    // last one read decides.
    if (scheme && equals_ascii_ci(*scheme, "VAT")) {
      p.vat_id = push_text_field(fc, s, "cbc:CompanyID", term("BT-31", "BT-48"));
    } else if (seller) {
      p.tax_reg_id = push_text_field(fc, s, "cbc:CompanyID", "BT-32");
    }
  }
  if (xpath::Node l = first_child(e, "cac:PartyLegalEntity")) {
    p.name = push_text_field(fc, l, "cbc:RegistrationName", term("BT-27", "BT-44"));
    p.legal_id = push_identifier(fc, first_at(l, "cbc:CompanyID"), term("BT-30", "BT-47"));
    if (seller) p.legal_info = push_text_field(fc, l, "cbc:CompanyLegalForm", "BT-33");
  }
  // Must follow the legal entity, whose registered name has priority. The trading name is copied
  // and stays in its own place, and no BT-27 or BT-44 field is recorded for this substitute.
  if (!p.name) p.name = p.trading_name;
  if (xpath::Node c = first_child(e, "cac:Contact")) {
    p.contact.name = push_text_field(fc, c, "cbc:Name", term("BT-41", "BT-56"));
    p.contact.phone = push_text_field(fc, c, "cbc:Telephone", term("BT-42", "BT-57"));
    p.contact.email = push_text_field(fc, c, "cbc:ElectronicMail", term("BT-43", "BT-58"));
  }
  return p;
}

AllowanceCharge read_ubl_allowance_charge(xpath::Node e, FieldCollector& fc, ChargeLevel level) {
  AllowanceCharge ac;
  const OptText indicator = node_text(first_at(e, "cbc:ChargeIndicator"));
  // A missing indicator makes the entry an allowance. This must be settled before the first read
  // below, because it helps to choose the term column.
  ac.is_charge = indicator && equals_ascii_ci(*indicator, "true");
  // Terms: document allowance, document charge, line allowance, line charge.
  const std::size_t col = (level == ChargeLevel::line ? 2 : 0) + (ac.is_charge ? 1 : 0);
  // Picks the term by column: a document charge has column 0 + 1 = 1 and records its amount as
  // BT-99, a line charge has 2 + 1 = 3 and records BT-141. Each list below must therefore keep the
  // order of the four kinds.
  auto read = [&](std::string_view path, const std::array<std::string_view, 4>& terms) {
    return push_text_field(fc, e, path, terms[col]);
  };
  ac.amount = read("cbc:Amount", {"BT-92", "BT-99", "BT-136", "BT-141"});
  ac.base_amount = read("cbc:BaseAmount", {"BT-93", "BT-100", "BT-137", "BT-142"});
  ac.percent = read("cbc:MultiplierFactorNumeric", {"BT-94", "BT-101", "BT-138", "BT-143"});
  // On a line the VAT category and rate are not read here. The empty terms merely fill columns 2
  // and 3, which this condition keeps out of reach.
  if (level == ChargeLevel::document) {
    ac.vat_category = read("cac:TaxCategory/cbc:ID", {"BT-95", "BT-102", "", ""});
    ac.vat_rate = read("cac:TaxCategory/cbc:Percent", {"BT-96", "BT-103", "", ""});
  }
  ac.reason = read("cbc:AllowanceChargeReason", {"BT-97", "BT-104", "BT-139", "BT-144"});
  ac.reason_code = read("cbc:AllowanceChargeReasonCode", {"BT-98", "BT-105", "BT-140", "BT-145"});
  return ac;
}

namespace {

// What the recursion over lines shares. It holds references to the caller's collector and model,
// so it must not outlive them; read_ubl makes one for the whole document, which lets the flag span
// all its lines.
struct LineReading {
  FieldCollector& fc;
  UblDocumentKind kind;
  InvoiceModel& model;
  bool warned_too_deep = false;
};

// A line with its sub-lines at `place` ("2", "2.1"), read into `line` (a fresh one), which
// gets that place; the context "Position {place}" is stamped on its fields. Sub-lines below
// `depth` == kMaxLineDepth are not read and add one parse warning to the model.
void read_line(xpath::Node e, LineReading& r, const std::string& place, std::size_t depth,
               InvoiceLine& line) {
  FieldCollector& fc = r.fc;
  const UblNames& names = names_of(r.kind);
  const FieldContext context("Position " + place);
  // Set before the first push, so that the line's own fields, its item and its price all carry
  // this position.
  fc.context = context;
  line.place = place;
  line.id = push_text_field(fc, e, "cbc:ID", "BT-126");
  line.note = push_text_field(fc, e, "cbc:Note", "BT-127");
  // The element is cbc:InvoicedQuantity or cbc:CreditedQuantity, depending on the kind of
  // document.
  if (xpath::Node q = first_child(e, names.quantity)) {
    if (OptText quantity = node_text(q)) {
      push_field(fc, "BT-129", *quantity, q);
      line.quantity = std::move(quantity);
    }
    line.unit = attribute_value(q, "unitCode");
  }
  line.net_amount = push_text_field(fc, e, "cbc:LineExtensionAmount", "BT-131");
  line.accounting_ref = push_text_field(fc, e, "cbc:AccountingCost", "BT-133");
  if (xpath::Node p = first_child(e, "cac:InvoicePeriod")) {
    line.period.start = push_text_field(fc, p, "cbc:StartDate", "BT-134");
    line.period.end = push_text_field(fc, p, "cbc:EndDate", "BT-135");
  }
  line.order_line_ref = push_text_field(fc, e, "cac:OrderLineReference/cbc:LineID", "BT-132");
  line.object_id = push_text_field(fc, e, "cac:DocumentReference/cbc:ID", "BT-128");
  for (xpath::Node a : select_children(e, "cac:AllowanceCharge")) {
    line.allowances_charges.push_back(read_ubl_allowance_charge(a, fc, ChargeLevel::line));
  }
  if (xpath::Node it = first_child(e, "cac:Item")) read_item(it, fc, line);
  if (xpath::Node pr = first_child(e, "cac:Price")) read_price(pr, fc, line);

  // Top-level lines have depth 1. With a limit of 3, the line "1.1.1" would still be read in full,
  // and only its sub-lines would be left out.
  const std::vector<xpath::Node> subs = select_children(e, names.sub_line);
  if (!subs.empty() && depth >= kMaxLineDepth) {
    // Recursion ends here: deeper sub-lines are left unread.
    auto& warnings = r.model.parse_warnings;
    // The flag spares the search after the first hit. The search itself covers a model that
    // already held this warning before the reading began.
    if (!r.warned_too_deep &&
        std::find(warnings.begin(), warnings.end(), kUblLinesTooDeep) == warnings.end()) {
      warnings.emplace_back(kUblLinesTooDeep);
    }
    r.warned_too_deep = true;
  } else {
    // Each sub-line read in its place: the list is sized before, so nothing moves.
    line.sub_lines.resize(subs.size());
    for (std::size_t k = 0; k < subs.size(); ++k) {
      // The place counts positions from 1 and does not use the line's cbc:ID: the first sub-line
      // of "2" is "2.1", and its own first sub-line "2.1.1".
      read_line(subs[k], r, place + "." + std::to_string(k + 1), depth + 1, line.sub_lines[k]);
    }
  }
  // The sub-lines have left their own positions in the collector. Putting this line's back means
  // that the context on return is that of the line just read.
  fc.context = context;
}

}  // namespace

// Gives the id without recording a field, so it needs neither a collector nor a model.
OptText ubl_customization_id(xpath::Node root) {
  return node_text(first_at(root, kCustomizationId));
}

void read_ubl(xpath::Node root, FieldCollector& fc, InvoiceModel& model) {
  // The local name is compared, so the prefix of the root does not matter. Any root other than
  // CreditNote is read with the invoice names.
  const UblDocumentKind kind =
      root.local_name() == "CreditNote" ? UblDocumentKind::credit_note : UblDocumentKind::invoice;
  const UblNames& names = names_of(kind);
  InvoiceFormat& format = model.format;
  format.customization_id = push_text_field(fc, root, kCustomizationId, "BT-24");
  format.customization_id_raw = raw_text_at(root, kCustomizationId);
  format.business_process = push_text_field(fc, root, "cbc:ProfileID", "BT-23");
  model.number = push_text_field(fc, root, "cbc:ID", "BT-1");
  model.issue_date = push_text_field(fc, root, "cbc:IssueDate", "BT-2");
  model.type_code = push_text_field(fc, root, names.type_code, "BT-3");

  for (xpath::Node n : select_children(root, "cbc:Note")) {
    OptText text = node_text(n);
    if (!text) continue;
    // The field keeps the whole note, "#AAI#Hello", while the model gets the code and the text
    // apart.
    push_field(fc, "BT-22", *text, n);
    model.notes.push_back(split_note(*text));
  }

  model.tax_point_date = push_text_field(fc, root, "cbc:TaxPointDate", "BT-7");
  // Both currencies have to be in the model before the tax totals are read, since read_tax_total
  // compares each amount's currency with them.
  model.currency = push_text_field(fc, root, "cbc:DocumentCurrencyCode", "BT-5");
  model.tax_currency = push_text_field(fc, root, "cbc:TaxCurrencyCode", "BT-6");
  model.buyer_accounting_ref = push_text_field(fc, root, "cbc:AccountingCost", "BT-19");
  model.buyer_reference = push_text_field(fc, root, "cbc:BuyerReference", "BT-10");
  model.payment.due_date = push_text_field(fc, root, "cbc:DueDate", "BT-9");

  if (xpath::Node p = first_child(root, "cac:InvoicePeriod")) {
    model.invoicing_period.start = push_text_field(fc, p, "cbc:StartDate", "BT-73");
    model.invoicing_period.end = push_text_field(fc, p, "cbc:EndDate", "BT-74");
    model.tax_point_code = push_text_field(fc, p, "cbc:DescriptionCode", "BT-8");
  }
  if (xpath::Node o = first_child(root, "cac:OrderReference")) {
    model.order_ref = push_text_field(fc, o, "cbc:ID", "BT-13");
    model.sales_order_ref = push_text_field(fc, o, "cbc:SalesOrderID", "BT-14");
  }
  for (xpath::Node r : select_all(root, "cac:BillingReference/cac:InvoiceDocumentReference")) {
    OptText id = push_text_field(fc, r, "cbc:ID", "BT-25");
    // A preceding invoice without a number is skipped altogether, and its issue date is not
    // recorded either.
    if (!id) continue;
    model.preceding.push_back(
        PrecedingInvoice{std::move(*id), push_text_field(fc, r, "cbc:IssueDate", "BT-26")});
  }
  model.despatch_advice_ref =
      push_text_field(fc, root, "cac:DespatchDocumentReference/cbc:ID", "BT-16");
  model.receiving_advice_ref =
      push_text_field(fc, root, "cac:ReceiptDocumentReference/cbc:ID", "BT-15");
  model.tender_ref = push_text_field(fc, root, "cac:OriginatorDocumentReference/cbc:ID", "BT-17");
  model.contract_ref = push_text_field(fc, root, "cac:ContractDocumentReference/cbc:ID", "BT-12");
  model.project_ref = push_text_field(fc, root, "cac:ProjectReference/cbc:ID", "BT-11");
  for (xpath::Node d : select_children(root, "cac:AdditionalDocumentReference")) {
    read_additional_document(d, fc, model);
  }

  if (xpath::Node s = first_at(root, "cac:AccountingSupplierParty/cac:Party")) {
    model.seller = read_ubl_party(s, fc, true);
  }
  if (xpath::Node b = first_at(root, "cac:AccountingCustomerParty/cac:Party")) {
    model.buyer = read_ubl_party(b, fc, false);
  }
  // Comes before the look at the seller's SEPA ids further down, because read_payee may set the
  // creditor id and that one has priority.
  if (xpath::Node e = first_child(root, "cac:PayeeParty")) {
    model.payee = read_payee(e, fc, model.payment);
  }
  if (xpath::Node e = first_child(root, "cac:TaxRepresentativeParty")) {
    model.tax_representative = read_tax_representative(e, fc);
  }
  if (xpath::Node v = first_child(root, "cac:Delivery")) read_delivery(v, fc, model.delivery);

  for (xpath::Node m : select_children(root, "cac:PaymentMeans")) {
    // The call finishes before push_back starts, and it touches only the remittance text of
    // `model.payment`, not the list that is growing here.
    model.payment.means.push_back(read_payment_means(m, fc, model.payment));
  }
  for (xpath::Node n : select_all(root, "cac:PaymentTerms/cbc:Note")) {
    if (OptText terms = node_text(n)) {
      push_field(fc, "BT-20", *terms, n);
      model.payment.terms.push_back(std::move(*terms));
    }
  }
  // Failing a payee's SEPA id, the seller's gives the creditor id (the last one, no field).
  if (!model.payment.creditor_id) {
    for (xpath::Node i :
         select_all(root, "cac:AccountingSupplierParty/cac:Party/cac:PartyIdentification/cbc:ID")) {
      if (attribute_value(i, "schemeID") == "SEPA") model.payment.creditor_id = node_text(i);
    }
  }
  for (xpath::Node a : select_children(root, "cac:AllowanceCharge")) {
    model.allowances_charges.push_back(read_ubl_allowance_charge(a, fc, ChargeLevel::document));
  }
  for (xpath::Node t : select_children(root, "cac:TaxTotal")) read_tax_total(t, fc, model);
  if (xpath::Node m = first_child(root, "cac:LegalMonetaryTotal")) read_totals(m, fc, model.totals);

  const std::vector<xpath::Node> lines = select_children(root, names.line);
  LineReading reading{fc, kind, model};
  // Lines already in the model are kept and the new ones follow them. The places still count from
  // 1 within this document.
  const std::size_t first = model.lines.size();
  base::reserve_in_huge_pages(model.lines, first + lines.size());
  // The list gets its full size before any line is read, so the reference given to read_line stays
  // valid through the loop. Reserving the same size first leaves this step nothing to allocate.
  model.lines.resize(first + lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Marks where the collector stands before the line. After the first line, that mark and the
    // nodes of the remaining lines let the collector prepare for more of the same.
    const FieldCollector::LineStart before = fc.line_start();
    read_line(lines[i], reading, std::to_string(i + 1), 1, model.lines[first + i]);
    // Inside the loop `lines` has at least one entry, so subspan(1) is within range; for a single
    // line it is empty.
    if (i == 0) fc.expect_lines_like(before, std::span(lines).subspan(1));
  }
  // Without this, fields recorded after the lines would still be stamped with the position of the
  // last one.
  fc.context.reset();
}

}  // namespace fakturo
