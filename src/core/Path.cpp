// The two path functions.
#include "core/Path.h"

namespace vellum {

// Both functions cut at the last separator: "a/b.ipt" gives the name "b.ipt" and the folder "a/",
// while "a/" gives an empty text from both.
std::string FileNameOf(std::string_view path, char separator) {
  const auto last = path.rfind(separator);
  if (last == std::string_view::npos) return std::string(path);
  return std::string(path.substr(last + 1));
}

std::string FolderOf(std::string_view path, char separator) {
  const auto last = path.rfind(separator);
  if (last == std::string_view::npos || last + 1 >= path.size()) return {};
  return std::string(path.substr(0, last + 1));
}

}  // namespace vellum
