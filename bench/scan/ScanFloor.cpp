// The floor of a folder scan: a breadth-first walk that reads eight sectors of each part file.
#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <string>

#include "FloorIo.h"

namespace {

bool IsPart(const std::string& path) {
  if (path.size() < 3) return false;
  auto up = [](char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
  const char* t = path.data() + path.size() - 3;
  return up(t[0]) == 'I' && up(t[1]) == 'P' && up(t[2]) == 'T';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: scan_floor FOLDER\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  std::deque<std::string> queue{argv[1]};
  long parts = 0, folders = 0;
  std::int64_t sum = 0;
  while (!queue.empty()) {
    std::string folder = queue.front();
    queue.pop_front();
    if (folder.back() != '/') folder += '/';
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) continue;
    ++folders;
    while (const dirent* e = readdir(dir)) {
      bool isFolder = e->d_type == DT_DIR;
      if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
        struct stat st;
        isFolder = fstatat(dirfd(dir), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
      }
      const std::string path = folder + e->d_name;
      if (isFolder) {
        if (e->d_name[0] != '.') queue.push_back(path);
      } else if (IsPart(path)) {
        sum += vellum::bench::ReadEightSectors(path.c_str());
        ++parts;
      }
    }
    closedir(dir);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("floor: %ld folders, %ld part files, %.3f s (checksum %lld)\n", folders, parts,
              seconds, static_cast<long long>(sum));
  return 0;
}
