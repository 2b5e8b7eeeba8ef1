// The text report's bytes, and the atomic replace of the file it writes.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Fakes.h"
#include "TempTree.h"
#include "TestGlobals.h"
#include "core/Error.h"
#include "records/Files.h"
#include "reports/TextReport.h"

namespace vellum {
namespace {

namespace fs = std::filesystem;

using test::MakeRecord;
constexpr auto Record = MakeRecord;

// Uses the overload that takes a collection and a sink. The other one takes a file name and writes
// the global AllFiles, so tests of that one reset and fill AllFiles first.
std::string Report(const Files& files) {
  StringSink sink;
  WriteTextReport(files, sink);
  return sink.Bytes();
}

using test::ReadAll;
using test::WriteAll;

using test::TempTree;

TEST(TextReport, LinesInCollectionOrderWithEightBarsAndCrLf) {
  Files files;
  files.Add(Record({"Camera", "Camera.ipt", "/cad/", "False", "UpToDateHealth", "False",
                    "2016 (Build 200138000, 138)", "2016 (Build 200138000, 138)",
                    "{A08AB238-4807-6655-27AE-C481B6B7DCA5}"}));
  files.Add(Record({"", "", "", "", "", "", "", "", ""}));
  // Nothing is quoted or escaped here: the bar inside "a|b" stays, so this line has nine bars
  // instead of eight, and the blanks around "x" are kept.
  files.Add(Record({"a|b", " x ", "", "", "", "", "", "", "z"}));
  EXPECT_EQ(Report(files),
            "Camera|Camera.ipt|/cad/|False|UpToDateHealth|False|2016 (Build 200138000, 138)|"
            "2016 (Build 200138000, 138)|{A08AB238-4807-6655-27AE-C481B6B7DCA5}\r\n"
            "||||||||\r\n"
            "a|b| x |||||||z\r\n");
}

// A name may hold any character but "/" and NUL: none of them may split or colour the line.
TEST(TextReport, ControlCharactersOfEveryFieldBecomeBlanks) {
  Files files;
  // One blank replaces one character, not one byte: C2 85 (U+0085) and E2 80 A8 (U+2028) each
  // become a single blank. Of the sequence ESC [2J only the ESC goes, and the printable "[2J"
  // remains.
  files.Add(Record({"a\nb", "c\rd.ipt", "/e\x1b[2J/\xC2\x85/", "False", "UpToDateHealth", "False",
                    "t\tu", "v\x7f", "{\xE2\x80\xA8}"}));
  EXPECT_EQ(Report(files), "a b|c d.ipt|/e [2J/ /|False|UpToDateHealth|False|t u|v |{ }\r\n");
}

TEST(TextReport, EmptyCollectionGivesZeroBytesAndEmptiesAnExistingFile) {
  Files files;
  EXPECT_EQ(Report(files), "");
  TempTree dir;
  const auto target = fs::path(dir.Root()) / "old.vlm";
  WriteAll(target, "old contents\r\n");
  ResetGlobals();
  ResetFiles();
  // An empty listing is still written, so the old file ends with zero bytes and does not keep its
  // former contents.
  WriteTextReport(target.string());
  EXPECT_EQ(ReadAll(target), "");
  ResetGlobals();
}

TEST(TextReport, NonLatinTextSurvivesInUtf8) {
  Files files;
  files.Add(Record({"Деталь", "零件.ipt", "", "", "", "", "", "", ""}));
  EXPECT_EQ(Report(files), "Деталь|零件.ipt|||||||\r\n");
}

TEST(TextReport, ReplacesAnExistingFileUnderTheVeryNameGiven) {
  TempTree dir;
  const auto target = fs::path(dir.Root()) / "report-without-extension";
  WriteAll(target, "old");
  // An unusual mode, so the check below can tell kept permissions from those a new file would get.
  chmod(target.c_str(), 0640);
  ResetGlobals();
  ResetFiles();
  AllFiles->Add(Record({"a", "b", "c", "d", "e", "f", "g", "h", "i"}));
  WriteTextReport(target.string());
  EXPECT_EQ(ReadAll(target), "a|b|c|d|e|f|g|h|i\r\n");
  // One entry under the given name shows two things: no extension was added at this level, and no
  // temporary file stayed behind.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"report-without-extension"});
  struct stat st {};
  stat(target.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file keeps its permissions
  ResetGlobals();
}

TEST(TextReport, RefusesAReadOnlyTargetAndKeepsItsBytes) {
  TempTree dir;
  const auto target = fs::path(dir.Root()) / "locked.vlm";
  WriteAll(target, "keep me");
  // Replacing a file by rename needs write permission on the folder, not on the file, so mode 0444
  // alone would not stop it. The writer has to refuse by itself.
  chmod(target.c_str(), 0444);
  ResetGlobals();
  ResetFiles();
  AllFiles->Add(Record({"a", "b", "c", "d", "e", "f", "g", "h", "i"}));
  // Caught by hand rather than with EXPECT_THROW, because the error's text is checked as well.
  try {
    WriteTextReport(target.string());
    ADD_FAILURE() << "a read-only target was written";
  } catch (const Error& e) {
    EXPECT_NE(e.Description().find("read-only"), std::string::npos) << e.Description();
  }
  EXPECT_EQ(ReadAll(target), "keep me");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"locked.vlm"});
  ResetGlobals();
}

TEST(TextReport, MissingFolderGivesAReadableError) {
  ResetGlobals();
  ResetFiles();
  try {
    WriteTextReport("/nonexistent-folder-of-vellum/r.vlm");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    // The message must carry both the path and the system's reason, so the user can see which
    // folder is missing.
    EXPECT_NE(e.Description().find("/nonexistent-folder-of-vellum/r.vlm"), std::string::npos);
    EXPECT_NE(e.Description().find("No such file"), std::string::npos) << e.Description();
  }
  ResetGlobals();
}

// A sink that fails part-way, as a full disk does.
class FailingSink : public ByteSink {
 public:
  explicit FailingSink(std::size_t allowed) : allowed_(allowed) {}
  void Write(std::string_view bytes) override {
    // The check comes before the count, so a refused write adds nothing. Filling the allowance
    // exactly is still accepted.
    if (written_ + bytes.size() > allowed_) throw Error(ErrorNumber::DiskFull, "disk full");
    written_ += bytes.size();
  }

