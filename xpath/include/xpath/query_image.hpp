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
// document was parsed into). A compiled query is one block of bytes that refers to nothing
// outside itself but its names and literal patterns by number; the image holds those blocks
// as they are, and a loaded query runs from the image's bytes, nothing rebuilt. The image keeps
// the names and patterns of all its queries in one list each: a loader interns the names once
// and compiles each pattern once, when the first query that uses it loads.
//
// A query may be stored with open spans: string literals and true()/false() calls whose text
// differs from use to use (values that a rule runner writes into its queries per document).
// Such a query is found by its text with the open spans left out (find(text, open)) and loads
// as the query compiled from exactly that text: the literals carry the values given, and every
// error span counts in the text given (its block is copied for that). The writer refuses a
// span whose text the compile reads (a literal pattern, a code list, an expression shared
// between queries by its text).
//
// Damage is found, never read past: open() checks the frame, the table and that everything it
// names lies within the bytes; load() checks the bytes of its query before the first run of
// it: that every node and record lies within them and reads as the evaluator reads it, and,
// unless the image was opened with ImageCheck::bounds, the query's checksum (an Error with code
// FOER0000 otherwise). Only an image opened with BlockCheck::by_build (the program's own, whose
// build loaded every query back) loads its queries unchecked, and its patterns get their RE2
// programs on first use.
//
// Thread safety: a QueryImage is immutable. A QueryLoader interns into its table only when it is
// constructed (never with NewNames::missing) and belongs to one thread at a time; the queries it
// loads may be evaluated on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/image_frame.hpp"
#include "base/result.hpp"
#include "xpath/error.hpp"
#include "xpath/name_table.hpp"
#include "xpath/xpath.hpp"

namespace xpath {

namespace detail {
class Regex;
struct Expr;
struct Program;
}  // namespace detail

// A byte range of a query text holding a value that may differ between uses of the query: a
// string literal, quotes included, or a call true() or false(). Spans are in text order and do
// not overlap.
struct OpenSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool operator==(const OpenSpan&) const = default;
};

// What open() and load() check beyond the bounds, which they always check: with
// ImageCheck::checksums (bytes from outside the program) the checksums of the table and every
// query, with ImageCheck::bounds (the program's own images, written and checked by its build)
// none.
using ImageCheck = base::ImageCheck;

// Who checks the blocks of an image's queries: load(), before the first run of each
// (on_load), or the build that wrote the image and loaded every query back (by_build: the
// program's own images only; a test runs first_unsound() over every image the program embeds).
enum class BlockCheck : std::uint8_t { on_load, by_build };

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
  // Checks the bytes: the frame, their version, the table (its checksum unless `check` is
  // ImageCheck::bounds) and that every text and query lies within them. The bytes are not
  // copied (unless they do not start at an 8-byte boundary) and must outlive the image, its
  // loaders and the queries loaded.
  static base::Result<QueryImage, std::string> open(std::string_view bytes,
                                                    ImageCheck check = ImageCheck::checksums,
                                                    BlockCheck blocks = BlockCheck::on_load);

  std::size_t size() const { return query_count_; }
  std::string_view text(std::size_t i) const;
  // The number of the query compiled from exactly this text, or none; with open spans, of the
  // query stored with open spans that has this text but for its open spans (each a well-formed
  // value of the same kind).
  std::optional<std::size_t> find(std::string_view text,
                                  const std::vector<OpenSpan>& open = {}) const;

  // The number of the first query whose block load() would refuse (its checksum, its
  // structure, a pattern that does not translate), or none: what a build vouches for when its
  // image is opened with BlockCheck::by_build.
  std::optional<std::size_t> first_unsound() const;

 private:
  friend class QueryLoader;
  friend class QueryImageWriter;
  struct Entry;
  struct Span;
  struct Hashed;
  struct Open;
  const Entry& entry(std::size_t i) const;
  std::string_view span(const Span& s) const;
  bool fits(const Entry& e, std::string_view text, const std::vector<OpenSpan>& open) const;
  // Whether the block of query i is sound (and matches its checksum, with `checksum`).
  bool sound_block(std::size_t i, bool checksum, std::vector<std::uint32_t>& scratch) const;

  std::shared_ptr<const std::uint64_t[]> copy_;  // the bytes, when they had to be aligned
  const char* data_ = nullptr;                   // where the table's offsets count from
  std::size_t data_size_ = 0;
  const Span* names_ = nullptr;  // uri and local of each name
  const Span* patterns_ = nullptr;
  const Entry* queries_ = nullptr;
  const Hashed* by_hash_ = nullptr;  // sorted by hash
  const Open* opens_ = nullptr;
  std::uint32_t name_count_ = 0, pattern_count_ = 0, query_count_ = 0;
  ImageCheck check_ = ImageCheck::checksums;
  BlockCheck blocks_ = BlockCheck::on_load;
};

class QueryLoader {
 public:
  // What a loader does with the names of its image that its table lacks.
  using NewNames = xpath::NewNames;
  // Takes the id of every name of the image in `names`, interning it there or not.
  QueryLoader(const QueryImage& image, std::shared_ptr<NameTable> names,
              NewNames new_names = NewNames::intern);
  ~QueryLoader();
  QueryLoader(const QueryLoader&) = delete;  // owns the prepared patterns
  QueryLoader& operator=(const QueryLoader&) = delete;

  // The query of number i (below image.size()), or FOER0000 when its bytes are damaged. The
  // same query each time.
  base::Result<Query, Error> load(std::size_t i);
  // The query of number i as compiled from `text`, whose open spans are `open`: a text that
  // find(text, open) gave i for.
  base::Result<Query, Error> load(std::size_t i, std::string_view text,
                                  const std::vector<OpenSpan>& open);

 private:
  struct State;
  // The program of query i, its block checked and its views set once; null when damaged.
  detail::Program* ready(std::size_t i);
  const QueryImage& image_;
  std::shared_ptr<State> state_;
};

}  // namespace xpath
