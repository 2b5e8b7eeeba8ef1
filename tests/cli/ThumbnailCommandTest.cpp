// vellum-report thumbnail, run as a program: the PNG written, the exit statuses, usage errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "ProgramRun.h"
#include "TempTree.h"
#include "inventor/Thumbnail.h"
#include "pictures/Picture.h"

namespace vellum {
namespace {

// These tests run the thumbnail command as a separate process and judge it by exit status,
// messages and the PNG it produces. Input is either a sample document or a compound file assembled
// in the test, written to a temporary tree that also receives the output. Decoding the output lets
// the tests compare sizes and pixels; only the picture already stored as PNG is compared byte for
// byte.
const std::string Samples = VELLUM_SAMPLES_DIR;

class ThumbnailCommand : public ::testing::Test {
 protected:
  // Puts the subcommand in front, so tests list only what follows it. The run gets the scratch
  // tree, apart from the tree holding documents and results.
  test::ProgramRun Run(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"thumbnail"};
    all.insert(all.end(), args.begin(), args.end());
    return test::RunVellumReport(all, scratch_.Root());
  }
  test::TempTree tree_{{"not-a-document.ipt"}};
  test::TempTree scratch_;
};

TEST_F(ThumbnailCommand, AStoredPngIsWrittenUnchangedAndScaledOnRequest) {
  const std::string part = Samples + "/2020cad/1003-11-CL.ipt";
  if (!std::filesystem::exists(part)) GTEST_SKIP() << "no samples";
  // The expected bytes come from the library's own reader, so the test needs no separate copy of
  // the picture.
  const std::string stored = ReadThumbnailFile(part).picture.value().stored;
  const test::ProgramRun run = Run({part, "-o", tree_ / "out.png"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(tree_.Read("out.png"), stored);

  // 512 x 512 into 100 x 100; to standard output as well.
  const test::ProgramRun scaled = Run({part, "--size", "100"});
  EXPECT_EQ(scaled.status, 0) << scaled.err;
  // Without -o the PNG arrives on standard output, so the captured text is the image itself.
  const Image image = DecodePng(scaled.out, "out");
  EXPECT_EQ(image.width, 100u);
  EXPECT_EQ(image.height, 100u);
}

TEST_F(ThumbnailCommand, AMetafileBitmapIsEncodedAsPng) {
  // One row of two pixels, red then blue. Each comes back with an opaque alpha byte, giving the
  // eight RGBA bytes compared at the end.
  const std::vector<std::vector<test::Pixel>> rows = {{{255, 0, 0}, {0, 0, 255}}};
  std::vector<test::StreamData> streams = test::DocumentStreams(test::DocumentLayout{});
  streams.push_back({test::SummaryInformation,
                     test::PropertySetWith(
                         {{17, test::ClipboardValue(
                                   test::Metafile({test::DibBitBlt(test::Dib(rows))}), 2, 1)}})});
  test::WriteAll(tree_ / "old.ipt", test::WriteCompoundFile(streams, test::PartClsid));
  const test::ProgramRun run = Run({tree_ / "old.ipt", "-o", tree_ / "old.png"});
  EXPECT_EQ(run.status, 0) << run.err;
  const Image image = DecodePng(tree_.Read("old.png"), "old");
  EXPECT_EQ(image.rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
}

TEST_F(ThumbnailCommand, NoPictureIsStatusOneAndAnUnreadableDocumentTwo) {
  // Text stands where the metafile test stores a clipboard value, so the property exists but has
  // the wrong type.
  std::vector<test::StreamData> damaged = test::DocumentStreams(test::DocumentLayout{});
  damaged.push_back(
      {test::SummaryInformation, test::PropertySetWith({{17, test::TextValue("not a picture")}})});
  test::WriteAll(tree_ / "damaged.ipt", test::WriteCompoundFile(damaged, test::PartClsid));
  test::WriteAll(
      tree_ / "plain.ipt",
      test::WriteCompoundFile(test::DocumentStreams(test::DocumentLayout{}), test::PartClsid));
  struct Case {
    std::string document;
    int status;
    std::string message;
  };
  // Status 1 means the document could be read but gave no picture; status 2 means the document
  // itself was missing or no compound file. Messages are fragments, searched for anywhere in
  // stderr.
  const std::vector<Case> cases = {
      {tree_ / "plain.ipt", 1, "plain.ipt: no thumbnail stored"},
      {tree_ / "damaged.ipt", 1, "damaged thumbnail (type)"},
      {tree_ / "missing.ipt", 2, "missing.ipt"},
      {tree_ / "not-a-document.ipt", 2, "not a compound file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const test::ProgramRun run = Run({c.document, "-o", tree_ / "none.png"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // All cases name the same output, so a file left by one would fail the later ones as well.
    EXPECT_FALSE(std::filesystem::exists(tree_ / "none.png"));
  }
}

TEST_F(ThumbnailCommand, UsageErrors) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"a.ipt", "--size", "0"},
                                             {"a.ipt", "--size", "5000"},
                                             {"a.ipt", "--size", "x"},
                                             {"a.ipt", "--format", "csv"},
                                             {"a.ipt", "b.ipt"}}) {
    const test::ProgramRun run = Run(args);
    // The empty argument list has no last element, and back() on it would be undefined.
    EXPECT_EQ(run.status, 2) << (args.empty() ? "" : args.back());
  }
  // The option thumbnail takes above is refused by search.
  EXPECT_EQ(test::RunVellumReport({"search", ".", "--size", "9"}, scratch_.Root()).status, 2);
}

}  // namespace
}  // namespace vellum
