// Every shared sample invoice written anew at test time the ways other producers write the same
// document (wrapped Base64, CR LF, comments, other namespace prefixes, character references,
// CDATA, UTF-16, other white space between elements): the XML check must give the verdict, the
// schema row and the findings of the original. The hints are compared too: their locations
// name every step with the fixed prefixes of the namespace (or none), never the document's own.
//
// Each rewrite is built on a parse of the original and is first checked to be the same
// document (same elements, attributes and text, in the same namespaces), so that a difference
// in the outcome is the checker's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fakturo/checking/pdf_analysis.hpp"
#include "fakturo/checking/xml_check.hpp"
#include "fakturo/model/invoice_json.hpp"
#include "fakturo/reading/text_decoding.hpp"
#include "fakturo/reading/xml_parse.hpp"
#include "fakturo/report/report_words.hpp"
#include "fakturo/report/verdict.hpp"
#include "fakturo/testing/read_file.hpp"
#include "fakturo/testing/test_documents.hpp"

namespace fakturo {
namespace {

namespace fs = std::filesystem;

// --- the ways of writing ---

enum class Prefixes {
  kept,
  renamed,       // every prefix another one, the default namespace a prefix too
  root_default,  // so, but the root's namespace the default namespace
  local,         // the original prefixes, declared again on every element that uses them
  none,          // no element prefixed: the default namespace declared wherever it changes
};
enum class Spacing { kept, indented, compact };
enum class Encoding { utf8, utf8_bom_undeclared, utf16le, utf16be, iso_8859_1, windows_1252 };

struct Wrap {
  std::string_view line_break;
  std::string_view indent;
};

struct Form {
  const char* name;
  bool attachments_only = false;              // a form for invoices with attachments alone
  std::optional<Wrap> base64 = std::nullopt;  // attachments wrapped at 76 characters
  std::string_view line_end = "\n";
  bool comments = false;  // between elements, and an instruction after the declaration
  Prefixes prefixes = Prefixes::kept;
  bool references = false;  // character references for some characters, entity forms
  bool cdata = false;       // text content begun with a CDATA section
  Spacing spacing = Spacing::kept;
  bool reversed_attributes = false;
  bool open_empty = false;   // <a></a> for an empty element
  bool spaced_tags = false;  // <a x="1" />, </a >
  Encoding encoding = Encoding::utf8;
};

const Form kForms[] = {
    {.name = "reserialised"},
    {.name = "base64_lf", .attachments_only = true, .base64 = Wrap{"\n", ""}},
    {.name = "base64_crlf_indented",
     .attachments_only = true,
     .base64 = Wrap{"\r\n", "            "}},
    {.name = "base64_cr_references", .attachments_only = true, .base64 = Wrap{"&#xD;\n", ""}},
    {.name = "crlf", .line_end = "\r\n"},
    {.name = "comments", .comments = true},
    {.name = "other_prefixes", .prefixes = Prefixes::renamed},
    {.name = "root_default_namespace", .prefixes = Prefixes::root_default},
    {.name = "local_declarations", .prefixes = Prefixes::local},
    {.name = "no_prefixes", .prefixes = Prefixes::none},
    {.name = "character_references", .references = true},
    {.name = "cdata", .cdata = true},
    {.name = "utf8_bom_undeclared", .encoding = Encoding::utf8_bom_undeclared},
    {.name = "utf16le", .encoding = Encoding::utf16le},
    {.name = "utf16be", .encoding = Encoding::utf16be},
    {.name = "iso_8859_1", .encoding = Encoding::iso_8859_1},
    {.name = "windows_1252", .encoding = Encoding::windows_1252},
    {.name = "indented", .spacing = Spacing::indented, .spaced_tags = true},
    {.name = "compact",
     .spacing = Spacing::compact,
     .reversed_attributes = true,
     .open_empty = true},
    {.name = "all_together",
     .base64 = Wrap{"\r\n", "\t"},
     .line_end = "\r\n",
     .comments = true,
     .prefixes = Prefixes::root_default,
     .references = true,
     .cdata = true,
     .spacing = Spacing::indented,
     .reversed_attributes = true,
     .encoding = Encoding::utf16be},
};

// The KoSIT rule PEPPOL-EN16931-R008 exempts the delivery element from "no empty elements" by
// its written name (name() = 'ram:ApplicableHeaderTradeDelivery'), so the official tools, too,
// refuse an empty one under another prefix: it keeps the prefix it has.
bool keeps_its_prefix(const xpath::Node& e) {
  return e.local_name() == "ApplicableHeaderTradeDelivery";
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_blank(std::string_view s) { return std::all_of(s.begin(), s.end(), is_xml_space); }

// The elements whose text is the Base64 of an attachment (UBL, CII and ZUGFeRD 1).
bool holds_base64(const xpath::Node& e) {
  return e.local_name() == "EmbeddedDocumentBinaryObject" ||
         e.local_name() == "AttachmentBinaryObject";
}

// The bytes of the UTF-8 character that begins with `lead`.
std::size_t character_size(char lead) {
  const unsigned char c = static_cast<unsigned char>(lead);
  return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
}

// Element-only content: child elements and white space, nothing else.
bool element_only(const xpath::Node& e) {
  bool elements = false;
  for (xpath::Node c : e.children()) {
    if (c.kind() == xpath::NodeKind::element) elements = true;
    if (c.kind() == xpath::NodeKind::text && !is_blank(c.string_value())) return false;
  }
  return elements;
}

// Writes a parsed document anew in one form.
class Writer {
 public:
  Writer(const xpath::Document& doc, const Form& form) : doc_(doc), form_(form) {
    if (form_.prefixes == Prefixes::renamed || form_.prefixes == Prefixes::root_default)
      number_prefixes();
  }

  std::string write() {
    switch (form_.encoding) {
      case Encoding::utf8:
        out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
        break;
      case Encoding::utf8_bom_undeclared:
        out_ = "\xEF\xBB\xBF";
        break;
      case Encoding::utf16le:
      case Encoding::utf16be:
        out_ = "<?xml version='1.0' encoding='UTF-16' standalone='yes'?>";
        break;
      case Encoding::iso_8859_1:
        out_ = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
        break;
      case Encoding::windows_1252:
        out_ = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>";
        break;
    }
    out_ += form_.line_end;
    if (form_.comments) {
      out_.append("<?producer note=\"written anew\"?>").append(form_.line_end);
      out_.append("<!-- before the root -->").append(form_.line_end);
    }
    for (xpath::Node c : doc_.root().children()) {
      node(c, 0, false);
      out_ += form_.line_end;
    }
    if (form_.comments) out_.append("<!-- after the root -->").append(form_.line_end);
    if (form_.encoding == Encoding::utf16le) return to_utf16(out_, true);
    if (form_.encoding == Encoding::utf16be) return to_utf16(out_, false);
    if (form_.encoding == Encoding::iso_8859_1) return to_single_bytes(out_, false);
    if (form_.encoding == Encoding::windows_1252) return to_single_bytes(out_, true);
    return out_;
  }

 private:
  struct Binding {
    std::string prefix, uri;
  };

  // Every prefix of the document (the default namespace as "") gets a new one of its own.
  void number_prefixes() {
    for (xpath::NodeId id = 0; id < doc_.node_count(); ++id) {
      if (doc_.kind(id) != xpath::NodeKind::element) continue;
      for (const xpath::NamespaceBinding& b : doc_.namespace_declarations(id)) {
        const std::string prefix(b.prefix);
        if (prefix == "xml" || renamed_.contains(prefix)) continue;
        std::string name;
        do name = "ns" + std::to_string(++numbered_);
        while (name == prefix);
        renamed_[prefix] = name;
      }
    }
  }

  std::string new_prefix(std::string_view prefix) const {
    const auto it = renamed_.find(std::string(prefix));
    return it == renamed_.end() ? std::string(prefix) : it->second;
  }

  std::optional<std::string_view> bound(std::string_view prefix) const {
    if (prefix == "xml") return "http://www.w3.org/XML/1998/namespace";
    for (auto it = scope_.rbegin(); it != scope_.rend(); ++it)
      if (it->prefix == prefix) return it->uri;
    return std::nullopt;
  }

  // A prefix in scope bound to the namespace, or none.
  std::optional<std::string> prefix_for(std::string_view ns) const {
    for (auto it = scope_.rbegin(); it != scope_.rend(); ++it)
      if (!it->prefix.empty() && it->uri == ns && bound(it->prefix) == ns) return it->prefix;
    return std::nullopt;
  }

  void declare(std::string_view prefix, std::string_view uri, std::string& tag) {
    tag.append(" xmlns");
    if (!prefix.empty()) tag.append(":").append(prefix);
    tag.append("=").append(quoted(uri));
    scope_.push_back({std::string(prefix), std::string(uri)});
  }

  // The name of an element as written, with the declarations it needs added to `tag`.
  std::string element_name(const xpath::Node& e, int depth, std::string& tag) {
    const std::string_view ns = e.namespace_uri();
    const std::string local(e.local_name());
    const bool renaming =
        form_.prefixes == Prefixes::renamed || form_.prefixes == Prefixes::root_default;
    if (renaming) {
      for (const xpath::NamespaceBinding& b : doc_.namespace_declarations(e.id())) {
        // A renamed default namespace is a prefix, which XML 1.0 cannot undeclare.
        if (b.prefix != "xml" && !b.uri.empty()) declare(new_prefix(b.prefix), b.uri, tag);
      }
      if (form_.prefixes == Prefixes::root_default && depth == 0 && !ns.empty())
        declare("", ns, tag);
    }
    if (form_.prefixes == Prefixes::kept) {
      for (const xpath::NamespaceBinding& b : doc_.namespace_declarations(e.id()))
        if (b.prefix != "xml") declare(b.prefix, b.uri, tag);
      return e.qualified_name();
    }
    if (form_.prefixes == Prefixes::local || keeps_its_prefix(e)) {
      if (!ns.empty() || bound("").value_or("") != "") declare(e.prefix(), ns, tag);
      return e.qualified_name();
    }
    if (form_.prefixes == Prefixes::none || ns.empty()) {
      if (bound("").value_or("") != ns) declare("", ns, tag);
      return local;
    }
    if (bound("") == ns) return local;
    const std::string prefix = new_prefix(e.prefix());
    EXPECT_EQ(bound(prefix), ns) << "no prefix for " << ns;
    return prefix + ":" + local;
  }

  std::string attribute_name(const xpath::Node& a, std::string& tag) {
    const std::string_view ns = a.namespace_uri();
    const std::string_view prefix = a.prefix();
    // An attribute without prefix is in no namespace, whatever the default.
    if (prefix.empty() || prefix == "xml") return a.qualified_name();
    const std::string local(a.local_name());
    switch (form_.prefixes) {
      case Prefixes::kept:
        return a.qualified_name();
      case Prefixes::local:
        if (bound(prefix) != ns) declare(prefix, ns, tag);
        return a.qualified_name();
      case Prefixes::none: {
        std::optional<std::string> p = prefix_for(ns);
        if (!p) {
          p = "a" + std::to_string(++numbered_);
          declare(*p, ns, tag);
        }
        return *p + ":" + local;
      }
      case Prefixes::renamed:
      case Prefixes::root_default:
        return new_prefix(prefix) + ":" + local;
    }
    return local;
  }

  std::string quoted(std::string_view value) {
    const char quote = form_.references && value.find('\'') == std::string_view::npos ? '\'' : '"';
    std::string out(1, quote);
    out += escaped(value, quote);
    out += quote;
    return out;
  }

  // Character data of text (quote 0) or of an attribute value in the given quotes.
  std::string escaped(std::string_view text, char quote) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      const std::size_t n = std::min(character_size(text[i]), text.size() - i);
      const std::string_view ch = text.substr(i, n);
      i += n;
      if (n > 1) {
        out += form_.references ? reference(code_point(ch)) : std::string(ch);
        continue;
      }
      switch (c) {
        case '&':
          out += form_.references && ++counter_ % 2 ? "&#38;" : "&amp;";
          continue;
        case '<':
          out += form_.references && ++counter_ % 2 ? "&#60;" : "&lt;";
          continue;
        case '>':
          out += "&gt;";
          continue;
        case '\r':
          out += "&#13;";
          continue;
        case '\n':
          if (quote) {
            out += "&#10;";
          } else {
            out += form_.line_end;
          }
          continue;
        case '\t':
          out += quote ? "&#9;" : "\t";
          continue;
        case '"':
          out += quote == '"' || form_.references ? "&quot;" : "\"";
          continue;
        case '\'':
          out += quote == '\'' || form_.references ? "&apos;" : "'";
          continue;
        default:
          break;
      }
      if (form_.references && std::isalnum(c) && ++counter_ % 5 == 0) {
        out += reference(c);
      } else {
        out += ch;
      }
    }
    return out;
  }

