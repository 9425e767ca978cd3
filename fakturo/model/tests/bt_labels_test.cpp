#include "fakturo/model/bt_labels.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

// A field keeps the view: it must show the same text after the caller's string is gone, and the
// same id must come back at the same place.
TEST(LastingBtId, OutlivesTheCallersText) {
  const char* const ids[] = {"BT-1", "BT-9",  "BT-10", "BT-99",   "BT-100", "BT-137", "BT-999",
                             "",     "BG-18", "BT-01", "BT-1000", "bt-24",  "x"};
  std::vector<std::string_view> first;
  for (const char* id : ids) {
    auto held = std::make_unique<std::string>(id);
    first.push_back(lasting_bt_id(*held));
    held->assign(held->size(), '#');  // what a reused buffer would show
    held.reset();
    EXPECT_EQ(first.back(), id) << id;
  }
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    const std::string again(ids[i]);
    const std::string_view second = lasting_bt_id(again);
    EXPECT_EQ(second, ids[i]) << ids[i];
    EXPECT_EQ(second.data(), first[i].data()) << ids[i];
  }
}

// Readers on several threads enter their texts into the one set at once.
TEST(LastingBtId, SameTextsFromSeveralThreads) {
  constexpr std::size_t kThreads = 4;
  constexpr std::size_t kTexts = 200;
  std::vector<std::vector<std::string_view>> got(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &got] {
      for (std::size_t i = 0; i < kTexts; ++i) {
        got[t].push_back(lasting_bt_id("threaded " + std::to_string((i + 37 * t) % kTexts)));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t t = 0; t < kThreads; ++t) {
    for (std::size_t i = 0; i < kTexts; ++i) {
      const std::size_t n = (i + 37 * t) % kTexts;
      EXPECT_EQ(got[t][i], "threaded " + std::to_string(n)) << t << " " << i;
      EXPECT_EQ(got[t][i].data(), lasting_bt_id("threaded " + std::to_string(n)).data()) << n;
    }
  }
}

}  // namespace
}  // namespace fakturo
