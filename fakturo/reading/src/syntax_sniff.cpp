#include "fakturo/reading/syntax_sniff.hpp"

#include <algorithm>
#include <string>

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "fakturo/reading/text_decoding.hpp"

namespace fakturo {
namespace {

// Byte length of the leading run of characters in `text` for which `pred` holds.
template <class Pred>
std::size_t leading_run(std::string_view text, Pred pred) {
  const base::CodePoints cps(text);
  for (auto it = cps.begin(); it != cps.end(); ++it) {
    if (!pred(*it)) return it.offset();
  }
  return text.size();
}

bool blank_or_mark(char32_t c) { return c == 0xFEFF || base::is_white_space(c); }

std::optional<SyntaxCode> code_of_root(std::string_view local) {
  struct Root {
    std::string_view local;
    SyntaxCode code;
  };
  constexpr Root kRoots[] = {{"Invoice", SyntaxCode::ubl},
                             {"CreditNote", SyntaxCode::ubl_credit_note},
                             {"CrossIndustryInvoice", SyntaxCode::cii},
                             {"CrossIndustryDocument", SyntaxCode::zf1}};
  for (const Root& r : kRoots) {
    if (r.local == local) return r.code;
  }
  return std::nullopt;
}

}  // namespace

namespace {

// The code of the root that the text names. `read_to` is set past the last byte looked at when
// the root's start tag was found, and left alone otherwise.
std::optional<SyntaxCode> sniff_text(std::string_view text, std::size_t& read_to) {
  std::string_view rest = text;

  // The prolog: white space, byte-order marks, the XML declaration, PIs and comments.
  for (;;) {
    rest.remove_prefix(leading_run(rest, blank_or_mark));
    if (rest.size() < 2) break;
    std::string_view open, close;
    if (rest.substr(0, 2) == "<?") {
      open = "<?", close = "?>";
    } else if (rest.substr(0, 4) == "<!--") {
      open = "<!--", close = "-->";
    } else if (rest.substr(0, 2) == "<!") {
      return std::nullopt;  // a document type or other declaration
    } else {
      break;
    }
    const std::size_t end = rest.find(close, open.size());
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end + close.size());
  }

  const std::size_t gt = rest.find('>');
  if (gt == std::string_view::npos) return std::nullopt;
  read_to = static_cast<std::size_t>(rest.data() - text.data()) + gt + 1;
  std::string_view tag = rest.substr(0, gt);
  tag.remove_prefix(std::min(tag.find_first_not_of('<'), tag.size()));
  const std::string_view name = tag.substr(
      0, leading_run(tag, [](char32_t c) { return c != '/' && !base::is_white_space(c); }));
  const std::size_t colon = name.rfind(':');
  return code_of_root(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

}  // namespace

std::optional<SyntaxCode> sniff_syntax(std::string_view bytes) {
  const std::string_view window = bytes.substr(0, kSniffWindow);
  // Every reading of the window below keeps ASCII bytes as they are and where they are until
  // the first byte beyond ASCII: when the bytes up to the root's start tag are ASCII, the raw
  // bytes name the same root, and the window (the whole file, mostly) is not validated here
  // as well as by the check.
  std::size_t read_to = window.size() + 1;
  const std::optional<SyntaxCode> raw = sniff_text(window, read_to);
  if (read_to <= window.size() && base::is_ascii(window.substr(0, read_to))) return raw;

  // Viewed where the window is UTF-8 already: the first megabyte is not copied to read a name.
  auto decoded = xml_text_of(window);
  const XmlText text =
      decoded ? std::move(*decoded) : XmlText::holding(base::to_valid_utf8(window));
  std::size_t unused = 0;
  return sniff_text(text.view(), unused);
}

}  // namespace fakturo