  // Decimal, hexadecimal and hexadecimal with leading zeros in turn.
  std::string reference(std::uint32_t cp) {
    std::ostringstream s;
    switch (++counter_ % 3) {
      case 0:
        s << "&#" << cp << ';';
        break;
      case 1:
        s << "&#x" << std::uppercase << std::hex << cp << ';';
        break;
      default:
        s << "&#x00" << std::nouppercase << std::hex << cp << ';';
    }
    return s.str();
  }

  static std::uint32_t code_point(std::string_view ch) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(ch[i]) & 0x3Fu; };
    const auto lead = static_cast<unsigned char>(ch[0]);
    if (ch.size() == 2) return (lead & 0x1Fu) << 6 | b(1);
    if (ch.size() == 3) return (lead & 0x0Fu) << 12 | b(1) << 6 | b(2);
    return (lead & 0x07u) << 18 | b(1) << 12 | b(2) << 6 | b(3);
  }

  std::string lines(std::string_view s) const {
    std::string out;
    for (char c : s) {
      if (c == '\n') {
        out += form_.line_end;
      } else {
        out += c;
      }
    }
    return out;
  }

  void text(std::string_view t) {
    // A section for the first character, the rest escaped: the parts are one text again.
    const std::size_t first = std::min(t.size(), t.empty() ? 0 : character_size(t[0]));
    if (form_.cdata && first < t.size() && !is_blank(t)) {
      plain_text(t.substr(0, first));  // a section
      out_ += escaped(t.substr(first), 0);
      return;
    }
    plain_text(t);
  }

  void plain_text(std::string_view t) {
    if (form_.cdata && !is_blank(t) && t.find('\r') == std::string_view::npos) {
      // "]]>" cannot stand in a section: it is split over two.
      std::string body = lines(t);
      for (std::size_t at = 0; (at = body.find("]]>", at)) != std::string::npos; at += 15)
        body.replace(at, 3, "]]]]><![CDATA[>");
      out_.append("<![CDATA[").append(body).append("]]>");
      return;
    }
    if (is_blank(t)) {
      // White space between elements as references is white space still.
      for (char c : t) {
        if (c == '\r') {
          out_ += "&#13;";
        } else if (form_.references && (c == '\n' || c == '\t')) {
          out_ += c == '\n' ? "&#10;" : "&#x9;";
        } else if (form_.references && c == ' ' && ++counter_ % 4 == 0) {
          out_ += "&#32;";
        } else {
          out_ += lines(std::string_view(&c, 1));
        }
      }
      return;
    }
    out_ += escaped(t, 0);
  }

  void base64(std::string_view t, int depth) {
    std::string digits;
    for (char c : t)
      if (!is_xml_space(c)) digits += c;
    for (std::size_t i = 0; i < digits.size(); i += 76) {
      out_.append(form_.base64->line_break).append(form_.base64->indent);
      text(std::string_view(digits).substr(i, 76));
    }
    out_.append(form_.base64->line_break);
    if (!form_.base64->indent.empty()) out_.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  void indent(int depth) {
    out_ += form_.line_end;
    out_.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  void node(const xpath::Node& n, int depth, bool in_element_only) {
    switch (n.kind()) {
      case xpath::NodeKind::element:
        if (form_.comments && in_element_only) out_ += "<!--=-->";
        element(n, depth);
        return;
      case xpath::NodeKind::comment:
        out_.append("<!--").append(lines(n.string_value())).append("-->");
        return;
      case xpath::NodeKind::processing_instruction:
        out_.append("<?").append(n.qualified_name());
        if (!n.string_value().empty()) out_.append(" ").append(lines(n.string_value()));
        out_.append("?>");
        return;
      default:
        return;
    }
  }

  void element(const xpath::Node& e, int depth) {
    const std::size_t scope_size = scope_.size();
    std::string tag;
    const std::string name = element_name(e, depth, tag);
    std::vector<xpath::Node> attributes(e.attributes().begin(), e.attributes().end());
    if (form_.reversed_attributes) std::reverse(attributes.begin(), attributes.end());
    std::string written;
    for (const xpath::Node& a : attributes) {
      if (form_.spacing == Spacing::indented) {
        written.append(form_.line_end).append(static_cast<std::size_t>(depth) * 2 + 4, ' ');
      } else {
        written += ' ';
      }
      const std::string attribute = attribute_name(a, tag);
      written.append(attribute).append("=").append(quoted(a.string_value()));
    }
    out_.append("<").append(name).append(tag).append(written);
    const std::string end_tag = "</" + name + (form_.spaced_tags ? " >" : ">");

    const xpath::ChildRange children = e.children();
    if (children.empty()) {
      out_ += form_.open_empty ? ">" + end_tag : form_.spaced_tags ? " />" : "/>";
      scope_.resize(scope_size);
      return;
    }
    out_ += ">";
    const bool only_elements = element_only(e);
    const bool respace = only_elements && form_.spacing != Spacing::kept;
    for (xpath::Node c : children) {
      if (c.kind() == xpath::NodeKind::text) {
        if (respace) continue;
        if (form_.base64 && holds_base64(e)) {
          base64(c.string_value(), depth);
        } else {
          text(c.string_value());
        }
        continue;
      }
      if (respace && form_.spacing == Spacing::indented) indent(depth + 1);
      node(c, depth + 1, only_elements);
    }
    if (form_.comments && only_elements) out_ += "<!-- end -->";
    if (respace && form_.spacing == Spacing::indented) indent(depth);
    out_ += end_tag;
    scope_.resize(scope_size);
  }

  static std::string to_utf16(std::string_view utf8, bool little_endian) {
    std::string out;
    const auto unit = [&](std::uint32_t u) {
      const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
      out += little_endian ? lo : hi;
      out += little_endian ? hi : lo;
    };
    unit(0xFEFF);
    for (std::size_t i = 0; i < utf8.size();) {
      const unsigned char c = static_cast<unsigned char>(utf8[i]);
      const std::size_t n = character_size(utf8[i]);
      const std::uint32_t cp = n == 1 ? c : code_point(utf8.substr(i, n));
      i += n;
      if (cp < 0x10000) {
        unit(cp);
      } else {
        unit(0xD800 + ((cp - 0x10000) >> 10));
        unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
      }
    }
    return out;
  }

  // The windows-1252 characters of the bytes 0x80 to 0x9F (0 where it has none).
  static constexpr std::uint16_t kWindows1252[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

  // One byte a character where the encoding has it, else a character reference (the
  // documents hold such characters only in text and attribute values).
  static std::string to_single_bytes(std::string_view utf8, bool windows) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
      const unsigned char c = static_cast<unsigned char>(utf8[i]);
      const std::size_t n = character_size(utf8[i]);
      const std::uint32_t cp = n == 1 ? c : code_point(utf8.substr(i, n));
      i += n;
      int byte = cp <= 0xFF && !(windows && cp >= 0x80 && cp <= 0x9F) ? static_cast<int>(cp) : -1;
      for (int k = 0; windows && byte < 0 && k < 32; ++k)
        if (kWindows1252[k] == cp) byte = 0x80 + k;
      out += byte >= 0 ? std::string(1, static_cast<char>(byte)) : "&#" + std::to_string(cp) + ";";
    }
    return out;
  }

  const xpath::Document& doc_;
  const Form& form_;
  std::map<std::string, std::string> renamed_;
  int numbered_ = 0;
  std::vector<Binding> scope_;
  std::string out_;
  unsigned counter_ = 0;
};

