// The rows' pictures for the HTML report: read block by block ahead of the writer, the same as
// read at once, damaged pictures told once each in row order with their own document's name.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Fixtures.h"
#include "TempTree.h"
#include "inventor/HealthStatus.h"
#include "listing/RowPictures.h"
#include "pictures/Picture.h"
#include "records/Files.h"

namespace vellum {
namespace {

class RowPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each picture its own colour; a missing record names a good document it must not read.
    const std::vector<std::string> names = {"g0", "plain", "g1",   "bad0", "g2",
                                            "g3", "g4",    "bad1", "g5",   "g6"};
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      std::vector<test::StreamData> streams = test::DocumentStreams(test::DocumentLayout{});
      if (name[0] == 'g') {
        const auto colour = static_cast<std::uint8_t>(20 * i);
        Image image{40, 20, {}};
        for (int p = 0; p < 40 * 20; ++p) image.rgba.insert(image.rgba.end(), {colour, 9, 9, 255});
        streams.push_back(
            {test::SummaryInformation,
             test::PropertySetWith({{17, test::ClipboardValue(EncodePng(image), 40, 20)}})});
      } else if (name[0] == 'b') {
        // Chunks laid out right, data no PNG decoder takes.
        const std::string png = EncodePng(Image{2, 2, std::vector<std::uint8_t>(16, 7)});
        std::string broken = png;
        broken[png.size() - 20] ^= 0x5A;
        streams.push_back({test::SummaryInformation,
                           test::PropertySetWith({{17, test::ClipboardValue(broken, 2, 2)}})});
      }
      test::WriteAll(tree_ / (name + ".ipt"), test::WriteCompoundFile(streams, test::PartClsid));
      File record;
      record.SetName(name + ".ipt");
      record.SetPath(tree_.Root() + "/");
      if (name == "g3") record.SetHealthStatus(HealthStatusName(HealthCode::Deleted));
      files_.Add(std::move(record));
    }
  }

  PictureProblem Told() {
    return [this](const std::string& path, const std::string& problem) {
      told_.emplace_back(path, problem);
    };
  }

  test::TempTree tree_;
  Files files_;
  std::vector<std::pair<std::string, std::string>> told_;
};

TEST_F(RowPictures, BlocksReadAheadAreThePicturesReadAtOnce) {
  const std::vector<std::string> all = ReadRowPictures(files_, 1, 10, 16, 4, Told());
  ASSERT_EQ(all.size(), 10u);
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(files_.Item(i + 1)->Name());
    const bool picture = files_.Item(i + 1)->Name()[0] == 'g' && i != 5;
    ASSERT_EQ(all[i].empty(), !picture);
    if (!picture) continue;
    const Image image = DecodePng(all[i], "row");
    EXPECT_EQ(image.width, 16u);
    EXPECT_EQ(image.height, 8u);
    EXPECT_EQ(image.rgba[0], 20 * i);
  }
  ASSERT_EQ(told_.size(), 2u);
  EXPECT_EQ(told_[0].first, tree_ / "bad0.ipt");
  EXPECT_EQ(told_[1].first, tree_ / "bad1.ipt");
  EXPECT_TRUE(told_[0].second.starts_with("Damaged picture")) << told_[0].second;
  const auto once = told_;

  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, std::size_t>> blocks;  // first, count as asked
  };
  for (const Case& c : std::vector<Case>{
           {"in order", {{1, 3}, {4, 3}, {7, 3}, {10, 3}}},
           {"one row each",
            {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}}},
           // Out of order: each jump starts afresh, and a page after it too.
           {"jumping", {{4, 3}, {1, 3}, {2, 2}, {9, 5}, {1, 10}}},
       }) {
    SCOPED_TRACE(c.name);
    for (const std::size_t threads : {1u, 3u}) {
      told_.clear();
      const RowPictureBlocks blocks = ReadRowPicturesAhead(16, threads, Told(), 2);
      std::vector<std::pair<std::string, std::string>> expectedTold;
      for (const auto& [first, count] : c.blocks) {
        const std::vector<std::string> block = blocks(files_, first, count);
        const std::size_t rows = std::min(count, 11 - first);
        ASSERT_EQ(block.size(), rows);
        for (std::size_t i = 0; i < rows; ++i) EXPECT_EQ(block[i], all[first - 1 + i]);
        for (const auto& t : once) {
          const std::size_t row = t.first == tree_ / "bad0.ipt" ? 4 : 8;
          if (row >= first && row < first + rows) expectedTold.push_back(t);
        }
      }
      EXPECT_EQ(told_, expectedTold);
    }
  }
  // Beyond the rows: nothing.
  EXPECT_TRUE(ReadRowPicturesAhead(16, 2, {})(files_, 11, 5).empty());
}

