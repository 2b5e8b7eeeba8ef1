// A temporary folder tree built from a list of relative paths, removed with everything in it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vellum::test {

// The whole content of a file (empty when it cannot be read), and a file made of bytes.
std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& bytes);

class TempTree {
 public:
  // Paths ending in "/" are folders; others are files holding `contents` (folders on the way
  // are made too).
  explicit TempTree(const std::vector<std::string>& paths = {}, const std::string& contents = "x");
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& Root() const { return root_; }  // canonical, no trailing "/"
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  std::string operator/(const std::string& relative) const { return Path(relative); }

  void Add(const std::string& relative, const std::string& contents = "x") const;
  // A symbolic link at `relative` pointing at `target` (taken as written).
  void Link(const std::string& relative, const std::string& target) const;
  void Fifo(const std::string& relative) const;
  // levels folders named folderName one in the other, and in the deepest a file: its full path,
  // which may be longer than the system takes in one call.
  std::string AddDeep(const std::string& folderName, std::size_t levels,
                      const std::string& fileName, const std::string& contents = "x") const;
  std::string Read(const std::string& relative) const;  // empty when missing
  // The names in the root folder, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::string root_;
};

}  // namespace vellum::test