// --- the same document ---

// The document as the checks see it: every element with its expanded name, its attributes and
// its text; comments, instructions and white space in element-only content left out, the
// Base64 of attachments without white space.
std::string infoset(const xpath::Document& doc) {
  std::string out;
  const auto walk = [&](const auto& self, const xpath::Node& e) -> void {
    out.append("<{").append(e.namespace_uri()).append("}").append(e.local_name());
    std::vector<std::string> attributes;
    for (xpath::Node a : e.attributes()) {
      attributes.push_back(" {" + std::string(a.namespace_uri()) + "}" +
                           std::string(a.local_name()) + "=\"" + std::string(a.string_value()) +
                           "\"");
    }
    std::sort(attributes.begin(), attributes.end());
    for (const std::string& a : attributes) out += a;
    out += ">";
    const bool only_elements = element_only(e);
    std::string text;
    for (xpath::Node c : e.children()) {
      if (c.kind() == xpath::NodeKind::text) text += c.string_value();
      if (c.kind() != xpath::NodeKind::element) continue;
      if (!only_elements) out += text;
      text.clear();
      self(self, c);
    }
    if (holds_base64(e)) std::erase_if(text, is_xml_space);
    if (!only_elements) out += text;
    out += "</>";
  };
  walk(walk, doc.document_element());
  return out;
}

