/*
 * Checks base::count_pieces, which counts matches without overlap, against a slow reference built
 * on string_view::find. Named cases fix the expected counts, and those with a non-empty piece also
 * go through the reference, so table and reference check each other. The sweep at the end has no
 * fixed counts: it moves a piece through texts of 0 to 160 bytes and asks that both counters
 * agree.
 */
#include "base/text_search.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The plain search: each match found past the end of the one before.
std::uint64_t counted_by_find(std::string_view text, std::string_view piece) {
  std::uint64_t n = 0;
  // Stepping by the piece's length keeps matches apart: "aa" in "aaaaa" is found at 0 and 2, and
  // the search from 4 finds none. An empty piece would make the step zero and the loop endless, so
  // callers must not pass one.
  for (std::size_t at = text.find(piece); at != std::string_view::npos;
       at = text.find(piece, at + piece.size())) {
    ++n;
  }
  return n;
}

struct PieceCase {
  const char* name;
  std::string text;
  std::string piece;
  std::uint64_t count;
};

const PieceCase kPieceCases[] = {
    {"empty_text", "", "xmlns", 0},
    {"empty_piece", "abc", "", 0},
    {"piece_longer_than_text", "xmln", "xmlns", 0},
    {"text_is_the_piece", "xmlns", "xmlns", 1},
    {"one_byte_piece", "a<b<c<", "<", 3},
    {"declarations_in_tags", "<a xmlns='u'><b xmlns:p='v'/></a>", "xmlns", 2},
    {"first_and_last_byte_without_the_middle", "xabcs xmlns xmlas", "xmlns", 1},
    {"overlapping_matches_count_once", "aaaaa", "aa", 2},
    {"overlap_in_a_long_text", std::string(40, 'a'), "aaa", 13},
    {"cdata_sections", "<a><![CDATA[x]]><![CDATA[<![CDATA[]]></a>", "<![CDATA[", 3},
    {"match_at_the_very_end", std::string(33, '-') + "xmlns", "xmlns", 1},
    {"match_across_the_first_block", std::string(13, '-') + "xmlns" + std::string(20, '-'), "xmlns",
     1},
    {"bytes_beyond_ascii", "\xC3\xA4xmlns\xC3\xA4xmlns", "xmlns", 2},
};

class CountPieces : public ::testing::TestWithParam<PieceCase> {};

TEST_P(CountPieces, CountsWithoutOverlaps) {
  const PieceCase& c = GetParam();
  EXPECT_EQ(base::count_pieces(c.text, c.piece), c.count) << c.name;
  if (!c.piece.empty()) {
    EXPECT_EQ(base::count_pieces(c.text, c.piece), counted_by_find(c.text, c.piece)) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CountPieces, ::testing::ValuesIn(kPieceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Matches and near matches at every offset of the 64- and 16-byte steps and the text's end,
// in a text that holds the piece's first byte often, as Base64 does.
TEST(CountPieces, EveryOffsetOfTheSteps) {
  const std::string_view pieces[] = {"xmlns", "<![CDATA[", "ab", "x"};
  for (std::string_view piece : pieces) {
    for (std::size_t size = 0; size <= 160; ++size) {
      for (std::size_t at = 0; at + piece.size() <= size; ++at) {
        std::string text(size, 'x');
        // The filler reads "xqxxqxx...", so the piece "x" also matches outside the place under
        // test; hence the comparison with the reference and not with 1.
        for (std::size_t i = 1; i < size; i += 3) text[i] = 'q';
        text.replace(at, piece.size(), piece);
        EXPECT_EQ(base::count_pieces(text, piece), counted_by_find(text, piece))
            << piece << " at " << at << " of " << size;
        // Only the piece's last byte wrong: no match there.
        std::string near = text;
        // Flipping this bit changes each of the four last bytes used here: 's' to 'S', '[' to '{',
        // 'b' to 'B', 'x' to 'X'.
        near[at + piece.size() - 1] ^= 0x20;
        EXPECT_EQ(base::count_pieces(near, piece), counted_by_find(near, piece))
            << piece << " spoilt at " << at << " of " << size;
      }
    }
  }
}

}  // namespace
