/*
 * Turns an invoice model into a JSON tree with fixed keys. invoice_json starts the conversion, and
 * nlohmann's json constructor then finds the to_json overload for each nested record, while the
 * helpers in the unnamed namespace shape the smaller parts. Absent values mostly become null so
 * that a reader can rely on the key, but a few keys are left out instead and some unrecognised
 * values become empty strings. The default json object sorts its keys, so the order in which they
 * are written here does not show in the output.
 */
#include "fakturo/model/invoice_json.hpp"

namespace fakturo {
namespace {

using nlohmann::json;

// The parentheses matter: json{*t} with braces would pick the initializer-list constructor and
// yield a one-element array instead of the text itself. A text that is present but empty stays ""
// and does not become null.
json opt(const OptText& t) { return t ? json(*t) : json(nullptr); }

template <class T>
json opt_record(const std::optional<T>& r) {
  // json(*r) calls the to_json overload of T, so T needs one that argument-dependent lookup can
  // find.
  return r ? json(*r) : json(nullptr);
}

template <class T, class F>
json list(const std::vector<T>& items, F&& form) {
  // A default-constructed json is null, so starting from array() is what makes an empty vector
  // come out as [] and lets readers iterate without a null check.
  json a = json::array();
  for (const T& item : items) a.push_back(form(item));
  return a;
}

// The object is written even if the whole address is empty; it then holds seven nulls. Readers
// must look at the members, not at the object, to learn whether there is an address.
json address_json(const Address& a) {
  return {{"line1", opt(a.line1)},       {"line2", opt(a.line2)},
          {"line3", opt(a.line3)},       {"city", opt(a.city)},
          {"postcode", opt(a.postcode)}, {"subdivision", opt(a.subdivision)},
          {"country", opt(a.country)}};
}

json contact_json(const Contact& c) {
  return {{"name", opt(c.name)}, {"phone", opt(c.phone)}, {"email", opt(c.email)}};
}

// An unset period is likewise an object with two nulls, not a null.
json period_json(const Period& p) { return {{"start", opt(p.start)}, {"end", opt(p.end)}}; }

// Serves both the document level and the single line, so a key added here appears in both places.
// isCharge alone tells a charge from an allowance, as both share the same list.
json allowance_charge_json(const AllowanceCharge& a) {
  return {{"isCharge", a.is_charge},
          {"amount", opt(a.amount)},
          {"baseAmount", opt(a.base_amount)},
          {"percent", opt(a.percent)},
          {"vatCategory", opt(a.vat_category)},
          {"vatRate", opt(a.vat_rate)},
          {"reason", opt(a.reason)},
          {"reasonCode", opt(a.reason_code)}};
}

json payment_json(const Payment& p) {
  auto transfer = [](const CreditTransfer& t) {
    return json{{"iban", opt(t.iban)}, {"accountName", opt(t.account_name)}, {"bic", opt(t.bic)}};
  };
  // Captures by reference because it hands the transfer lambda on to the inner list; both lambdas
  // are used only within this call.
  auto means = [&](const PaymentMeans& m) {
    return json{{"code", opt(m.code)},
                {"text", opt(m.text)},
                {"transfers", list(m.transfers, transfer)},
                {"cardNumber", opt(m.card_number)},
                {"cardHolder", opt(m.card_holder)},
                {"mandateId", opt(m.mandate_id)},
                {"debitedAccount", opt(m.debited_account)}};
  };
  // terms goes in as it is, without opt, so it has no null form of its own here. The other single
  // values of the payment do become null when absent.
  return {{"means", list(p.means, means)},
          {"remittanceInfo", opt(p.remittance_info)},
          {"creditorId", opt(p.creditor_id)},
          {"terms", p.terms},
          {"dueDate", opt(p.due_date)}};
}

// The totals are passed on as the model holds them. Nothing is summed, rounded or compared here,
// so contradictory totals in the model appear unchanged in the output.
json totals_json(const InvoiceTotals& t) {
  return {{"lineTotal", opt(t.line_total)},
          {"allowanceTotal", opt(t.allowance_total)},
          {"chargeTotal", opt(t.charge_total)},
          {"taxExclusive", opt(t.tax_exclusive)},
          {"taxTotal", opt(t.tax_total)},
          {"taxTotalTaxCurrency", opt(t.tax_total_tax_currency)},
          {"taxInclusive", opt(t.tax_inclusive)},
          {"prepaid", opt(t.prepaid)},
          {"rounding", opt(t.rounding)},
          {"payable", opt(t.payable)}};
}

json vat_json(const VatBreakdown& v) {
  return {{"taxable", opt(v.taxable)},
          {"tax", opt(v.tax)},
          {"category", opt(v.category)},
          {"rate", opt(v.rate)},
          {"exemptionReason", opt(v.exemption_reason)},
          {"exemptionCode", opt(v.exemption_code)}};
}

// Describes the attachment without carrying its bytes: hasContent only says whether there is
// content. size is tested for presence, not for its value, so an attachment of 0 bytes gives 0 and
// only an unknown size gives null.
json attachment_json(const InvoiceAttachment& a) {
  return {{"id", opt(a.id)},         {"description", opt(a.description)},
          {"uri", opt(a.uri)},       {"filename", opt(a.filename)},
          {"mime", opt(a.mime)},     {"size", a.size ? json(*a.size) : json(nullptr)},
          {"sha256", opt(a.sha256)}, {"hasContent", a.has_content}};
}

// The word of a recognised value; "" while the value is not recognised.
template <class E>
std::string_view word_or_empty(const std::optional<E>& value) {
  return value ? format_word(*value) : std::string_view();
}

json identifier_list(const std::vector<Identifier>& ids) {
  return list(ids, [](const Identifier& i) { return json(i); });
}

}  // namespace

void to_json(json& j, const Identifier& id) {
  // The scheme key is left out when there is none, against the null convention of most other
  // records, so readers must test for the key. An identifier without a scheme is just {"value":
  // ...}.
  j = json{{"value", id.value}};
  if (id.scheme) j["scheme"] = *id.scheme;
}

void to_json(json& j, const InvoiceFormat& f) {
  // Two conventions meet in this record: an unset syntax, document or standard is written as "",
  // an unset profile as null. A profile that is set to Profile::unknown is something else again
  // and gives "unbekannt".
  j = json{{"syntax", word_or_empty(f.syntax)},
           {"document", word_or_empty(f.document)},
           {"standard", word_or_empty(f.standard)},
           {"version", opt(f.version)},
           {"profile", f.profile ? json(format_word(*f.profile)) : json(nullptr)},
           {"customizationId", opt(f.customization_id)},
           {"businessProcess", opt(f.business_process)},
           {"rootNamespace", f.root_namespace},
           {"label", f.label},
           {"einvoiceCapable", f.einvoice_capable},
           {"extension", f.extension}};
}

void to_json(json& j, const Party& p) {
  // legalId and endpoint become null when absent, while address and contact are objects in every
  // case, since the model holds those two directly and not as optionals.
  j = json{{"name", opt(p.name)},
           {"tradingName", opt(p.trading_name)},
           {"ids", identifier_list(p.ids)},
           {"legalId", opt_record(p.legal_id)},
           {"vatId", opt(p.vat_id)},
           {"taxRegId", opt(p.tax_reg_id)},
           {"legalInfo", opt(p.legal_info)},
           {"endpoint", opt_record(p.endpoint)},
           {"address", address_json(p.address)},
           {"contact", contact_json(p.contact)}};
}

// Recursive in the sub-lines; the readers bound their depth by kMaxLineDepth.
void to_json(json& j, const InvoiceLine& l) {
  auto attribute = [](const LineAttribute& a) {
    return json{{"name", a.name}, {"value", a.value}};
  };
  // subLines calls this same overload for every child through json(s). A line without children
  // gets an empty array, which ends the recursion, so each level of the tree has the same shape.
  j = json{{"id", opt(l.id)},
           {"note", opt(l.note)},
           {"objectId", opt(l.object_id)},
           {"quantity", opt(l.quantity)},
           {"unit", opt(l.unit)},
           {"netAmount", opt(l.net_amount)},
           {"orderLineRef", opt(l.order_line_ref)},
           {"accountingRef", opt(l.accounting_ref)},
           {"period", period_json(l.period)},
           {"allowancesCharges", list(l.allowances_charges, allowance_charge_json)},
           {"netPrice", opt(l.net_price)},
           {"priceDiscount", opt(l.price_discount)},
           {"grossPrice", opt(l.gross_price)},
           {"baseQuantity", opt(l.base_quantity)},
           {"baseUnit", opt(l.base_unit)},
           {"vatCategory", opt(l.vat_category)},
           {"vatRate", opt(l.vat_rate)},
           {"name", opt(l.name)},
           {"description", opt(l.description)},
           {"sellerItemId", opt(l.seller_item_id)},
           {"buyerItemId", opt(l.buyer_item_id)},
           {"standardId", opt_record(l.standard_id)},
           {"classifications", identifier_list(l.classifications)},
           {"originCountry", opt(l.origin_country)},
           {"attributes", list(l.attributes, attribute)},
           {"subLines", list(l.sub_lines, [](const InvoiceLine& s) { return json(s); })},
           {"statusReason", opt(l.status_reason)}};
}

void to_json(json& j, const InvoiceField& f) {
  // The path is stored in a compact form and becomes text only here, by a walk from the element up
  // to the top.
  j = json{{"bt", f.bt}, {"label", f.label}, {"value", f.value}, {"path", f.path.text()}};
  // Like an identifier's scheme, the context is a key that is missing rather than null when there
  // is nothing to say.
  if (f.context) j["context"] = *f.context;
}

void to_json(json& j, const InvoiceModel& m) {
  // Only the subject of a note can be null; its text is written directly. The same holds below for
  // a preceding invoice, whose id is always there while its date may be null.
  auto note = [](const InvoiceNote& n) {
    return json{{"subject", opt(n.subject)}, {"text", n.text}};
  };
  auto preceding = [](const PrecedingInvoice& p) {
    return json{{"id", p.id}, {"date", opt(p.date)}};
  };
  const Delivery& d = m.delivery;
  // Assigning a whole new object discards whatever j held before. payee and taxRepresentative may
  // be null, whereas seller, buyer, delivery, invoicingPeriod, payment and totals are objects even
  // for an empty model.
  j = json{{"format", json(m.format)},
           {"number", opt(m.number)},
           {"issueDate", opt(m.issue_date)},
           {"typeCode", opt(m.type_code)},
           {"currency", opt(m.currency)},
           {"taxCurrency", opt(m.tax_currency)},
           {"taxPointDate", opt(m.tax_point_date)},
           {"taxPointCode", opt(m.tax_point_code)},
           {"buyerReference", opt(m.buyer_reference)},
           {"projectRef", opt(m.project_ref)},
           {"contractRef", opt(m.contract_ref)},
           {"orderRef", opt(m.order_ref)},
           {"salesOrderRef", opt(m.sales_order_ref)},
           {"receivingAdviceRef", opt(m.receiving_advice_ref)},
           {"despatchAdviceRef", opt(m.despatch_advice_ref)},
           {"tenderRef", opt(m.tender_ref)},
           {"invoicedObject", opt(m.invoiced_object)},
           {"buyerAccountingRef", opt(m.buyer_accounting_ref)},
           {"notes", list(m.notes, note)},
           {"preceding", list(m.preceding, preceding)},
           {"seller", json(m.seller)},
           {"buyer", json(m.buyer)},
           {"payee", opt_record(m.payee)},
           {"taxRepresentative", opt_record(m.tax_representative)},
           {"delivery", json{{"name", opt(d.name)},
                             {"locationId", opt_record(d.location_id)},
                             {"date", opt(d.date)},
                             {"address", address_json(d.address)}}},
           {"invoicingPeriod", period_json(m.invoicing_period)},
           {"payment", payment_json(m.payment)},
           {"allowancesCharges", list(m.allowances_charges, allowance_charge_json)},
           {"totals", totals_json(m.totals)},
           {"vat", list(m.vat, vat_json)},
           {"attachments", list(m.attachments, attachment_json)},
           {"lines", list(m.lines, [](const InvoiceLine& l) { return json(l); })},
           {"fields", list(m.fields, [](const InvoiceField& f) { return json(f); })},
           {"parseWarnings", m.parse_warnings}};
}

// The parentheses again keep the result an object; with braces it could end up wrapped in an
// array.
json invoice_json(const InvoiceModel& model) { return json(model); }

}  // namespace fakturo