// --- what must stay the same ---

struct Outcome {
  std::string error = {};  // the German text when the XML cannot be read
  std::string code = {}, status = {};
  std::string schema_status = {}, schema_text = {};
  std::vector<std::string> findings = {};
  nlohmann::json invoice = nullptr;  // the model read, but where its fields stand
};

std::string shown(const Finding& f) {
  std::ostringstream s;
  s << json_word(f.severity) << " | " << f.rule << " | " << json_word(f.layer) << " | "
    << f.bt.value_or("-") << " | " << f.message << " | " << f.hint.value_or("-") << " | line "
    << f.line.value_or("-") << " | unlisted " << f.unlisted;
  return s.str();
}

Outcome outcome_of(std::string_view bytes) {
  const auto r = check_xml(bytes);
  if (!r) return {r.error()};
  const Verdict s = decide_verdict(InputKind::xml, &*r, std::nullopt, nullptr, {});
  Outcome out{"", std::string(json_word(s.code)), std::string(json_word(s.status))};
  for (const CheckRow& row : s.checks) {
    if (row.key != CheckId::xsd) continue;
    out.schema_status = json_word(row.status);
    out.schema_text = row.text;
  }
  for (const Finding& f : r->findings) out.findings.push_back(shown(f));
  out.invoice = invoice_json(r->invoice);
  // A field's location path names the document's own prefixes, as written.
  for (nlohmann::json& field : out.invoice["fields"]) field.erase("path");
  return out;
}

