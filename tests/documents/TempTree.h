// A temporary folder tree built from a list of relative paths, removed with the fixture.
#pragma once

#include <string>
#include <vector>

namespace vellum::testing {

class TempTree {
 public:
  // Paths ending in "/" are folders; others are files holding `contents`.
  explicit TempTree(const std::vector<std::string>& paths, const std::string& contents = "x");
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& Root() const { return root_; }
  std::string operator/(const std::string& relative) const { return root_ + "/" + relative; }

  void Add(const std::string& relative, const std::string& contents = "x") const;
  // A symbolic link at `relative` pointing at `target` (taken as written).
  void Link(const std::string& relative, const std::string& target) const;

 private:
  std::string root_;
};

}  // namespace vellum::testing
