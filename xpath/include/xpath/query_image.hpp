// Compiled queries written out as bytes and read back without compiling them again.
//
// clang-format off
//   xpath::QueryImageWriter writer;                  // at build time
//   writer.add(*xpath::Query::compile(text, context));
//   std::string bytes = writer.finish();
//
//   auto image = xpath::QueryImage::open(bytes);     // in the program: checks the frame
//   if (!image) return image.error();                // the image is damaged
//   xpath::QueryLoader loader(*image, names);        // the image's names interned into `names`
//   if (auto i = image->find(text)) auto query = loader.load(*i);
// clang-format on
//
// A loaded query is the query that was compiled, names and all: it answers exactly as the
// compiled one, with its names interned into the loader's table (so the table may be the one a
// document was parsed into). The image keeps the names of all its queries in one list, which a
// loader interns once; loading a query then only maps its name numbers. Literal patterns are
// compiled when their query loads, each distinct pattern once per loader.
//
// A query may be stored with open spans: string literals and true()/false() calls whose text
// differs from use to use (values that a rule runner writes into its queries per document).
// Such a query is found by its text with the open spans left out (find(text, open)) and loads
// as the query compiled from exactly that text: the literals carry the values given, and every
// error span counts in the text given. The writer refuses a span whose text the compile reads
// (a literal pattern, a code list, an expression shared between queries by its text).
//
// Literal texts, names and code lists of loaded queries are views into the image's bytes.
//
// Damage is found, never read past: open() checks the frame and the name list, and load()
// checks the bytes of its query before it reads them (an Error with code FOER0000 otherwise).
//
// Thread safety: a QueryImage is immutable. A QueryLoader interns into its table only when it is
// constructed; load() reads nothing of the table, only the ids found then. So loaders made by
// sibling() (which intern nothing) may load on other threads while the table's own thread goes
// on interning and evaluating; each loader belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/result.hpp"
#include "xpath/error.hpp"
#include "xpath/name_table.hpp"
#include "xpath/xpath.hpp"

namespace xpath {

namespace detail {
class Regex;
struct Expr;
}  // namespace detail

// A byte range of a query text holding a value that may differ between uses of the query: a
// string literal, quotes included, or a call true() or false(). Spans are in text order and do
// not overlap.
struct OpenSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool operator==(const OpenSpan&) const = default;
};

class QueryImageWriter {
 public:
  QueryImageWriter();
  ~QueryImageWriter();
  // Adds a compiled query and returns its number in the image (the number it had when the same
  // text, open spans aside, was added before); an error for a query with a value no image can
  // hold or an open span that is no literal value the compile ignores.
  base::Result<std::size_t, std::string> add(const Query& query,
                                             const std::vector<OpenSpan>& open = {});
  // The image of the queries added so far.
  std::string finish() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class QueryImage {
 public:
  // Checks the bytes: the frame, their version and the checksum of the name list and of the
  // query table. The bytes are not copied and must outlive the image, its loaders and the
  // queries loaded.
  static base::Result<QueryImage, std::string> open(std::string_view bytes);

  std::size_t size() const { return queries_.size(); }
  std::string_view text(std::size_t i) const { return queries_[i].text; }
  // The number of the query compiled from exactly this text, or none; with open spans, of the
  // query stored with open spans that has this text but for its open spans (each a well-formed
  // value of the same kind).
  std::optional<std::size_t> find(std::string_view text,
                                  const std::vector<OpenSpan>& open = {}) const;

 private:
  friend class QueryLoader;
  struct Open {
    OpenSpan span;
    std::uint32_t node;  // preorder number of its expression
  };
  struct Entry {
    std::string_view text;
    std::string_view body;   // the compiled form
    std::uint64_t checksum;  // of the body
    std::vector<Open> open;
  };
  bool fits(const Entry& e, std::string_view text, const std::vector<OpenSpan>& open) const;
  std::vector<std::pair<std::string_view, std::string_view>> names_;  // (uri, local)
  std::vector<Entry> queries_;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> by_hash_;  // (text hash, number), sorted
};

class QueryLoader {
 public:
  // Interns every name of the image into `names`.
  QueryLoader(const QueryImage& image, std::shared_ptr<NameTable> names);
  ~QueryLoader();
  QueryLoader(const QueryLoader&) = delete;  // owns the prepared patterns
  QueryLoader& operator=(const QueryLoader&) = delete;

  // A loader of the same image into the same table with the ids this one found, interning
  // nothing; its patterns and code lists are its own.
  std::unique_ptr<QueryLoader> sibling() const;

  // The query of number i (below image.size()), or FOER0000 when its bytes are damaged.
  base::Result<Query, Error> load(std::size_t i);
  // The query of number i as compiled from `text`, whose open spans are `open`: a text that
  // find(text, open) gave i for.
  base::Result<Query, Error> load(std::size_t i, std::string_view text,
                                  const std::vector<OpenSpan>& open);

 private:
  struct Reader;
  struct Sibling {};
  QueryLoader(const QueryLoader& other, Sibling);
  // The compiled pattern of a literal, made once per loader.
  std::shared_ptr<const detail::Regex> pattern(std::string_view text);
  // The words of a code-list literal, found once per loader.
  std::shared_ptr<const std::unordered_set<std::string_view>> words(std::string_view list);
  const std::pair<std::string_view, std::string_view>& image_name(std::size_t i) const {
    return image_.names_[i];
  }

  const QueryImage& image_;
  std::shared_ptr<NameTable> names_;
  std::vector<std::uint32_t> name_ids_, uri_ids_, local_ids_;  // per name of the image
  std::unordered_map<std::string_view, std::shared_ptr<const detail::Regex>> patterns_;
  std::unordered_map<std::string_view, std::shared_ptr<const std::unordered_set<std::string_view>>>
      words_;
  std::vector<detail::Expr*> order_;  // scratch of load()
};

}  // namespace xpath
