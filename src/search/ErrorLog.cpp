// Appending to the scan's error log.
#include "search/ErrorLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/Error.h"
#include "core/Text.h"

namespace vellum {

std::string ErrorLogLine(std::string_view path) {
  std::string line = "File has created Error: ";
  line += path;
  return line;
}

void AppendErrorLogLine(const std::string& logPath, std::string_view line) {
  const std::string what = "Cannot write the error log \"" + LocaleToUtf8(logPath) + "\"";
  // O_NONBLOCK: a FIFO in the log's place must not hold the scan until a reader comes.
  const int fd = open(logPath.c_str(),
                      O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) throw ErrorFromErrno(errno, what);
  fcntl(fd, F_SETFL, O_APPEND);
  std::string bytes(line);
  bytes += "\r\n";
  // The line and its CR LF go out in one buffer; a short write goes on where it stopped.
  std::size_t done = 0;
  int failure = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    if (n == 0) {
      failure = ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0 && failure == 0 && errno != EINTR) failure = errno;
  if (failure != 0) throw ErrorFromErrno(failure, what);
}

}  // namespace vellum
