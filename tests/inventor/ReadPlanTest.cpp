// The reads a document costs when each read is a round trip: the spans a share is read in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "Fixtures.h"
#include "core/LittleEndian.h"
#include "inventor/CompoundFile.h"
#include "inventor/InventorFile.h"

namespace vellum {
namespace {

constexpr std::uint64_t FirstSpan = 256 * 1024;
constexpr std::uint64_t Block = 64 * 1024;

// A version 3 file (512-byte sectors) as libgsf wrote it: its FAT, rewritable in place.
class Layout {
 public:
  explicit Layout(std::string& bytes) : b_(bytes) {}
  std::uint32_t Next(std::uint32_t sector) const { return LoadU32(FatSlot(sector)); }
  void SetNext(std::uint32_t sector, std::uint32_t next) { std::memcpy(FatSlot(sector), &next, 4); }
  std::vector<std::uint32_t> Chain(std::uint32_t start) const {
    std::vector<std::uint32_t> chain;
    for (std::uint32_t s = start; s <= CompoundFile::MAXREGSECT; s = Next(s)) chain.push_back(s);
    return chain;
  }
  char* Sector(std::uint32_t s) const { return b_.data() + (std::size_t{s} + 1) * 512; }
  // The metadata a reader walks: FAT, directory and mini FAT sectors.
  std::vector<std::uint32_t> Metadata() const {
    std::vector<std::uint32_t> sectors = Chain(LoadU32(b_.data() + 48));
    for (std::uint32_t s : Chain(LoadU32(b_.data() + 60))) sectors.push_back(s);
    for (std::uint32_t i = 0; i < LoadU32(b_.data() + 44); ++i) {
      sectors.push_back(LoadU32(b_.data() + 76 + 4 * i));
    }
    return sectors;
  }
  // The first sector of the root's mini stream, and of a stream by its entry id.
  std::uint32_t Start(std::uint32_t id) const {
    CompoundFile file = CompoundFile::FromBytes(b_, "layout");
    return file.Entry(id).start;
  }
  // Swaps the last n sectors of two chains, bytes and links, so each ends far from its start.
  void SwapTails(std::uint32_t startA, std::uint32_t startB, std::size_t n) {
    std::vector<std::uint32_t> a = Chain(startA), b = Chain(startB);
    ASSERT_GT(a.size(), n);
    ASSERT_GT(b.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      std::swap_ranges(Sector(a[a.size() - n + i]), Sector(a[a.size() - n + i]) + 512,
                       Sector(b[b.size() - n + i]));
      std::swap(a[a.size() - n + i], b[b.size() - n + i]);
    }
    for (const auto* chain : {&a, &b}) {
      for (std::size_t i = 0; i + 1 < chain->size(); ++i) SetNext((*chain)[i], (*chain)[i + 1]);
      SetNext(chain->back(), CompoundFile::ENDOFCHAIN);
    }
  }

 private:
  char* FatSlot(std::uint32_t sector) const {
    const std::uint32_t fatSector = LoadU32(b_.data() + 76 + 4 * (sector / 128));
    return Sector(fatSector) + 4 * (sector % 128);
  }
  std::string& b_;
};

class ReadPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vellum-plan-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The facts read in spans and read directly must agree; returns the reads made in spans.
  std::size_t SpanReads(const std::string& bytes, std::size_t* directReads = nullptr) {
    const std::string path = (dir_ / "part.ipt").string();
    std::ofstream(path, std::ios::binary) << bytes;
    InventorFacts facts[2];
    std::size_t reads[2];
    for (const bool spans : {true, false}) {
      auto source = std::make_unique<FileByteSource>(
          path, spans ? FileByteSource::Spans::Always : FileByteSource::Spans::Never);
      const FileByteSource* counted = source.get();
      CompoundFile file(std::move(source), path);
      facts[spans] = ReadInventorDocument(file);
      reads[spans] = counted->ReadCalls();
    }
    EXPECT_EQ(facts[1].storedPath, "C:\\Work\\Doc.ipt");
    EXPECT_EQ(facts[1].internalName, facts[0].internalName);
    EXPECT_EQ(facts[1].versionLastSaved, facts[0].versionLastSaved);
    EXPECT_EQ(facts[1].versionCreated, facts[0].versionCreated);
    EXPECT_EQ(facts[1].compacted, facts[0].compacted);
    if (directReads) *directReads = reads[0];
    return reads[1];
  }