// The findings of one outcome that the other lacks, as many times as they are missing.
std::string missing_from(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::multiset<std::string> rest(b.begin(), b.end());
  std::string out;
  for (const std::string& f : a) {
    if (const auto it = rest.find(f); it != rest.end()) {
      rest.erase(it);
    } else {
      out.append("\n    ").append(f.substr(0, 600));
    }
  }
  return out;
}

void expect_same(const Outcome& want, const Outcome& got, const std::string& where) {
  if (got.invoice != want.invoice)
    ADD_FAILURE() << where << ": the invoice read differs: "
                  << nlohmann::json::diff(want.invoice, got.invoice).dump().substr(0, 2000);
  EXPECT_EQ(got.error, want.error) << where;
  EXPECT_EQ(got.code, want.code) << where;
  EXPECT_EQ(got.status, want.status) << where;
  EXPECT_EQ(got.schema_status, want.schema_status) << where;
  EXPECT_EQ(got.schema_text, want.schema_text) << where;
  if (got.findings != want.findings) {
    ADD_FAILURE() << where << ": the findings differ\n  only in the original:"
                  << missing_from(want.findings, got.findings)
                  << "\n  only in the rewrite:" << missing_from(got.findings, want.findings)
                  << (missing_from(want.findings, got.findings).empty() &&
                              missing_from(got.findings, want.findings).empty()
                          ? "\n  (the same findings in another order)"
                          : "");
  }
}

