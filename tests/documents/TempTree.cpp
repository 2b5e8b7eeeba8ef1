// The temporary folder tree of the document tests.
#include "TempTree.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace vellum::testing {

// Builds a uniquely named folder under the system's temporary directory, fills it from the given
// paths and deletes it with the object. Add and Link place entries relative to that root and
// create missing parent folders first, so callers may list paths in any order.
TempTree::TempTree(const std::vector<std::string>& paths, const std::string& contents) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vellum-tree-XXXXXX").string();
  // mkdtemp writes the final name into the string's own buffer.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = std::filesystem::canonical(pattern).string();  // links in the temp folder itself
  for (const auto& path : paths) Add(path, contents);
}

TempTree::~TempTree() {
  std::error_code ignored;
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(root_, ignored);
}

void TempTree::Add(const std::string& relative, const std::string& contents) const {
  const std::filesystem::path path = root_ + "/" + relative;
  if (!relative.empty() && relative.back() == '/') {
    std::filesystem::create_directories(path);
    return;
  }
  std::filesystem::create_directories(path.parent_path());
  // An existing file is truncated, so adding a path again replaces its contents.
  std::ofstream(path, std::ios::binary) << contents;
}

void TempTree::Link(const std::string& relative, const std::string& target) const {
  const std::filesystem::path path = root_ + "/" + relative;
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::create_symlink(target, path);
}

}  // namespace vellum::testing
