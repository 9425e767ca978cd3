// The framed JSON text: strings escaped and repaired at every offset of the word-wise scan,
// and the report written straight as text equal, byte for byte, to the framed tree.
#include "fakturo/report/json_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakturo/report/report_json.hpp"

namespace fakturo {
namespace {

using nlohmann::json;

// The framing's escapes, one byte at a time, for valid UTF-8.
std::string escaped_bytewise(std::string_view text) {
  // Lower-case digits: the comparison is byte for byte, so the case of the hex digits matters.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    // Plain char may be signed. Without the cast a byte from 0x80 up would be negative, count as
    // less than 0x20 and be escaped as a control character.
    const auto u = static_cast<unsigned char>(c);
    switch (u) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out += kHex[u >> 4];
          out += kHex[u & 15];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// append_json_string adds to an existing string and writes the quotes itself; starting from an
// empty one leaves just the framed text.
std::string framed_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

// A scan that takes several bytes at a time can go wrong depending on where a special byte falls.
// The test therefore puts each special byte at each character boundary of texts of growing length
// and compares with the plain byte loop.
TEST(JsonText, EveryEscapeAtEveryOffsetOfTheWord) {
  // Fillers next to the byte, as whole characters: plain ASCII, the bytes around the ones
  // escaped, and characters of two to four bytes whose bytes have the high bit set.
  struct Filler {
    const char* name;
    // Kept as whole characters so that an insertion cannot split one. A split character would be
    // repaired, which escaped_bytewise does not do.
    std::vector<std::string> chars;
  };
  // "neighbours" holds the values directly beside the escaped ones: "!" and "#" around the quote,
  // "[" and "]" around the backslash, and the blank just above the control characters. A
  // comparison that is off by one shows up there.
  const Filler fillers[] = {
      {"ascii", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j",
                 "k", "l", "m", "n", "o", "p", "q", "r", "s", "t"}},
      {"neighbours", {"!", "#", "[", "]", "^", " ", "!", "#", "[", "]",
                      "^", " ", "!", "#", "[", "]", "^", " ", "!", "#"}},
      {"utf8",
       {"\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3\xBC", "\xE2\x80\x93", "\xC3\x9F",
        "\xC3\xA9", "\xE2\x82\xAC", "\xC3\xA4"}},
      {"del_and_slash",
       {"\x7f", "/", "\x7f", "/", "\x7f", "/", "\x7f", "/", "\x7f", "/", "\x7f", "/", "\x7f", "/",
        "\x7f", "/", "\x7f", "/"}},
  };
  // Quote and backslash plus the 32 control characters, 34 bytes in all.
  std::vector<char> specials = {'"', '\\'};
  for (int c = 0; c < 0x20; ++c) specials.push_back(static_cast<char>(c));
  for (const Filler& f : fillers) {
    // Runs up to and including the full size. Length 0 leaves an empty text, in which the special
    // byte stands alone.
    for (std::size_t length = 0; length <= f.chars.size(); ++length) {
      std::string plain;
      std::vector<std::size_t> starts;  // byte offsets of the characters, and the end
      for (std::size_t k = 0; k < length; ++k) {
        starts.push_back(plain.size());
        plain += f.chars[k];
      }
      // The end counts as a position too, so the special byte is also tried after the last
      // character.
      starts.push_back(plain.size());
      // Checks the filler on its own first; a fault here has nothing to do with the inserted byte.
      ASSERT_EQ(framed_string(plain), escaped_bytewise(plain)) << f.name << " " << length;
      for (std::size_t at : starts) {
        for (char s : specials) {
          std::string text = plain;
          text.insert(at, 1, s);
          // ASSERT ends the test at the first difference instead of flooding the output. The byte
          // is printed as a number because most of the special ones have no visible form.
          ASSERT_EQ(framed_string(text), escaped_bytewise(text))
              << f.name << " length " << length << " at " << at << " byte " << int(s);
        }
      }
    }
  }
  // Escapes next to each other and at both ends of a long run.
  const std::string dense = "\"\\\n\x01\"\"ab\\\\\\\\\\\\\\\\\\cd\n\n\n\n\n\n\n\n\n";
  // Neighbouring escapes make the output grow several times in a row, and long runs of backslashes
  // and line feeds fill whole words with nothing but special bytes.
  EXPECT_EQ(framed_string(dense), escaped_bytewise(dense));
}

// Repair has to come before escaping and must not swallow the next valid byte: in
// "truncated_then_quote" the two bytes of a broken character become one U+FFFD, and the quote
// after them is still escaped.
TEST(JsonText, IllFormedBytesAreRepairedThenEscaped) {
  struct Case {
    const char* name;
    std::string raw;
    std::string framed;
  };
  // The number of replacements matters: 0xC0 and 0x80 cannot form a character together, so each
  // gives its own U+FFFD. The last case puts 16 clean bytes before the bad one, so that it is met
  // after a long run.
  const Case cases[] = {
      {"lone_continuation", "ab\x80", "\"ab\xEF\xBF\xBD\""},
      {"truncated_then_quote", "\xE2\x82\"", "\"\xEF\xBF\xBD\\\"\""},
      {"overlong_nul", "x\xC0\x80y", "\"x\xEF\xBF\xBD\xEF\xBF\xBDy\""},
      {"invalid_between_controls", "\n\xff\t", "\"\\n\xEF\xBF\xBD\\t\""},
      {"long_run_then_invalid", "0123456789abcdef\xfe", "\"0123456789abcdef\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(framed_string(c.raw), c.framed) << c.name;
    // The same text through the tree has to give the same bytes, which ties the two ways of
    // writing together.
    EXPECT_EQ(framed_json(json(c.raw)), c.framed) << c.name;
  }
}

// The layer is fixed, while term and hint can be left out, so that full_report can combine both
// forms.
Finding make_finding(Severity severity, std::string rule, std::optional<std::string> bt,
                     std::string message, std::optional<std::string> hint) {
  Finding f;
  f.severity = severity;
  f.rule = std::move(rule);
  f.layer = Layer::cen_rules;
  f.bt = std::move(bt);
  f.message = std::move(message);
  f.hint = std::move(hint);
  return f;
}

// A report with every optional part present and awkward text in its values.
Report full_report() {
  Report r;
  // Quote and line feed in the title need escaping in the first value already.
  r.title = "R-1 \"Rechnung\"\n";
  r.kind = InputKind::pair;
  r.files.push_back(
      {"rechnung.pdf", "/tmp/rechnung.pdf", 4096, std::string(64, 'a'), FileSource::file});
  // The byte 0xFF in the name needs repair, and the absent path covers the other form of that
  // field.
  r.files.push_back(
      {"rechnung\xff.xml", std::nullopt, 27, std::string(64, 'b'), FileSource::embedded});
  r.pair_note = "Hinweis \\ Paar";
  r.verdict.status = VerdictStatus::limited;
  r.verdict.code = VerdictCode::passed_pdf_defect;
  r.verdict.title = "Titel";
  r.verdict.text = "Text\twith tab";
  r.verdict.checks.push_back({CheckId::xml, "XML", CheckStatus::ok, "lesbar"});
  r.verdict.checks.push_back({CheckId::pdfa, "PDF/A", CheckStatus::fail, "\x01 Fehler"});
  r.findings.push_back(make_finding(Severity::error, "BR-01", "BT-1", "Nummer fehlt", "Hinweis"));
  r.findings.push_back(
      make_finding(Severity::warning, "BR-CO-26", "BT-137", "ohne Label", std::nullopt));
  r.findings.push_back(
      make_finding(Severity::info, "PDFA-01", std::nullopt, "ohne BT", "H\xc3\xa4nde"));
  r.summary.errors = 1;
  r.summary.warnings = 1;
  // The largest unsigned 64-bit value. It would come out wrong if the number passed through a
  // signed or floating type on its way to the text.
  r.summary.infos = 18446744073709551615u;
  r.summary.status = SummaryStatus::error;
  r.summary.rule_set = "Regeln";
  r.rule_sets = std::vector<std::string>{"EN 16931", "XRechnung \xe2\x80\x93 KoSIT"};
  // Fields not assigned here keep their defaults, so the invoice is written with filled and
  // unfilled values side by side.
  InvoiceSummary s;
  s.number = "R-1";
  s.issue_date = "2024-01-02";
  s.currency = "EUR";
  s.format = "XRechnung (CIUS)";
  s.profile = Profile::xrechnung_cius;
  s.seller.name = "Verkäufer";
  s.seller.vat_id = "DE123";
  s.buyer.email = "a@b.de";
  s.buyer.postcode = "12345";
  s.net = "1.00";
  s.payable = "1.19";
  s.line_count = 3;
  r.invoice = s;
  PdfInfo info;
  info.pdf_version = "1.7";
  info.pages = 2;
  info.encrypted = true;
  info.title = "Titel";
  info.pdfa_part = "3";
  info.fx_document_file_name = "factur-x.xml";
  info.fx_namespace = "urn:factur-x";
  info.invoice_attachment = 0;
  // Used for both attachments. push_back copies it, so the changes further down do not touch the
  // first entry, and the second keeps the type, size and hash.
  AttachmentInfo a;
  a.name = "factur-x.xml";
  a.mime = "text/xml";
  a.af_relationship = "Data";
  a.size = 27;
  a.sha256 = std::string(64, 'c');
  a.in_af = true;
  a.is_invoice_xml = true;
  info.attachments.push_back(a);
  a.name = "anhang.bin";
  a.is_invoice_xml = false;
  a.not_extracted = "zu groß";
  info.attachments.push_back(a);
  info.pdfa_checks.push_back({"struct", "6.1", "Aufbau", CheckStatus::fail, "Fehler \"x\""});
  // Info is set and the error left empty; the case "pdf_error" below turns this round.
  r.pdf = ReportPdf{info, std::nullopt};
  Comparison c;
  CompareItem item;
  item.group = "Kopfdaten";
  item.bt = "BT-1";
  item.label = "Rechnungsnummer";
  item.xml_value = "R-1";
  item.status = MatchStatus::found;
  item.page = 1;
  item.matched = "R-1";
  item.important = true;
  c.result.items.push_back(item);
  // The same item goes in again as a value not found. Page and matched text must be cleared, or
  // they would carry over from the first entry.
  item.status = MatchStatus::missing;
  item.page.reset();
  item.matched.reset();
  c.result.items.push_back(item);
  c.result.verdict = CompareVerdict::partial;
  c.result.found = 1;
  c.result.total = 2;
  c.result.important_missing = 1;
  // Built last, since the view is derived from the items and counts above. The important item
  // marked as missing is what brings the star note.
  c.view = build_compare_view(c.result);
  r.compare = c;
  // A carriage return and 0x7f stand close together here: the first has to be escaped, the second
  // is passed through.
  r.xml_text = OptText("<Invoice>\r\n\x7f</Invoice>");
  r.text = "Bericht\n\n  Zeile \xe2\x80\x93 zwei\n";
  return r;
}

// The report can be written directly as text or by way of a JSON tree. Both must agree to the
// byte, so a key added to one of them has to be added to the other, in the same sorted place.
TEST(JsonText, ReportTextIsTheFramedTree) {
  struct Case {
    const char* name;
    Report report;
  };
  std::vector<Case> cases;
  // A default report covers the state in which no optional part is set.
  cases.push_back({"empty", Report{}});
  cases.push_back({"full", full_report()});
  // Each optional part absent in turn, and its inner absences.
  auto without = [&](const char* name, auto change) {
    // Starts from a fresh full report each time, so one change does not carry over into the next
    // case.
    Report r = full_report();
    change(r);
    cases.push_back({name, std::move(r)});
  };
  without("no_compare", [](Report& r) { r.compare.reset(); });
  without("no_pdf", [](Report& r) { r.pdf.reset(); });
  // Turns the pair round: no info, but an error text.
  without("pdf_error", [](Report& r) { r.pdf = ReportPdf{std::nullopt, "kaputt"}; });
  // Removes just the index; the attachments themselves stay in the list.
  without("pdf_without_attachment", [](Report& r) { r.pdf->info->invoice_attachment.reset(); });
  without("no_invoice", [](Report& r) { r.invoice.reset(); });
  without("no_profile", [](Report& r) { r.invoice->profile.reset(); });
  without("no_rule_sets", [](Report& r) { r.rule_sets.reset(); });
  without("empty_rule_sets", [](Report& r) { r.rule_sets->clear(); });
  // Clears the outer optional, as if the text had not been asked for. The next case keeps it set
  // with an empty inner value, asked for but without XML; the two must not be mixed up.
  without("no_xml_text", [](Report& r) { r.xml_text.reset(); });
  without("xml_text_without_xml", [](Report& r) { r.xml_text = OptText(); });
  without("no_findings", [](Report& r) { r.findings.clear(); });
  // Empty lists must come out as such, without a stray comma from the writing of the entries.
  without("no_files_or_checks", [](Report& r) {
    r.files.clear();
    r.verdict.checks.clear();
  });
  without("no_pair_note", [](Report& r) { r.pair_note.reset(); });
  // In the view the star note is a flag, while the JSON carries text, so both ways of writing have
  // to turn it into the same string.
  without("no_star_note", [](Report& r) { r.compare->view.star_note = false; });
  // Each report goes through both ways, and the name tells which absence caused a difference.
  for (const Case& c : cases) {
    EXPECT_EQ(report_json_text(c.report), framed_json(report_json(c.report))) << c.name;
  }
  // The full report reaches every key the report can have.
  EXPECT_EQ(report_json(full_report()).size(), 16u);
}

}  // namespace
}  // namespace fakturo
