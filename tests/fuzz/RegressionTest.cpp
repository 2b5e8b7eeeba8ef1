// Replays every input the fuzzers ever tripped over (and the seeds) through the ordinary suite.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "FuzzTargets.h"

namespace vellum::test {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::function<int(const std::uint8_t*, std::size_t)>>& Targets() {
  static const std::map<std::string, std::function<int(const std::uint8_t*, std::size_t)>> targets =
      {
          {"document", FuzzDocument},
          {"documentstream", FuzzDocumentStream},
          {"occurrencelist", FuzzOccurrenceList},
          {"propertyset", FuzzPropertySet},
          {"thumbnail", FuzzThumbnail},
          {"listingreport", FuzzListingReport},
      };
  return targets;
}

TEST(FuzzRegressions, EveryKeptInputRunsCleanly) {
  const fs::path root = VELLUM_FUZZ_KEPT_DIR;
  int inputs = 0;
  for (const auto& [name, target] : Targets()) {
    for (const char* kind : {"regressions", "seeds"}) {
      // Every target keeps both folders, so a missing one means the inputs went astray.
      const fs::path dir = root / kind / name;
      ASSERT_TRUE(fs::is_directory(dir)) << dir << " is missing";
      for (const auto& entry : fs::directory_iterator(dir)) {
        // .keep holds an empty folder in git; it is no input.
        if (!entry.is_regular_file() || entry.path().filename().string().starts_with(".")) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
        ++inputs;
      }
    }
  }
  RecordProperty("inputs", inputs);
}

}  // namespace
}  // namespace vellum::test
