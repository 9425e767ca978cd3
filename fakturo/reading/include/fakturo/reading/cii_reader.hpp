// The CII reader: fills the invoice model and its field list from a UN/CEFACT Cross Industry
// Invoice D16B or a ZUGFeRD 1.0 Cross Industry Document (one reader: where the names of the
// two differ, a step names the D16B element first and the 1.0 element after "|").
//
//   InvoiceModel model;            // syntax, document kind and root namespace set by the caller
//   FieldCollector fc;
//   read_cii(doc.document_element(), fc, model);
//   model.fields = std::move(fc.fields);
//
// Reads every term in a fixed order and pushes one field per term found. Dates are stored
// rewritten by their format code (the fields keep them as written). The lines are read as one
// flat sequence ("Position n") and then arranged into a tree by ParentLineID. Never fails; parse
// warnings: a missing trade transaction, undecodable attachments, and line trees deeper than
// kMaxLineDepth (the deeper lines stay at the top level).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakturo/model/invoice_model.hpp"
#include "fakturo/reading/field_collection.hpp"
#include "fakturo/reading/reader_terms.hpp"
#include "xpath/document.hpp"

namespace fakturo {

void read_cii(xpath::Node root, FieldCollector& fc, InvoiceModel& model);

// BT-24 as read_cii reads it, without reading anything else.
OptText cii_customization_id(xpath::Node root);

// The date of the first element that the path reaches, rewritten by its format attribute;
// pushes one field with the text as written. None when there is no such element or text.
OptText read_cii_date(FieldCollector& fc, xpath::Node e, std::string_view path,
                      std::string_view bt);

// Format 102 (or none): "YYYY-MM-DD" from the first eight digits; 610: "YYYY-MM"; 616:
// "YYYY-Www" from the first six digits. Everything else, too few digits included, unchanged.
// No range check.
std::string normalize_cii_date(std::string_view text, const OptText& format);

Party read_cii_party(xpath::Node party, FieldCollector& fc, PartyRole role);

Address read_cii_address(xpath::Node address, FieldCollector& fc, const AddressTerms& terms);

AllowanceCharge read_cii_allowance_charge(xpath::Node e, FieldCollector& fc, ChargeLevel level);

// Arranges lines read in document order (without sub-lines of their own) into the tree that
// their ParentLineIDs describe: a line goes below the first earlier line with that id (each
// level of the tree searched before the levels below it), else to the top level. A line whose
// parent already sits at kMaxLineDepth stays at the top level and sets `too_deep`. Linear in the
// number of lines. read_cii arranges its lines the same way, reading each into its place.
std::vector<InvoiceLine> build_line_tree(std::vector<InvoiceLine> flat, bool& too_deep);

}  // namespace fakturo
