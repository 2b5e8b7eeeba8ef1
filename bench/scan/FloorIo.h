// The least I/O a reader of a part file needs: open, check, eight 512-byte sector reads, close.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace vellum::bench {

// Reads the header sector and seven sectors spread over the file, as a lazy compound-file reader
// following a FAT and directory chain would. Returns a checksum of the bytes, or -1 on failure.
inline std::int64_t ReadEightSectors(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  unsigned char buffer[512];
  std::int64_t sum = 0;
  const off_t sectors = st.st_size / 512;
  for (int i = 0; i < 8; ++i) {
    const off_t sector = sectors > 1 ? (i * (sectors - 1)) / 7 : 0;
    const ssize_t n = pread(fd, buffer, sizeof buffer, sector * 512);
    if (n > 0) sum += buffer[0] + buffer[n - 1];
  }
  close(fd);
  return sum;
}

}  // namespace vellum::bench
