// Counting a piece in a long text.
//
//   base::count_pieces("<a xmlns='u'><b xmlns='v'/></a>", "xmlns") == 2
//
// Pure; safe on any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace base {

// How often the piece occurs in the text, counted from the start without overlaps (a match
// begins only past the end of the one before). An empty piece occurs nowhere: 0.
std::uint64_t count_pieces(std::string_view text, std::string_view piece);

}  // namespace base