// Checks the given forms of one invoice XML against the original.
void check_forms(const std::string& bytes, const std::vector<const Form*>& forms,
                 const std::string& where) {
  const auto text = decode_xml_text(bytes);
  if (!text) return;  // nothing to write anew; the check's error is its own business
  const auto doc = parse_xml(*text);
  if (!doc) return;
  const Outcome want = outcome_of(bytes);
  const std::string original = infoset(**doc);

  for (const Form* form : forms) {
    const std::string here = where + " [" + form->name + "]";
    const std::string rewritten = Writer(**doc, *form).write();
    const auto again = decode_xml_text(rewritten);
    ASSERT_TRUE(again.ok()) << here << ": " << again.error();
    const auto parsed = parse_xml(*again);
    ASSERT_TRUE(parsed.ok()) << here << ": " << parsed.error();
    const std::string written = infoset(**parsed);
    if (written != original) {
      const auto at =
          std::mismatch(written.begin(), written.end(), original.begin(), original.end());
      const std::size_t from = std::max<std::ptrdiff_t>(at.first - written.begin() - 200, 0);
      FAIL() << here
             << ": the rewrite is another document\n  rewrite:  " << written.substr(from, 400)
             << "\n  original: " << original.substr(from, 400);
    }
    expect_same(want, outcome_of(rewritten), here);
  }
}

