// The words of the invoice format's closed sets, and the format's JSON form.
#include "fakturo/model/invoice_format.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string_view>

#include "fakturo/model/invoice_json.hpp"

namespace fakturo {
namespace {

// Tries every value of the underlying type: the values with a word must run from 0 without a
// gap (an enumerator whose case lost its word leaves one), and no word may stand for two values,
// so that the text of the JSON form names its value.
template <class E>
void expect_one_word_per_value(const char* set) {
  std::map<std::string_view, unsigned> value_of;
  unsigned values = 0;
  for (unsigned v = 0; v <= 0xFF; ++v) {
    const std::string_view word = format_word(static_cast<E>(v));
    if (word.empty()) continue;
    EXPECT_EQ(v, values) << set << ": value " << v << " has a word, a value before it none";
    ++values;
    const auto [at, fresh] = value_of.emplace(word, v);
    EXPECT_TRUE(fresh) << set << ": \"" << word << "\" names " << at->second << " and " << v;
  }
  EXPECT_GE(values, 2u) << set;
}

TEST(FormatWords, OnePerValueNoneTwice) {
  expect_one_word_per_value<Syntax>("Syntax");
  expect_one_word_per_value<DocumentKind>("DocumentKind");
  expect_one_word_per_value<Standard>("Standard");
  expect_one_word_per_value<Profile>("Profile");
}

// The JSON form writes the words of the recognised values, "" for a syntax, document or
// standard not yet recognised and null for an absent profile.
TEST(FormatWords, JsonFormWritesTheWords) {
  struct Case {
    const char* name;
    InvoiceFormat format;
    const char* syntax;
    const char* document;
    const char* standard;
    nlohmann::json profile;
  };
  InvoiceFormat zugferd1;
  zugferd1.syntax = Syntax::zugferd1;
  zugferd1.document = DocumentKind::invoice;
  zugferd1.standard = Standard::zugferd1;
  zugferd1.profile = Profile::basic_wl;
  InvoiceFormat credit_note;
  credit_note.syntax = Syntax::ubl;
  credit_note.document = DocumentKind::credit_note;
  credit_note.standard = Standard::zugferd_facturx;
  credit_note.profile = Profile::en16931_comfort;
  const Case cases[] = {
      {"not_recognised", InvoiceFormat{}, "", "", "", nullptr},
      {"zugferd1", zugferd1, "ZUGFeRD 1.0 (CII-Vorgänger)", "Invoice", "ZUGFeRD", "BASIC WL"},
      {"credit_note", credit_note, "UBL", "CreditNote", "ZUGFeRD / Factur-X", "EN 16931 (COMFORT)"},
  };
  for (const Case& c : cases) {
    const nlohmann::json j = c.format;
    EXPECT_EQ(j["syntax"], c.syntax) << c.name;
    EXPECT_EQ(j["document"], c.document) << c.name;
    EXPECT_EQ(j["standard"], c.standard) << c.name;
    EXPECT_EQ(j["profile"], c.profile) << c.name;
  }
}

}  // namespace
}  // namespace fakturo
