// Resolution of references not found by their exact name: resolve_bench N [FOLDER] makes FOLDER
// (default /tmp/vellum-resolve-bench) hold N empty part files and resolves N stored references
// to parts that are not there, as an assembly of N missing members does; prints the seconds.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "inventor/ReferenceResolver.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: resolve_bench N [FOLDER]\n");
    return 2;
  }
  const long n = std::atol(argv[1]);
  const std::string folder = argc > 2 ? argv[2] : "/tmp/vellum-resolve-bench";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (long i = 0; i < n; ++i) {
    const std::string path = folder + "/Part-" + std::to_string(i) + ".ipt";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
      std::perror(path.c_str());
      return 1;
    }
    ::close(fd);
  }
  const auto start = std::chrono::steady_clock::now();
  vellum::ReferenceResolver resolver(folder + "/Top.iam", "C:\\Work\\Top.iam",
                                     [](const std::string&) { return std::string(); });
  long found = 0;
  for (long i = 0; i < n; ++i) {
    vellum::StoredReference reference;
    reference.path = "C:\\Work\\Missing-" + std::to_string(i) + ".ipt";
    if (resolver.Resolve(reference).found) ++found;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%ld parts, %ld missing references: %.3f s (%ld found)\n", n, n, seconds, found);
  return found == 0 ? 0 : 1;
}