bool has_attachment(const std::string& bytes) {
  return bytes.find("EmbeddedDocumentBinaryObject") != std::string::npos ||
         bytes.find("AttachmentBinaryObject") != std::string::npos;
}

// Every form that applies to the invoice.
std::vector<const Form*> all_forms(const std::string& bytes) {
  std::vector<const Form*> out;
  for (const Form& form : kForms)
    if (!form.attachments_only || has_attachment(bytes)) out.push_back(&form);
  return out;
}

// The writer itself, on what the samples seldom hold: every form must give the same document.
TEST(ProducerFormsWriter, WritesTheSameDocument) {
  const std::string original =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<?first instruction?><!-- a comment -->\n"
      "<r:Root xmlns:r=\"urn:root\" xmlns=\"urn:default\" xmlns:x=\"urn:x\" "
      "x:flag=\"a&amp;b &lt;c&gt; &quot;q&quot; 'a'\" plain='tab&#9;lf&#10;cr&#13;end'>\n"
      "  <Child xml:lang=\"de\">Grüße &amp; € 😀 ]]&gt; <![CDATA[<raw> & "
      "]]>line\r\nnext&#13;</Child>\n"
      "  <x:Other><none xmlns=\"\"><deeper x:at=\"1\"/></none></x:Other>\n"
      "  <r:Mixed>text <r:b>bold</r:b> more<?pi in mixed?></r:Mixed>\n"
      "  <x:Rebound xmlns:x=\"urn:other\"><x:In/></x:Rebound>\n"
      "  <EmbeddedDocumentBinaryObject mimeCode=\"text/plain\">"
      "SGVsbG8sIFdvcmxkIQ==</EmbeddedDocumentBinaryObject>\n"
      "  <Empty></Empty><Blank>  </Blank>\n"
      "</r:Root>\n";
  const auto doc = parse_xml(original);
  ASSERT_TRUE(doc.ok()) << doc.error();
  const std::string want = infoset(**doc);
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    const std::string rewritten = Writer(**doc, form).write();
    const auto text = decode_xml_text(rewritten);
    ASSERT_TRUE(text.ok()) << text.error();
    const auto again = parse_xml(*text);
    ASSERT_TRUE(again.ok()) << again.error() << "\n" << *text;
    EXPECT_EQ(infoset(**again), want) << *text;
  }
}

