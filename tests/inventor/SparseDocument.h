// Documents written straight to a file, their streams mostly holes: claims of hundreds of
// megabytes that cost the disk next to nothing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Fixtures.h"

namespace vellum::test {

// A stream and the only bytes of it written; the rest reads as zeros.
struct SparseStream {
  std::string path;    // "Storage/Stream", UTF-8 names
  std::uint64_t size;  // at least 4096: every stream lies in whole sectors
  std::vector<std::pair<std::uint64_t, std::string>> pieces;  // offset in the stream, bytes
};

// Writes a version 4 compound file (4096-byte sectors, no mini stream) with the streams laid out
// one after another; returns why it could not be written, or nothing.
std::string WriteSparseCompoundFile(const std::string& path,
                                    const std::vector<SparseStream>& streams,
                                    const Clsid& rootClsid);

// The streams of a plain part (document stream, database, model information with compacted
// true), each padded to a whole sector, without the model information when asked.
std::vector<SparseStream> SparsePartStreams(bool withModelInformation = true);

// A property set stream of size bytes whose set fills it: code page (PID 1) first, then the
// given values, each at the offset in the stream given (from 48 + 8 + 8 * (1 + values)).
SparseStream SparsePropertySet(
    const std::string& path, std::uint64_t size, std::uint16_t codePage,
    const std::vector<std::pair<std::uint32_t, std::pair<std::uint64_t, std::string>>>& values);

// Parts with a set that claims far more than it holds (files of 128 to 512 MB, nearly all holes):
// a custom set whose dictionary claims 16 M names, the first "Size" (its value "Big"); a model
// information set of 512 MB, compacted true at its end; a summary set of 128 MB, its Title
// "At the end" at the end.
std::vector<SparseStream> DictionaryOf16MNamesPart();
std::vector<SparseStream> ModelInformationOf512MBPart();
std::vector<SparseStream> TitleAtTheEndOf128MBPart();

}  // namespace vellum::test
