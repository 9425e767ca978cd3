// A check of the object streams of a freshly loaded document, before any object is resolved.
//
// qpdf parses every member of an object stream at the offset the stream's header gives, each
// one from there to the end of its object. Members whose offsets overlap, or that point into
// long runs of white space, make that quadratic: a 12 KB file kept qpdf busy for seconds, a
// slightly larger one for hours. Each object stream is therefore scanned once here, the way
// qpdf's parser would read its members; when that would read more than twice the stream's data,
// the stream counts as damaged and all its members become null. So does an object stream
// longer than the decoders' stage limit (65 MiB).
#pragma once

#define POINTERHOLDER_TRANSITION 4
#include <cstdint>
#include <map>
#include <qpdf/QPDF.hh>
#include <string_view>
#include <vector>

namespace fakturo::pdf {

// Bytes qpdf's parser would read for the members at `offsets` of object stream `data`, stopping
// as soon as the count passes `budget`.
std::uint64_t member_parse_cost(std::string_view data, const std::vector<std::uint64_t>& offsets,
                                std::uint64_t budget);

// Replaces the members of every object stream whose members cost more than twice its data
// (plus 1 MiB), or whose data is longer than the decoders' stage limit, by null objects; the
// members are those `table` (qpdf's cross-reference table) places in each stream. Returns the
// number of object streams so treated.
int null_overlapping_object_streams(QPDF& qpdf, const std::map<QPDFObjGen, QPDFXRefEntry>& table);

}  // namespace fakturo::pdf
