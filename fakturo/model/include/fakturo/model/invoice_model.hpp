// The invoice model: one record for an invoice read from UBL, CII or ZUGFeRD 1.0.
//
//   InvoiceModel model;                      // every text empty, every optional absent
//   read_ubl(root, collector, model);        // a reader fills it (ubl_reader.hpp)
//   std::vector<const InvoiceLine*> all;
//   flatten_lines(model.lines, all);         // every line of the tree, pre-order
//   nlohmann::json j = model;                // the JSON form (invoice_json.hpp)
//
// The model is plain data without behaviour. Amounts, quantities, rates, codes and dates stay
// the trimmed texts that were read (the CII reader rewrites dates by their format code); the
// plausibility rules parse them when they need numbers. Every record owns its children by value;
// only the fields' paths share one table of elements per invoice (location_path.hpp).
// Records are not synchronised: fill a model on one thread, then share it read-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakturo/model/invoice_format.hpp"
#include "fakturo/model/location_path.hpp"

namespace fakturo {

using OptText = std::optional<std::string>;

// Deepest nesting of sub-lines that the readers build: a line of the top level has depth 1.
// Deeper sub-lines are not read and leave one parse warning. The bound keeps every walk over the
// line tree (reading, JSON, copying, freeing) shallow on hostile input.
inline constexpr std::size_t kMaxLineDepth = 32;

struct InvoiceNote {
  OptText subject;   // BT-21
  std::string text;  // BT-22
};

struct PrecedingInvoice {
  std::string id;  // BT-25
  OptText date;    // BT-26
};

struct Identifier {
  std::string value;
  OptText scheme;  // the schemeID attribute, trimmed

