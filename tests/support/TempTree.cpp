// The temporary folder tree of the tests.
#include "TempTree.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vellum::test {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

TempTree::TempTree(const std::vector<std::string>& paths, const std::string& contents) {
  std::string pattern = (fs::temp_directory_path() / "vellum-tree-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = fs::canonical(pattern).string();  // links in the temp folder itself
  for (const auto& path : paths) Add(path, contents);
}

TempTree::~TempTree() {
  // Give back permissions a test took away, so everything can be removed.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  chmod(root_.c_str(), 0700);
  fs::remove_all(root_, ec);
}

void TempTree::Add(const std::string& relative, const std::string& contents) const {
  const fs::path path = Path(relative);
  if (!relative.empty() && relative.back() == '/') {
    fs::create_directories(path);
    return;
  }
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void TempTree::Link(const std::string& relative, const std::string& target) const {
  const fs::path path = Path(relative);
  fs::create_directories(path.parent_path());
  fs::create_symlink(target, path);
}

void TempTree::Fifo(const std::string& relative) const {
  const fs::path path = Path(relative);
  fs::create_directories(path.parent_path());
  if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
}

std::string TempTree::Read(const std::string& relative) const { return ReadAll(Path(relative)); }

std::vector<std::string> TempTree::Entries() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root_)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vellum::test
