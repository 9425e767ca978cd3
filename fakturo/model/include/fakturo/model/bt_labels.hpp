// German labels of the EN 16931 business terms that the report shows beside an id.
//
//   bt_label("BT-1")    // "Rechnungsnummer"
//   bt_label("BT-137")  // "" (no label for this term)
//   bt_label("BG-18")   // "" (groups have no labels)
//
// The id is compared whole and byte for byte: "bt-1", "BT-01" and "BT-1 " have no label.
// A fixed table; safe to call from any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace fakturo {

// The label of a business-term id, or the empty text when the table has none. The result
// refers to static storage.
std::string_view bt_label(std::string_view id);

// Number of entries of the table (146).
std::size_t bt_label_count();

// The same text as `id`, kept for as long as the process runs: a field keeps its id as a view of
// it, however the caller held the text. "BT-1" to "BT-999" and "" come from a fixed table, any
// other text from a set that grows by each text seen for the first time (the readers name a few
// dozen ids in all, none of them from the input).
std::string_view lasting_bt_id(std::string_view id);

}  // namespace fakturo
