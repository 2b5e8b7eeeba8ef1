// Times the Inventor reader over a list of files against a floor of plain sector reads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/Error.h"
#include "inventor/CompoundFile.h"
#include "inventor/DocumentProperties.h"
#include "inventor/InventorFile.h"
#include "../PathList.h"

namespace {

// What any reader must pay at least: open, eight sector reads, close. Spread: the eight reads
// lie evenly over the file, as the sectors of a compound file do, and the size comes from fstat,
// which any careful reader needs anyway.
int Floor(const std::vector<std::string>& paths, bool spread) {
  int failures = 0;
  char sector[512];
  for (const std::string& path : paths) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      ++failures;
      continue;
    }
    off_t sectors = 8;
    if (spread) {
      struct stat st {};
      if (::fstat(fd, &st) != 0) ++failures;
      sectors = st.st_size / 512;
    }
    for (int i = 0; i < 8; ++i) {
      if (::pread(fd, sector, sizeof sector, 512 * (sectors * i / 8)) < 0) ++failures;
    }
    ::close(fd);
  }
  return failures;
}

int Read(const std::vector<std::string>& paths) {
  int failures = 0;
  for (const std::string& path : paths) {
    try {
      vellum::ReadInventorFile(path);
    } catch (const vellum::Error& e) {
      std::fprintf(stderr, "%s\n", e.what());
      ++failures;
    }
  }
  return failures;
}

// The facts and then the document properties of each file, from one open compound file: what a
// listing with property columns from those streams pays.
int ReadWithProperties(const std::vector<std::string>& paths, vellum::PropertyStreams streams) {
  int failures = 0;
  for (const std::string& path : paths) {
    try {
      vellum::CompoundFile file = vellum::CompoundFile::OpenFile(path);
      vellum::ReadInventorDocument(file);
      if (vellum::ReadDocumentProperties(file, path, streams).problem) ++failures;
    } catch (const vellum::Error& e) {
      std::fprintf(stderr, "%s\n", e.what());
      ++failures;
    }
  }
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: reader_bench read|props|props-design|floor|floor-spread LIST\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::vector<std::string> paths = ReadList(argv[2]);
  const auto start = std::chrono::steady_clock::now();
  const int failures =
      mode == "floor"          ? Floor(paths, false)
      : mode == "floor-spread" ? Floor(paths, true)
      : mode == "read"         ? Read(paths)
      : mode == "props"        ? ReadWithProperties(paths, vellum::AllPropertyStreams)
      : mode == "props-design"
          ? ReadWithProperties(paths, 1u << static_cast<int>(vellum::PropertyStream::Design))
          : -1;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (failures < 0) {
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
  }
  std::printf("%s %zu files %.6f s %.2f us/file failures %d\n", mode.c_str(), paths.size(), seconds,
              1e6 * seconds / static_cast<double>(paths.size()), failures);
  return failures == 0 ? 0 : 1;
}
