// The fuzz targets: each takes one input and must return without crashing, hanging or leaking.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::test {

// A whole document given as bytes: the compound-file reader plus the fact extraction.
int FuzzDocument(const std::uint8_t* data, std::size_t size);

// A UFRxDoc stream: its header and the references-table scan.
int FuzzDocumentStream(const std::uint8_t* data, std::size_t size);

// The bytes after a references table: the occurrence list's search and counts.
int FuzzOccurrenceList(const std::uint8_t* data, std::size_t size);

// A property set stream and every lookup the reader makes of it.
int FuzzPropertySet(const std::uint8_t* data, std::size_t size);

// A thumbnail value: its header, the PNG or metafile checks, the decoding and a scaling.
int FuzzThumbnail(const std::uint8_t* data, std::size_t size);

// A listing report read back, and the changes between listings.
int FuzzListingReport(const std::uint8_t* data, std::size_t size);

}  // namespace vellum::test