// --- the samples ---

using test_io::read_file;

struct Sample {
  std::string name;  // test name
  std::string path;  // below the samples folder
  std::size_t index;
};

void PrintTo(const Sample& s, std::ostream* os) { *os << s.path; }

// Under the sanitizers every fifth sample is enough; the release build takes them all.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kStride = 5;
#else
constexpr std::size_t kStride = 1;
#endif

// The XML samples (a CEN unit-test set stands for the invoices it holds) and the hybrid PDFs.
std::vector<Sample> samples() {
  const fs::path root = FAKTURO_SAMPLES_DIR;
  std::vector<std::string> paths;
  for (const char* folder : {"xml", "pdf/hybrid"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      if (!entry.is_regular_file()) continue;
      const std::string ext = entry.path().extension().string();
      if (ext == ".xml" || ext == ".pdf")
        paths.push_back(fs::relative(entry.path(), root).string());
    }
  }
  std::sort(paths.begin(), paths.end());
  std::vector<Sample> out;
  for (std::size_t i = 0; i < paths.size(); i += kStride) {
    std::string name;
    for (char c : paths[i]) name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    out.push_back({name, paths[i], i});
  }
  return out;
}

class ProducerForms : public testing::TestWithParam<Sample> {};

TEST_P(ProducerForms, SameOutcomeAsTheOriginal) {
  const Sample& sample = GetParam();
  const std::string file = read_file(fs::path(FAKTURO_SAMPLES_DIR) / sample.path);
  ASSERT_FALSE(file.empty()) << sample.path;

  if (sample.path.ends_with(".pdf")) {
    const auto pdf = analyze_pdf(file);
    if (!pdf || !pdf->invoice_attachment) return;  // no invoice inside
    const std::string& xml = pdf->attachments[*pdf->invoice_attachment].data;
    check_forms(xml, all_forms(xml), sample.path);
    return;
  }
  if (sample.path.find("/unit-tests/") != std::string::npos) {
    // Each test's invoice: the first element of the test after its assert. The near-copies of
    // one invoice take the forms in turn, one each, which keeps the run short.
    const auto set = xpath::Document::parse(file);
    ASSERT_TRUE(set.ok()) << set.error().description();
    const std::vector<std::string> documents = test_docs::unit_test_documents(**set);
    for (std::size_t k = 0; k < documents.size(); ++k) {
      if (documents[k].empty()) continue;
      const std::size_t number = k + 1;
      const std::vector<const Form*> forms = all_forms(documents[k]);
      check_forms(documents[k], {forms[(sample.index + number) % forms.size()]},
                  sample.path + " #" + std::to_string(number));
    }
    return;
  }
  check_forms(file, all_forms(file), sample.path);
}

INSTANTIATE_TEST_SUITE_P(Samples, ProducerForms, testing::ValuesIn(samples()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace fakturo
