// Times open with and without the Quantity column, and a parts-only bill of materials against
// opening every assembly it reads, in one process so that only the listings are measured.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "listing/Bom.h"
#include "listing/Listing.h"
#include "records/Files.h"
#include "../PathList.h"

namespace {

using namespace vellum;

// Every open of the list, `rounds` times; the rows listed.
std::size_t Open(const std::vector<std::string>& paths, bool quantities, int rounds) {
  ListingOptions options;
  options.server = CreateReader();
  options.readThreads = 1;
  options.quantities = quantities;
  std::size_t rows = 0;
  for (int r = 0; r < rounds; ++r) {
    for (const std::string& path : paths) {
      rows += RunGathering(ListingMode::Open, path, options).files->Count();
    }
  }
  return rows;
}

std::size_t PartsOnly(const std::string& path, int rounds) {
  BomOptions options;
  options.view = BomView::PartsOnly;
  options.readThreads = 1;
  std::size_t rows = 0;
  for (int r = 0; r < rounds; ++r) {
    rows += GatherBom(path, options).files->Count();
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: bom_bench open|open-quantities LIST ROUNDS\n"
                 "       bom_bench parts-only ASSEMBLY ROUNDS\n");
    return 2;
  }
  const std::string mode = argv[1];
  const int rounds = std::atoi(argv[3]);
  const auto start = std::chrono::steady_clock::now();
  std::size_t rows = 0;
  if (mode == "parts-only") {
    rows = PartsOnly(argv[2], rounds);
  } else {
    rows = Open(ReadList(argv[2]), mode == "open-quantities", rounds);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s %.6f s %zu rows\n", mode.c_str(), seconds, rows);
  return 0;
}
