// Times the Inventor reader over a list of files against a floor of plain sector reads.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "core/Error.h"
#include "inventor/InventorFacts.h"

namespace {

// Live and peak bytes of the heap, for the peak mode.
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void* Allocate(std::size_t n) {
  void* p = std::malloc(n + 16);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  const std::size_t live = liveBytes += n;
  std::size_t peak = peakBytes.load();
  while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(p) + 16;
}

void Release(void* p) {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - 16;
  liveBytes -= *reinterpret_cast<std::size_t*>(block);
  std::free(block);
}

std::vector<std::string> ReadList(const char* listFile) {
  std::vector<std::string> paths;
  std::ifstream in(listFile);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) paths.push_back(line);
  }
  return paths;
}

// What any reader must pay at least: open, eight sector reads, close.
int Floor(const std::vector<std::string>& paths) {
  int failures = 0;
  char sector[512];
  for (const std::string& path : paths) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      ++failures;
      continue;
    }
    for (int i = 0; i < 8; ++i) {
      if (::pread(fd, sector, sizeof sector, 512 * i) < 0) ++failures;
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

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: reader_bench read|floor LIST  |  reader_bench peak FILE\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "peak") {
    const std::size_t before = liveBytes.load();
    peakBytes = before;
    try {
      const vellum::InventorFacts facts = vellum::ReadInventorFile(argv[2]);
      std::printf("references %zu\n", facts.references.size());
    } catch (const vellum::Error& e) {
      std::printf("error: %s\n", e.what());
    }
    std::printf("peak heap while reading: %zu bytes\n", peakBytes.load() - before);
    return 0;
  }
  const std::vector<std::string> paths = ReadList(argv[2]);
  const auto start = std::chrono::steady_clock::now();
  const int failures = mode == "floor" ? Floor(paths) : mode == "read" ? Read(paths) : -1;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (failures < 0) {
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
  }
  std::printf("%s %zu files %.6f s %.2f us/file failures %d\n", mode.c_str(), paths.size(),
              seconds, 1e6 * seconds / static_cast<double>(paths.size()), failures);
  return failures == 0 ? 0 : 1;
}