 private:
  std::size_t allowed_;
  std::size_t written_ = 0;
};

TEST(TextReport, SinkFailurePartWayPassesTheErrorOn) {
  Files files;
  for (int i = 0; i < 10; ++i) files.Add(Record({"a", "b", "c", "d", "e", "f", "g", "h", "i"}));
  // Each record takes 19 bytes: nine letters, eight bars and CR LF. Two lines (38 bytes) fit into
  // 50 and the third would reach 57. The whole report has 190 bytes, so the sink fails however the
  // writer groups its writes.
  FailingSink sink(50);
  EXPECT_THROW(WriteTextReport(files, sink), Error);
}

TEST(TextReport, FullFilesystemLeavesTheOldReportAndNoTemporaryFile) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tiny tmpfs needs root";
  TempTree dir;
  if (mount("tmpfs", dir.Root().c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  const auto target = fs::path(dir.Root()) / "r.vlm";
  WriteAll(target, "old report");
  ResetGlobals();
  ResetFiles();
  const std::string big(1000, 'x');
  // Each line is 1,010 bytes, so 200 of them make 202,000, about three times the 64 KiB of the
  // tmpfs.
  for (int i = 0; i < 200; ++i) AllFiles->Add(Record({big, "", "", "", "", "", "", "", ""}));
  EXPECT_THROW(WriteTextReport(target.string()), Error);
  // Contents and entries are read before the unmount, since the mounted files vanish with it. The
  // comparisons wait until after it, so a failed one cannot leave the mount behind.
  const std::string left = ReadAll(target);
  const auto entries = dir.Entries();
  umount(dir.Root().c_str());
  EXPECT_EQ(left, "old report");
  EXPECT_EQ(entries, std::vector<std::string>{"r.vlm"});
  ResetGlobals();
}

}  // namespace
}  // namespace vellum