  friend bool operator==(const Identifier&, const Identifier&) = default;
};

struct Address {
  OptText line1, line2, line3, city, postcode, subdivision, country;
};

struct Contact {
  OptText name, phone, email;
};

struct Party {
  OptText name;
  OptText trading_name;
  std::vector<Identifier> ids;
  std::optional<Identifier> legal_id;
  OptText vat_id;
  OptText tax_reg_id;
  OptText legal_info;
  std::optional<Identifier> endpoint;
  Address address;
  Contact contact;
};

struct Period {
  OptText start, end;
};

struct Delivery {
  OptText name;                           // BT-70
  std::optional<Identifier> location_id;  // BT-71
  OptText date;                           // BT-72
  Address address;                        // BT-75 to BT-80, BT-165
};

struct CreditTransfer {
  OptText iban;          // BT-84
  OptText account_name;  // BT-85
  OptText bic;           // BT-86
};

struct PaymentMeans {
  OptText code;  // BT-81
  OptText text;  // BT-82
  std::vector<CreditTransfer> transfers;
  OptText card_number;      // BT-87
  OptText card_holder;      // BT-88
  OptText mandate_id;       // BT-89
  OptText debited_account;  // BT-91
};

struct Payment {
  std::vector<PaymentMeans> means;
  OptText remittance_info;         // BT-83
  OptText creditor_id;             // BT-90
  std::vector<std::string> terms;  // BT-20
  OptText due_date;                // BT-9
};

// A document-level (BT-92 ff. / BT-99 ff.) or line-level (BT-136 ff. / BT-141 ff.) allowance
// or charge.
struct AllowanceCharge {
  bool is_charge = false;
  OptText amount, base_amount, percent, vat_category, vat_rate, reason, reason_code;
};

struct InvoiceTotals {
  OptText line_total;              // BT-106
  OptText allowance_total;         // BT-107
  OptText charge_total;            // BT-108
  OptText tax_exclusive;           // BT-109
  OptText tax_total;               // BT-110
  OptText tax_total_tax_currency;  // BT-111
  OptText tax_inclusive;           // BT-112
  OptText prepaid;                 // BT-113
  OptText rounding;                // BT-114
  OptText payable;                 // BT-115
};

struct VatBreakdown {
  OptText taxable;           // BT-116
  OptText tax;               // BT-117
  OptText category;          // BT-118
  OptText rate;              // BT-119
  OptText exemption_reason;  // BT-120
  OptText exemption_code;    // BT-121
};

struct InvoiceAttachment {
  OptText id;                         // BT-122
  OptText description;                // BT-123
  OptText uri;                        // BT-124
  OptText filename;                   // filename attribute of the embedded document (BT-125)
  OptText mime;                       // mimeCode attribute of the embedded document
  std::optional<std::uint64_t> size;  // bytes of the decoded document
  OptText sha256;                     // sha256_hex of the decoded document
  bool has_content = false;
};

struct LineAttribute {
  std::string name;   // BT-160
  std::string value;  // BT-161
};

struct InvoiceLine {
  OptText id;              // BT-126
  OptText note;            // BT-127
  OptText object_id;       // BT-128
  OptText quantity;        // BT-129
  OptText unit;            // BT-130
  OptText net_amount;      // BT-131
  OptText order_line_ref;  // BT-132
  OptText accounting_ref;  // BT-133
  Period period;           // BT-134, BT-135
  std::vector<AllowanceCharge> allowances_charges;
  OptText net_price;                        // BT-146
  OptText price_discount;                   // BT-147
  OptText gross_price;                      // BT-148
  OptText base_quantity;                    // BT-149
  OptText base_unit;                        // BT-150
  OptText vat_category;                     // BT-151
  OptText vat_rate;                         // BT-152
  OptText name;                             // BT-153
  OptText description;                      // BT-154
  OptText seller_item_id;                   // BT-155
  OptText buyer_item_id;                    // BT-156
  std::optional<Identifier> standard_id;    // BT-157
  std::vector<Identifier> classifications;  // BT-158
  OptText origin_country;                   // BT-159
  std::vector<LineAttribute> attributes;
  std::vector<InvoiceLine> sub_lines;  // at most kMaxLineDepth levels below the top
  OptText status_reason;               // line status reason code of a CII line
  OptText parent_line_id;              // ParentLineID of a CII line; not part of the JSON form
  // Where the line's element stands, as its line context numbers it: "3" for the third line,
  // "3.1" for the first sub-line of that (UBL); a CII line item by its place among all line
  // items. Set by the readers; not part of the JSON form.
  OptText place;
};

// The line context of a field ("Position 3"), or none. Every field of a line has the same one:
// a copy shares the text instead of holding its own, so that a field of a long invoice stays
// small. Compares and reads like an optional text; the shared text never changes, so copies may
// be read from any number of threads.
class FieldContext {
 public:
  FieldContext() = default;
  FieldContext(std::nullopt_t) {}
  FieldContext(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
  FieldContext(const char* text) : FieldContext(std::string(text)) {}

  bool has_value() const { return text_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const std::string& operator*() const { return *text_; }
  const std::string* operator->() const { return text_.get(); }
  std::string value_or(std::string_view absent) const {
    return text_ ? *text_ : std::string(absent);
  }
  void reset() { text_.reset(); }

  friend bool operator==(const FieldContext& a, const FieldContext& b) {
    return a.text_ == b.text_ || (a.text_ && b.text_ && *a.text_ == *b.text_);
  }
  friend bool operator==(const FieldContext& a, std::string_view b) {
    return a.text_ && *a.text_ == b;
  }
  friend bool operator==(const FieldContext& a, const std::string& b) {
    return a == std::string_view(b);
  }
  friend bool operator==(const FieldContext& a, const char* b) { return a == std::string_view(b); }

 private:
  std::shared_ptr<const std::string> text_;
};

// One business-term occurrence read from the XML. A long invoice has millions of them: the id
// and the label are views of texts that last as long as the process (lasting_bt_id, bt_label),
// not copies.
struct InvoiceField {
  std::string_view bt;     // "BT-1" ...; empty when EN 16931 has no term for the value
  std::string_view label;  // bt_label(bt)
  std::string value;       // as read ("{}  [{}]" for an identifier with scheme)
  LocationPath path;       // absolute location path, e.g. /Invoice/cac:InvoiceLine[2]/cbc:ID
  FieldContext context;    // "Position 3", "Position 3.1"; absent outside lines

  friend bool operator==(const InvoiceField&, const InvoiceField&) = default;
};

struct InvoiceModel {
  InvoiceFormat format;
  OptText number;                // BT-1
  OptText issue_date;            // BT-2
  OptText type_code;             // BT-3
  OptText currency;              // BT-5
  OptText tax_currency;          // BT-6
  OptText tax_point_date;        // BT-7
  OptText tax_point_code;        // BT-8
  OptText buyer_reference;       // BT-10
  OptText project_ref;           // BT-11
  OptText contract_ref;          // BT-12
  OptText order_ref;             // BT-13
  OptText sales_order_ref;       // BT-14
  OptText receiving_advice_ref;  // BT-15
  OptText despatch_advice_ref;   // BT-16
  OptText tender_ref;            // BT-17
  OptText invoiced_object;       // BT-18
  OptText buyer_accounting_ref;  // BT-19
  std::vector<InvoiceNote> notes;
  std::vector<PrecedingInvoice> preceding;
  Party seller;
  Party buyer;
  std::optional<Party> payee;
  std::optional<Party> tax_representative;
  Delivery delivery;
  Period invoicing_period;
  Payment payment;
  std::vector<AllowanceCharge> allowances_charges;
  InvoiceTotals totals;
  std::vector<VatBreakdown> vat;
  std::vector<InvoiceAttachment> attachments;
  std::vector<InvoiceLine> lines;  // the top level; sub-lines hang below
  std::vector<InvoiceField> fields;
  std::vector<std::string> parse_warnings;
};

// What sniff_syntax recognises from a root element's local name.
enum class SyntaxCode {
  ubl,              // Invoice
  ubl_credit_note,  // CreditNote
  cii,              // CrossIndustryInvoice
  zf1,              // CrossIndustryDocument
};

// "UBL", "UBL-CN", "CII" or "ZF1".
std::string_view syntax_code_text(SyntaxCode code);

// Appends every line of the tree to `out`, pre-order: each line before its sub-lines, siblings
// in list order. The pointers stay valid while the model is neither changed nor freed.
void flatten_lines(const std::vector<InvoiceLine>& lines, std::vector<const InvoiceLine*>& out);

}  // namespace fakturo