// Pictures begun while the records are still being added: the first rows are handed out as
// they come, the rest when the writer asks, and the page is the same as one read afterwards.
TEST_F(RowPictures, PicturesBegunDuringTheListingAreTheSame) {
  const std::vector<std::string> all = ReadRowPictures(files_, 1, 10, 16, 4, {});
  for (const std::size_t ahead : {2u, 16u}) {
    for (const std::size_t threads : {1u, 3u}) {
      SCOPED_TRACE(testing::Message() << "ahead " << ahead << ", threads " << threads);
      told_.clear();
      const EarlyRowPictures pictures = ReadRowPicturesEarly(16, threads, Told(), ahead);
      Files growing;
      for (std::size_t i = 1; i <= files_.Count(); ++i) {
        growing.Add(File(*files_.Item(i)));
        pictures.gathered(growing);
      }
      std::vector<std::string> page;
      for (std::size_t first = 1; first <= growing.Count(); first += 4) {
        for (std::string& png : pictures.blocks(growing, first, 4)) page.push_back(std::move(png));
      }
      EXPECT_EQ(page, all);
      ASSERT_EQ(told_.size(), 2u);
      EXPECT_EQ(told_[0].first, tree_ / "bad0.ipt");
      EXPECT_EQ(told_[1].first, tree_ / "bad1.ipt");
    }
  }
  // A writer that starts elsewhere than the first row starts afresh.
  const EarlyRowPictures pictures = ReadRowPicturesEarly(16, 2, {}, 4);
  pictures.gathered(files_);
  const std::vector<std::string> tail = pictures.blocks(files_, 7, 4);
  EXPECT_EQ(tail, std::vector<std::string>(all.begin() + 6, all.end()));
}

// Documents storing the same picture bytes share one made picture; a damaged one is still told
// once for each of its documents, under that document's own name.
TEST(RowPicturesShared, DocumentsStoringTheSameBytesEachGetThePicture) {
  test::TempTree tree;
  Files files;
  Image red{30, 10, {}}, blue{30, 10, {}};
  for (int p = 0; p < 30 * 10; ++p) {
    red.rgba.insert(red.rgba.end(), {200, 0, 0, 255});
    blue.rgba.insert(blue.rgba.end(), {0, 0, 200, 128});
  }
  std::string broken = EncodePng(Image{2, 2, std::vector<std::uint8_t>(16, 7)});
  broken[broken.size() - 20] ^= 0x5A;
  // Repeated, so that the threads also meet a picture another is still making.
  std::vector<std::pair<std::string, std::string>> documents;
  std::vector<std::string> damaged;
  for (int round = 0; round < 4; ++round) {
    for (const char* kind : {"r", "b", "x", "r", "x", "r", "b"}) {
      const std::string name = kind + std::to_string(documents.size());
      documents.emplace_back(name, *kind == 'r' ? EncodePng(red)
                                   : *kind == 'b' ? EncodePng(blue)
                                                  : broken);
      if (*kind == 'x') damaged.push_back(tree / (name + ".ipt"));
    }
  }
  for (const auto& [name, png] : documents) {
    const std::uint32_t side = name[0] == 'x' ? 2 : 30;
    std::vector<test::StreamData> streams = test::DocumentStreams(test::DocumentLayout{});
    streams.push_back(
        {test::SummaryInformation,
         test::PropertySetWith({{17, test::ClipboardValue(png, side, name[0] == 'x' ? 2 : 10)}})});
    test::WriteAll(tree / (name + ".ipt"), test::WriteCompoundFile(streams, test::PartClsid));
    File record;
    record.SetName(name + ".ipt");
    record.SetPath(tree.Root() + "/");
    files.Add(std::move(record));
  }
  for (const std::size_t threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    std::vector<std::string> told;
    const std::vector<std::string> pngs =
        ReadRowPictures(files, 1, documents.size(), 12, threads,
                        [&](const std::string& path, const std::string& problem) {
                          EXPECT_TRUE(problem.starts_with("Damaged picture")) << problem;
                          EXPECT_NE(problem.find(path), std::string::npos) << problem;
                          told.push_back(path);
                        });
    ASSERT_EQ(pngs.size(), documents.size());
    for (std::size_t i = 0; i < documents.size(); ++i) {
      const char kind = documents[i].first[0];
      SCOPED_TRACE(documents[i].first);
      if (kind == 'x') {
        EXPECT_TRUE(pngs[i].empty());
        continue;
      }
      const Image image = DecodePng(pngs[i], "row");
      EXPECT_EQ(image.width, 12u);
      EXPECT_EQ(image.height, 4u);
      EXPECT_EQ(image.rgba[0], kind == 'r' ? 200 : 0);
      EXPECT_EQ(image.rgba[3], kind == 'r' ? 255 : 128);
    }
    EXPECT_EQ(told, damaged);
  }
}

}  // namespace
}  // namespace vellum
