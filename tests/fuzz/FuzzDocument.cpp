// Fuzz target: an Inventor document given as bytes, and the resolution of its stored references.
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "FuzzTargets.h"
#include "core/Error.h"
#include "inventor/InventorFile.h"
#include "inventor/ReferenceResolver.h"

namespace vellum::test {
namespace {

namespace fs = std::filesystem;

// A small tree made once per process: the document four levels down, so that the three levels
// a walk may climb stay inside it; case variants and a link to its own folder at the bottom.
const std::string& Tree() {
  // Never destroyed: the exit handler that removes the tree runs after static destructors.
  static const std::string& root = *new std::string([] {
    std::string pattern = (fs::temp_directory_path() / "vellum-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    const fs::path d = fs::path(pattern) / "a/b/c/d";
    fs::create_directories(d / "e");
    fs::create_directories(d / "E");
    for (const fs::path& file : {d / "doc.iam", d / "e/x.ipt", d / "E/x.ipt", d / "e/y.ipt"}) {
      std::FILE* f = std::fopen(file.c_str(), "w");
      if (f) std::fclose(f);
    }
    std::error_code ignored;
    fs::create_directory_symlink(".", d / "self", ignored);
    std::atexit([] { fs::remove_all(Tree()); });
    return pattern;
  }());
  return root;
}

}  // namespace

int FuzzDocument(const std::uint8_t* data, std::size_t size) {
  InventorFacts facts;
  try {
    facts =
        ReadInventorBytes(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.ipt");
  } catch (const Error&) {
    // A clear error is the expected answer to a damaged file.
    return 0;
  }
  // Whatever the stored paths say, a walk ends inside the tree, at most three levels above the
  // document's folder.
  const std::string top = Tree() + "/a";
  ReferenceResolver resolver(Tree() + "/a/b/c/d/doc.iam", facts.storedPath,
                             [](const std::string&) -> std::string { throw Error(1, "unread"); });
  for (std::size_t i = 0; i < facts.references.size() && i < 16; ++i) {
    const ResolvedReference resolved = resolver.Resolve(facts.references[i]);
    if (resolved.found && resolved.path.compare(0, top.size() + 1, top + "/") != 0) std::abort();
  }
  return 0;
}

}  // namespace vellum::test
