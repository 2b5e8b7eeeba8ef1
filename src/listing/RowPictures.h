// The pictures of a listing's documents, for the reports that show them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/ThreadPool.h"

namespace vellum {

class Files;

using PictureProblem = std::function<void(const std::string& path, const std::string& problem)>;

// The document pictures of count records from the 1-based row first on (fewer at the end), each
// a PNG scaled to fit size x size, in row order; empty where the document is missing or stores
// no picture. Read on up to threads threads, at most three for every four processors: decoding
// computes more than it waits, and each thread holds a picture of up to 16 MB. A damaged picture is empty
// too and passed to onProblem (path, why) once, in row order, on the calling thread.
std::vector<std::string> ReadRowPictures(const Files& files, std::size_t first, std::size_t count,
                                         std::uint32_t size,
                                         std::size_t threads = DefaultReadThreads(),
                                         const PictureProblem& onProblem = {});

// The same pictures block by block for a writer that asks for its rows in order: while the
// writer writes one block, the next `ahead` rows are read, so the threads never wait for it and
// at most the block and those rows are held. A block asked for out of that order (another
// page, or other records) starts afresh. Blocks asked for at once from several threads are
// served one after the other.
using RowPictureBlocks =
    std::function<std::vector<std::string>(const Files&, std::size_t first, std::size_t count)>;
RowPictureBlocks ReadRowPicturesAhead(std::uint32_t size, std::size_t threads,
                                      PictureProblem onProblem, std::size_t ahead = 256);

// The same, begun while the listing is still gathered: `gathered` is told the records so far
// each time one is added (on the thread adding them, before the writer asks for any block) and
// hands the first rows (up to four times `ahead`) to the threads then, so that their pictures
// are made beside the reading of the rest.
struct EarlyRowPictures {
  std::function<void(const Files&)> gathered;
  RowPictureBlocks blocks;
};
EarlyRowPictures ReadRowPicturesEarly(std::uint32_t size, std::size_t threads,
                                      PictureProblem onProblem, std::size_t ahead = 256);

}  // namespace vellum
