// Row pictures: each document's thumbnail read, decoded, scaled and encoded, rows in parallel.
#include "listing/RowPictures.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "core/Error.h"
#include "core/Text.h"
#include "inventor/HealthStatus.h"
#include "inventor/Thumbnail.h"
#include "pictures/Picture.h"
#include "records/Files.h"

namespace vellum {

std::vector<std::string> ReadRowPictures(
    const Files& files, std::size_t first, std::size_t count, std::uint32_t size,
    std::size_t threads,
    const std::function<void(const std::string& path, const std::string& problem)>& onProblem) {
  if (first < 1 || first > files.Count()) return {};
  count = std::min(count, files.Count() - first + 1);
  threads = std::min<std::size_t>(threads, std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::string> pictures(count);
  std::vector<std::optional<std::string>> problems(count);
  const std::string deleted = HealthStatusName(HealthCode::Deleted);
  ParallelFor(count, threads, [&](std::size_t i) {
    const File& record = *files.Item(first + i);
    // A missing reference has no document to read.
    if (record.HealthStatus() == deleted) return;
    const std::string path = record.Path() + record.Name();
    try {
      const ThumbnailReading reading = ReadThumbnailFile(Utf8ToLocale(path));
      problems[i] = reading.problem;
      if (reading.picture) pictures[i] = ThumbnailPng(*reading.picture, size, path);
    } catch (const Error& e) {
      // The listing names a document it cannot read already; a damaged picture is news.
      if (e.Description().starts_with("Damaged picture")) problems[i] = e.Description();
    } catch (const std::exception&) {
      // Out of memory for one picture: that row goes without one.
    }
  });
  if (onProblem) {
    for (std::size_t i = 0; i < count; ++i) {
      if (problems[i])
        onProblem(files.Item(i + 1)->Path() + files.Item(i + 1)->Name(), *problems[i]);
    }
  }
  return pictures;
}

}  // namespace vellum