  // Distinct blocks beyond the first span that hold the given sectors.
  static std::size_t BlocksBeyondFirstSpan(const Layout& layout,
                                           const std::vector<std::uint32_t>& sectors) {
    std::set<std::uint64_t> blocks;
    for (std::uint32_t s : sectors) {
      const std::uint64_t at = static_cast<std::uint64_t>(layout.Sector(s) - layout.Sector(0)) + 512;
      if (at + 512 > FirstSpan) blocks.insert(at / Block);
    }
    return blocks.size();
  }

  std::filesystem::path dir_;
};

TEST_F(ReadPlanTest, AFileShorterThanTheFirstSpanIsOneRead) {
  const std::string file =
      test::WriteCompoundFile(test::DocumentStreams({}, true), test::PartClsid);
  ASSERT_LT(file.size(), FirstSpan);
  std::size_t direct = 0;
  EXPECT_EQ(SpanReads(file, &direct), 1u);
  EXPECT_GT(direct, 1u);
}

// libgsf writes the directory, the FAT and the mini stream after the streams: behind a large
// stream they all lie past the first span, and cost a block or two, not a read per sector.
TEST_F(ReadPlanTest, ADirectoryPastTheFirstSpanCostsItsBlocksOnly) {
  std::vector<test::StreamData> streams = test::DocumentStreams({}, true);
  streams.insert(streams.begin(), {"Bulk", std::string(600 * 1024, 'b')});
  std::string file = test::WriteCompoundFile(streams, test::PartClsid);
  Layout layout(file);
  const std::uint32_t directory = LoadU32(file.data() + 48);
  ASSERT_GT((std::uint64_t{directory} + 1) * 512, FirstSpan);
  std::vector<std::uint32_t> needed = layout.Metadata();
  for (std::uint32_t s : layout.Chain(layout.Start(0))) needed.push_back(s);
  EXPECT_LE(SpanReads(file), 1 + BlocksBeyondFirstSpan(layout, needed));
}

// The mini stream's tail moved behind 600 KB of another stream: the facts still read, each far
// piece costing one block.
TEST_F(ReadPlanTest, AStreamSplitAcrossDistantSectorsCostsABlockPerPiece) {
  std::vector<test::StreamData> streams = test::DocumentStreams({}, true);
  // A small stream first, so the document's own pieces lie in the mini stream's tail.
  streams.insert(streams.begin(), {"Pad", std::string(3000, 'p')});
  streams.push_back({"Bulk", std::string(600 * 1024, 'b')});
  std::string file = test::WriteCompoundFile(streams, test::PartClsid);
  Layout layout(file);
  CompoundFile parsed = CompoundFile::FromBytes(file, "layout");
  const std::uint32_t bulk = *parsed.FindChild(CompoundFile::RootId, std::u16string_view(u"Bulk"));
  const std::uint32_t mini = layout.Start(0);
  const std::size_t miniSectors = layout.Chain(mini).size();
  ASSERT_GE(miniSectors, 2u);
  layout.SwapTails(mini, layout.Start(bulk), miniSectors / 2);
  const std::vector<std::uint32_t> moved = layout.Chain(mini);
  ASSERT_GT((std::uint64_t{moved.back()} + 1) * 512, FirstSpan);
  std::vector<std::uint32_t> needed = layout.Metadata();
  for (std::uint32_t s : moved) needed.push_back(s);
  EXPECT_LE(SpanReads(file), 1 + BlocksBeyondFirstSpan(layout, needed));
}

}  // namespace
}  // namespace vellum
