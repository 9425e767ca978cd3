// Every German text of the page-text comparison, once each. "{}" marks are filled in order.
#pragma once

#include <string_view>

namespace fakturo::compare_texts {

using T = std::string_view;

// Groups.
inline constexpr T kHead = "Kopfdaten";
// The group names are also listed at CompareItem::group in compare.hpp; a change here has to be
// made there too.
inline constexpr T kParties = "Parteien";
inline constexpr T kAmounts = "Beträge";
inline constexpr T kPayment = "Zahlung";
inline constexpr T kLines = "Positionen";

// Head data.
inline constexpr T kNumber = "Rechnungsnummer";
inline constexpr T kIssueDate = "Rechnungsdatum";
inline constexpr T kDeliveryDate = "Liefer-/Leistungsdatum";
// A billing period has two labels because its start and its end are separate dates.
inline constexpr T kPeriodStart = "Abrechnungszeitraum von";
inline constexpr T kPeriodEnd = "Abrechnungszeitraum bis";
inline constexpr T kBuyerReference = "Käuferreferenz / Leitweg-ID";
inline constexpr T kOrder = "Bestellnummer";
inline constexpr T kContract = "Vertragsnummer";

// Parties (the dash is U+2013).
inline constexpr T kSeller = "Verkäufer";
// Both parties share one group, so the prefix is what tells a seller's street or city from the
// buyer's.
inline constexpr T kSellerStreet = "Verkäufer – Straße";
inline constexpr T kSellerPostcode = "Verkäufer – PLZ";
inline constexpr T kSellerCity = "Verkäufer – Ort";
inline constexpr T kSellerVatId = "Verkäufer – USt-IdNr.";
inline constexpr T kSellerTaxNumber = "Verkäufer – Steuernummer";
inline constexpr T kBuyer = "Käufer";
inline constexpr T kBuyerStreet = "Käufer – Straße";
inline constexpr T kBuyerPostcode = "Käufer – PLZ";
inline constexpr T kBuyerCity = "Käufer – Ort";
inline constexpr T kBuyerVatId = "Käufer – USt-IdNr.";

// Amounts.
inline constexpr T kLineTotal = "Summe Positionen netto";
inline constexpr T kTaxExclusive = "Gesamtbetrag netto";
inline constexpr T kTaxTotal = "Umsatzsteuer gesamt";
inline constexpr T kTaxInclusive = "Gesamtbetrag brutto";
inline constexpr T kPayable = "Zahlbetrag";
inline constexpr T kPrepaid = "Vorauszahlung";
// Unlike the next two texts, this one has no percent sign after its mark; if one is to show, it
// must come with the argument.
inline constexpr T kVatRate = "USt-Satz {}";
// Two marks, so the order of the arguments matters: the percent sign belongs to the second.
inline constexpr T kVatAmount = "USt-Betrag {} {}%";
inline constexpr T kVatBase = "Bemessungsgrundlage {} {}%";
inline constexpr T kCharge = "Zuschlag";
inline constexpr T kAllowance = "Abschlag";
// Nothing but two marks and a blank, so the words come entirely from the arguments.
inline constexpr T kChargeLabel = "{} {}";

// Payment.
inline constexpr T kDueDate = "Fälligkeitsdatum";
inline constexpr T kIban = "IBAN";
inline constexpr T kBic = "BIC";
inline constexpr T kMandate = "Mandatsreferenz";
inline constexpr T kCreditorId = "Gläubiger-ID";

// Lines.
inline constexpr T kLineName = "Pos. {} – Bezeichnung";
// The mark sets apart the items of different lines, which otherwise have equal labels. The dash is
// U+2013 here as well.
inline constexpr T kLineQuantity = "Pos. {} – Menge";
inline constexpr T kLinePrice = "Pos. {} – Einzelpreis";
inline constexpr T kLineAmount = "Pos. {} – Betrag";

}  // namespace fakturo::compare_texts
