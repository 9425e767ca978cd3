#include "fakturo/model/bt_labels.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fakturo {
namespace {

TEST(BtLabel, Lookups) {
  struct Case {
    const char* id;
    const char* label;
  };
  const Case cases[] = {
      {"BT-1", "Rechnungsnummer"},
      {"BT-24", "Spezifikationskennung"},
      {"BT-31", "Verkäufer – USt-IdNr."},
      {"BT-125", "Anlage – eingebettetes Dokument"},
      {"BT-136", "Position – Abschlag"},
      {"BT-157", "Position – Standardkennung (z. B. GTIN)"},
      {"BT-163", "Käufer – Adresszeile 3"},
      // No label in the table.
      {"BT-4", ""},
      {"BT-64", ""},
      {"BT-76", ""},
      {"BT-137", ""},
      {"BT-164", ""},
      {"BT-165", ""},
      {"BT-200", ""},
      {"BG-18", ""},
      // Not written exactly as the table writes ids.
      {"BT-", ""},
      {"", ""},
      {"bt-24", ""},
      {"BT-01", ""},
      {"BT-1 ", ""},
      {"BT 1", ""},
      {"BT-+1", ""},
      {"BT-1000001", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(bt_label(c.id), c.label) << c.id;
}

TEST(BtLabel, TableHas146LabelsWithEnDashes) {
  EXPECT_EQ(bt_label_count(), 146u);
  std::size_t found = 0;
  for (int n = 0; n < 1000; ++n) {
    const std::string label(bt_label("BT-" + std::to_string(n)));
    if (label.empty()) continue;
    ++found;
    // Blank, U+2013, blank: never a hyphen between blanks.
    EXPECT_EQ(label.find(" - "), std::string::npos) << n;
  }
  EXPECT_EQ(found, 146u);
  EXPECT_EQ(std::string(bt_label("BT-27")), "Verk\xC3\xA4ufer \xE2\x80\x93 Name");
}

}  // namespace
}  // namespace fakturo
