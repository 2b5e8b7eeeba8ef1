// Writes FOLDER/parts/part-N.ipt (copies of one part with many long custom properties) and
// FOLDER/all.iam, an assembly that references every copy.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Fixtures.h"

namespace fx = vellum::test;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_property_tree FOLDER [COPIES [PROPERTIES [LENGTH]]]\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const int copies = argc > 2 ? std::atoi(argv[2]) : 300;
  const int count = argc > 3 ? std::atoi(argv[3]) : 10000;
  const int length = argc > 4 ? std::atoi(argv[4]) : 200;

  std::vector<std::pair<std::uint32_t, std::string>> names, values;
  for (int i = 0; i < count; ++i) {
    // Ids 0 and 1 are reserved in a property set, for the dictionary and the code page, so
    // property i gets id i + 2: with 10000 properties the ids run from 2 to 10001.
    const auto pid = static_cast<std::uint32_t>(i + 2);
    names.emplace_back(pid, "Property " + std::to_string(i));
    values.emplace_back(pid, fx::TextValue(std::string(static_cast<std::size_t>(length), 'v')));
  }
  // The dictionary is property 0 and goes in front. It can only be built here, once the loop has
  // gathered every name.
  values.insert(values.begin(), {0, fx::DictionaryValue(names)});
  // Built once and reused, as each copy carries the same bytes.
  const std::string custom = fx::PropertySetWith(values);

  std::filesystem::create_directories(folder / "parts");
  fx::DocumentLayout assembly;
  // The stored Windows paths mirror the layout under FOLDER: all.iam beside a parts folder.
  assembly.storedPath = "C:\\P\\all.iam";
  for (int n = 0; n < copies; ++n) {
    fx::DocumentLayout part;
    part.internalName = fx::Id16(static_cast<std::uint8_t>(n));
    part.storedPath = "C:\\P\\parts\\part-" + std::to_string(n) + ".ipt";
    std::vector<fx::StreamData> streams = fx::DocumentStreams(part);
    streams.push_back({fx::UserDefined, custom});
    std::ofstream(folder / "parts" / ("part-" + std::to_string(n) + ".ipt"), std::ios::binary)
        << fx::WriteCompoundFile(streams, fx::PartClsid);
    // The entry repeats the path and internal name written into the part, so that the reference
    // agrees with its file.
    fx::EntryLayout entry;
    entry.path = part.storedPath;
    entry.internalName = part.internalName;
    entry.refId = static_cast<std::uint32_t>(n + 1);
    assembly.entries.push_back(entry);
  }
  // Written last, as the loop above fills its entries.
  std::ofstream(folder / "all.iam", std::ios::binary)
      << fx::WriteCompoundFile(fx::DocumentStreams(assembly), fx::AssemblyClsid);
  return 0;
}
