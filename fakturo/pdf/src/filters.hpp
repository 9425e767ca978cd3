// Stream filters that replace qpdf's own decoders for /FlateDecode, /LZWDecode and
// /RunLengthDecode, and add /BrotliDecode.
//
// qpdf 11.3 decodes object streams and cross-reference streams into memory without any bound,
// so a few kilobytes of Flate data could make it allocate gigabytes. Every decoder registered
// here fails once one stream has produced more than `kStageOutputCap` bytes; the analysis' own,
// smaller limits are enforced by the caller's pipeline behind it.
//
// The registration is process-wide: qpdf keeps one table of filters for all documents.
#pragma once

#include <cstdint>

namespace fakturo::pdf {

// Output limit of one decoder stage for one stream: above every limit of the analysis (64 MiB
// per embedded file), so that those limits, not this one, decide what a caller sees.
inline constexpr std::uint64_t kStageOutputCap = (64ull << 20) + (1ull << 20);

// Decoded bytes that all decoder stages together may produce for one document (1 GiB), so that
// the object streams and files of one PDF cannot keep the decoders busy without end. The
// budget belongs to the thread; loading a document starts a new one.
inline constexpr std::uint64_t kDocumentDecodeBudget = 1ull << 30;
void reset_decode_budget();

// Registers the decoders with qpdf and silences qpdf's default logger. Thread-safe; the work
// is done once per process.
void register_stream_filters();

}  // namespace fakturo::pdf
