// The temporary folder tree of the tests.
#include "TempTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vellum::test {

namespace fs = std::filesystem;

// Builds real files, folders, links and pipes in a fresh folder below the system's temp directory,
// and deletes them when the tree object dies. The constructor sets root_ before it adds the first
// paths, because relative paths are joined to it. Setup steps that fail throw, while removal
// ignores errors. Very deep trees are made and removed through folder descriptors, one name at a
// time.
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
  // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = fs::canonical(pattern).string();  // links in the temp folder itself
  for (const auto& path : paths) Add(path, contents);
}

namespace {

// Removes name below the folder parent, whatever its depth: every call works relative to a
// descriptor, so no path grows with the tree. Folders get their permissions back first.
void RemoveBelow(int parent, const char* name) {
  struct stat st;
  // A link is examined as itself, so a link to a folder takes the plain unlink at the end and its
  // target stays untouched.
  if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    fchmodat(parent, name, 0700, 0);
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      if (DIR* dir = fdopendir(fd)) {
        // Names are copied before anything is deleted: the next readdir may overwrite d_name, and
        // removals during the scan could disturb it.
        std::vector<std::string> names;
        while (const dirent* e = readdir(dir)) {
          if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            names.emplace_back(e->d_name);
          }
        }
        for (const std::string& entry : names) RemoveBelow(dirfd(dir), entry.c_str());
        // A successful fdopendir took over fd, so closedir closes it; a separate close is needed
        // only when fdopendir fails.
        closedir(dir);
      } else {
        close(fd);
      }
    }
    // Removes only an empty folder, hence the children first.
    unlinkat(parent, name, AT_REMOVEDIR);
    return;
  }
  unlinkat(parent, name, 0);
}

}  // namespace

TempTree::~TempTree() { RemoveBelow(AT_FDCWD, root_.c_str()); }

std::string TempTree::AddDeep(const std::string& folderName, std::size_t levels,
                              const std::string& fileName, const std::string& contents) const {
  int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string path = root_;
  for (std::size_t i = 0; i < levels && fd >= 0; ++i) {
    // The result is ignored because a folder left by an earlier call will do; the openat below
    // decides whether the level is usable.
    mkdirat(fd, folderName.c_str(), 0755);
    const int next = openat(fd, folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Closing the parent at each step keeps at most two descriptors open here, however many levels
    // there are.
    close(fd);
    fd = next;
    path += "/" + folderName;
  }
  if (fd < 0) throw std::runtime_error("cannot make the deep folders below " + root_);
  const int file = openat(fd, fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  close(fd);
  // A short write counts as a failure too.
  if (file < 0 ||
      write(file, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size())) {
    if (file >= 0) close(file);
    throw std::runtime_error("cannot write the deep file below " + root_);
  }
  close(file);
  return path + "/" + fileName;
}

void TempTree::Add(const std::string& relative, const std::string& contents) const {
  const fs::path path = Path(relative);
  // "a/b/" makes two folders, while "a/b" makes folder a and file b.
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
  // The target need not exist, and a relative one resolves from the link's own folder.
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
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vellum::test
