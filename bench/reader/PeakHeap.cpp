// Reads one Inventor file and prints the largest heap use while reading it.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/Error.h"
#include "inventor/InventorFile.h"

namespace {

std::size_t liveBytes = 0;
std::size_t peakBytes = 0;

// Puts 16 bytes in front of the caller's block and keeps the size there, so that Release can take
// off the same amount. A request for 100 bytes takes 116 from malloc but counts as 100.
void* Allocate(std::size_t n) {
  void* p = std::malloc(n + 16);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  liveBytes += n;
  if (liveBytes > peakBytes) peakBytes = liveBytes;
  return static_cast<char*>(p) + 16;
}

void Release(void* p) {
  // Deleting null is allowed and has no header to read.
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - 16;
  liveBytes -= *reinterpret_cast<std::size_t*>(block);
  std::free(block);
}

}  // namespace

// Replacing the global operators counts what goes through new; direct malloc calls stay out of the
// figures.
void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: reader_peak FILE\n");
    return 2;
  }
  const std::size_t before = liveBytes;
  // Start-up allocations drop out: from 70000 live bytes, a peak of 90000 prints as 20000.
  peakBytes = before;
  int status = 0;
  try {
    const vellum::InventorFacts facts = vellum::ReadInventorFile(argv[1]);
    std::printf("references %zu\n", facts.references.size());
  } catch (const vellum::Error& e) {
    std::printf("error: %s\n", e.what());
    status = 1;
  }
  std::printf("peak heap while reading: %zu bytes\n", peakBytes - before);
  return status;
}
