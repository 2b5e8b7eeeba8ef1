// Writes the parts whose property sets claim far more than they hold (nearly all holes), to
// measure what reading them costs: huge_sets FOLDER.
#include <cstdio>
#include <string>

#include "SparseDocument.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: huge_sets FOLDER\n");
    return 2;
  }
  namespace t = vellum::test;
  const std::pair<const char*, std::vector<t::SparseStream> (*)()> parts[] = {
      {"dictionary-16M-names.ipt", t::DictionaryOf16MNamesPart},
      {"model-information-512MB.ipt", t::ModelInformationOf512MBPart},
      {"title-at-the-end-128MB.ipt", t::TitleAtTheEndOf128MBPart},
  };
  for (const auto& [name, streams] : parts) {
    const std::string path = std::string(argv[1]) + "/" + name;
    const std::string problem = t::WriteSparseCompoundFile(path, streams(), t::PartClsid);
    if (!problem.empty()) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), problem.c_str());
      return 1;
    }
  }
  return 0;
}
