// The UBL reader: fills the invoice model and its field list from a UBL 2.1 Invoice or
// CreditNote.
//
//   InvoiceModel model;            // syntax, document kind and root namespace set by the caller
//   FieldCollector fc;
//   read_ubl(doc.document_element(), fc, model);
//   model.fields = std::move(fc.fields);
//
// Reads every term in a fixed order and pushes one field per term found; absent elements leave
// their targets absent. Never fails; the only parse warnings are those of undecodable
// attachments and of sub-lines nested deeper than kMaxLineDepth (not read). Values stay as
// written (trimmed), dates included.
#pragma once

#include <string>

#include "fakturo/model/invoice_model.hpp"
#include "fakturo/reading/field_collection.hpp"
#include "fakturo/reading/reader_terms.hpp"
#include "xpath/document.hpp"

namespace fakturo {

enum class UblDocumentKind { invoice, credit_note };

// Reads the whole document below its root element (Invoice or CreditNote by local name).
void read_ubl(xpath::Node root, FieldCollector& fc, InvoiceModel& model);

// BT-24 as read_ubl reads it, without reading anything else.
OptText ubl_customization_id(xpath::Node root);

// A cac:Party of the seller (seller true) or the buyer.
Party read_ubl_party(xpath::Node party, FieldCollector& fc, bool seller);

Address read_ubl_address(xpath::Node address, FieldCollector& fc, const AddressTerms& terms);

AllowanceCharge read_ubl_allowance_charge(xpath::Node e, FieldCollector& fc, ChargeLevel level);

}  // namespace fakturo
