// Cuts seed inputs for the fuzz targets out of real documents: the whole file, its UFRxDoc
// stream and its property set streams. Usage: fuzz_make_seeds OUTDIR DOCUMENT...
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "core/Error.h"
#include "inventor/CompoundFile.h"

namespace fs = std::filesystem;

namespace {

// Makes the folder on first use and overwrites a file of the same name, so a second run over the
// same documents gives the same files.
void Put(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: fuzz_make_seeds OUTDIR DOCUMENT...\n";
    return 2;
  }
  const fs::path out = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string tag = std::to_string(i - 1);
    try {
      std::ifstream in(argv[i], std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Written before the document is parsed, so one that the reader refuses still leaves a seed.
      // It keeps at most 131072 bytes (128 KiB); the streams below are cut from the whole file.
      Put(out / "document", tag, bytes.substr(0, 131072));
      auto file = vellum::CompoundFile::FromBytes(bytes, argv[i]);
      for (std::uint32_t id : file.Children(vellum::CompoundFile::RootId)) {
        const auto& entry = file.Entry(id);
        if (!entry.IsStream() || entry.size > (1u << 20)) continue;
        if (entry.Name() == u"UFRxDoc") {
          Put(out / "documentstream", tag, file.ReadStream(id));
        } else if (!entry.Name().empty() && entry.Name()[0] == u'\x05') {
          // A document can hold several such streams, so the entry's id joins the tag: "2-7" is
          // entry 7 of the second document.
          Put(out / "propertyset", tag + "-" + std::to_string(id), file.ReadStream(id));
        }
      }
    } catch (const vellum::Error& e) {
      std::cerr << e.Description() << "\n";
    }
  }
  return 0;
}
