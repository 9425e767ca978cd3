#include "fakturo/model/values.hpp"

#include <gtest/gtest.h>

namespace fakturo {
namespace {

base::Decimal dec(const char* text) { return *base::Decimal::parse(text); }

TEST(ValuesTest, ParseAmount) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;  // the value written with its scale; null: none
  };
  const Case cases[] = {
      {"blanks around", " 1234.5 ", "1234.5"},
      {"Unicode white space around", "\u00A012.50\u2003", "12.50"},
      {"scale as written", "12.50", "12.50"},
      {"plus sign", "+3", "3"},
      {"minus sign", "-7.25", "-7.25"},
      {"no integer digits", ".5", "0.5"},
      {"no fraction digits", "5.", "5"},
      {"negative zero", "-0.00", "0.00"},
      {"exponent form", "1.5E2", "150"},
      {"lower-case exponent with sign", "25e-1", "2.5"},
      {"digits beyond the capacity are rounded", "1.23456789012345678901234567891",
       "1.2345678901234567890123456789"},
      {"rounded half away from zero at the capacity", "0.00000000000000000000000000015",
       "0.0000000000000000000000000002"},
      {"largest value", "79228162514264337593543950335", "79228162514264337593543950335"},
      {"too large", "79228162514264337593543950336", nullptr},
      {"too large in exponent form", "1E29", nullptr},
      {"decimal comma", "1,5", nullptr},
      {"empty", "", nullptr},
      {"white space only", " \t", nullptr},
      {"currency sign", "EUR 5", nullptr},
      {"inner blank", "1 000", nullptr},
      {"two points", "1.2.3", nullptr},
      {"exponent without digits", "1e", nullptr},
      {"exponent without mantissa", "E5", nullptr},
      {"sign only", "-", nullptr},
  };
  for (const Case& c : cases) {
    const auto value = parse_amount(c.text);
    if (c.expected == nullptr) {
      EXPECT_FALSE(value.has_value()) << c.name << ": " << value->to_string();
    } else {
      ASSERT_TRUE(value.has_value()) << c.name;
      EXPECT_EQ(value->to_string(), c.expected) << c.name;
    }
  }
}

TEST(ValuesTest, CentsAmountsAndRates) {
  struct Case {
    const char* value;
    const char* cents;   // round_cents, written with its scale
    const char* amount;  // format_amount
    const char* rate;    // normalized_rate
  };
  const Case cases[] = {
      {"2.345", "2.35", "2.35", "2.345"},
      {"-2.345", "-2.35", "-2.35", "-2.345"},
      {"2.344", "2.34", "2.34", "2.344"},
      {"12.5", "12.5", "12.50", "12.5"},
      {"5", "5", "5.00", "5"},
      {"-7", "-7", "-7.00", "-7"},
      {"-0.001", "0.00", "0.00", "-0.001"},
      {"0.005", "0.01", "0.01", "0.005"},
      {"-0.005", "-0.01", "-0.01", "-0.005"},
      {"1000000", "1000000", "1000000.00", "1000000"},
      {"19.000", "19.00", "19.00", "19"},
      {"5.50", "5.50", "5.50", "5.5"},
      {"0.0", "0.0", "0.00", "0"},
      {"-0", "0", "0.00", "0"},
      {"100", "100", "100.00", "100"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(round_cents(dec(c.value)).to_string(), c.cents) << c.value;
    EXPECT_EQ(format_amount(dec(c.value)), c.amount) << c.value;
    EXPECT_EQ(normalized_rate(dec(c.value)), c.rate) << c.value;
  }
  // Equality to the cent.
  EXPECT_EQ(round_cents(dec("12.5")), round_cents(dec("12.50")));
  EXPECT_EQ(round_cents(dec("10")), round_cents(dec("10.004")));
  EXPECT_NE(round_cents(dec("10")), round_cents(dec("10.005")));
}

TEST(ValuesTest, VatGroupKeys) {
  using Opt = std::optional<std::string>;
  struct Case {
    const char* name;
    Opt category, rate;
    const char* key_category;
    const char* key_rate;
  };
  const Case cases[] = {
      {"nothing", {}, {}, "", "0"},
      {"rate that does not parse", "AE", "abc", "AE", "0"},
      {"rate with fraction zeros", "S", "19.00", "S", "19"},
      {"zero rate", "Z", "0.00", "Z", "0"},
      {"empty category", "", "7", "", "7"},
      {"category kept as read", " s", "7.50", " s", "7.5"},
  };
  for (const Case& c : cases) {
    const VatGroupKey key = vat_group_key(c.category, c.rate);
    EXPECT_EQ(key.category, c.key_category) << c.name;
    EXPECT_EQ(key.rate, c.key_rate) << c.name;
  }
  EXPECT_EQ(vat_group_key("S", "19.00"), vat_group_key("S", "19"));
  EXPECT_EQ(vat_group_key("O", std::nullopt), vat_group_key("O", "0.00"));
  EXPECT_NE(vat_group_key("s", "19"), vat_group_key("S", "19"));
  // Ordered byte-wise: category first, then the rate text ("19" before "7").
  EXPECT_LT(vat_group_key("AE", "19"), vat_group_key("S", "0"));
  EXPECT_LT(vat_group_key("S", "19"), vat_group_key("S", "7"));
  EXPECT_LT(vat_group_key("S", "7"), vat_group_key("s", "0"));
}

TEST(ValuesTest, ParseDate) {
  struct Case {
    const char* name;
    const char* text;
    int y, m, d;  // y < 0: no date
  };
  const Case cases[] = {
      {"leap day", "2024-02-29", 2024, 2, 29},
      {"one-digit month and day", "2024-9-1", 2024, 9, 1},
      {"short year", "24-01-02", 24, 1, 2},
      {"white space before the numbers", " 2024- 3-\t1", 2024, 3, 1},
      {"leap day of a common year", "2023-02-29", -1, 0, 0},
      {"day 30 of February", "2024-02-30", -1, 0, 0},
      {"month 13", "2024-13-01", -1, 0, 0},
      {"without hyphens", "20240229", -1, 0, 0},
      {"with a time", "2024-02-29T10:00:00", -1, 0, 0},
      {"time-zone suffix Z", "2024-03-01Z", -1, 0, 0},
      {"time-zone offset", "2024-03-01+01:00", -1, 0, 0},
      {"trailing blank", "2024-03-01 ", -1, 0, 0},
      {"five-digit year", "02024-03-01", -1, 0, 0},
      {"three-digit month", "2024-003-01", -1, 0, 0},
      {"blank before a hyphen", "2024 -03-01", -1, 0, 0},
      {"sign before the year", "+2024-03-01", -1, 0, 0},
      {"empty", "", -1, 0, 0},
  };
  for (const Case& c : cases) {
    const auto date = parse_date(c.text);
    if (c.y < 0) {
      EXPECT_FALSE(date.has_value()) << c.name;
    } else {
      ASSERT_TRUE(date.has_value()) << c.name;
      EXPECT_EQ(*date, *base::CivilDate::from_ymd(c.y, c.m, c.d)) << c.name;
    }
  }
}

}  // namespace
}  // namespace fakturo
