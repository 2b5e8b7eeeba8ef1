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

// Each record's document picture as a PNG scaled to fit size x size, in row order; empty where
// the document is missing or stores no picture. Read on up to threads threads. A damaged picture
// is empty too and passed to onProblem (path, why) once, in row order, on the calling thread.
std::vector<std::string> ReadRowPictures(
    const Files& files, std::uint32_t size, std::size_t threads = DefaultReadThreads(),
    const std::function<void(const std::string& path, const std::string& problem)>& onProblem = {});

}  // namespace vellum
