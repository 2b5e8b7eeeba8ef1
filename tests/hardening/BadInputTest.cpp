// The bad-input catalogue: for each damaged file, special file, odd tree, unwritable log or report
// target, what the user gets from the reader, from a folder scan and from vellum-report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "Fixtures.h"
#include "Harness.h"
#include "SparseDocument.h"
#include "TempTree.h"
#include "TestGlobals.h"
#include "core/Error.h"
#include "inventor/ApprenticeServer.h"
#include "inventor/DocumentProperties.h"
#include "inventor/InventorFacts.h"
#include "inventor/InventorFile.h"
#include "records/File.h"
#include "records/Files.h"
#include "reports/ExcelReport.h"
#include "reports/TextReport.h"

namespace vellum {
namespace {

namespace fs = std::filesystem;
namespace fx = test;
using test::Mount;
using Strings = std::vector<std::string>;
using test::TempTree;

// ---- Documents

// A part whose document stream fills regular sectors, so its FAT chain can be damaged.
std::string BigPart() {
  // The 20,000 zero bytes lift the stream over the 4,096-byte limit of the mini stream. In sectors
  // of 512 bytes it needs at least 40, so its chain has a second sector that rows such as
  // FatChainLoop can bend back.
  fx::DocumentLayout layout;
  layout.region = std::string(20000, '\0');
  return fx::WriteCompoundFile(fx::DocumentStreams(layout), fx::PartClsid);
}

// Built once and shared by the tests as the undamaged neighbour. It is const because a change here
// would reach the tests that run later; the damaging rows take a fresh BigPart instead.
const std::string& GoodPart() {
  static const std::string bytes = BigPart();
  return bytes;
}

// Replaces what is at the path. The folder must exist already, since nothing here makes it. The
// mode is set to 0644 whatever the umask, so that a run without root's rights can read the file
// too.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  chmod(path.c_str(), 0644);
}

// Reads the whole file as bytes. A path that cannot be opened gives an empty string, the same as
// an empty file.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Stores the low byte first, as the compound file's header does: 12 becomes 0C 00. Both bytes must
// already lie inside the string, which does not grow.
void PutU16(std::string& s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}

// Makes the row's entry at path; returns why it cannot be made here, or nothing.
using Maker = std::function<std::string(const std::string& path)>;

// The build function runs when a test makes its row, not when the table is set up, so a table
// costs little and each test gets its own file. The empty string it returns means that the entry
// was made.
Maker Bytes(std::function<std::string()> build) {
  return [build](const std::string& path) {
    WriteBytes(path, build());
    return std::string();
  };
}

// The big part with one damage done to its bytes.
Maker Damaged(std::function<void(std::string&)> damage) {
  // Damage goes to a new copy on each call. The row's function changes that copy in place and
  // relies on offsets read from it, so it has to undo nothing.
  return Bytes([damage] {
    std::string file = BigPart();
    damage(file);
    return file;
  });
}

// A part written from its streams after one of them was changed.
Maker FromStreams(std::function<void(std::vector<fx::StreamData>&)> change,
                  fx::DocumentLayout layout = {}) {
  // The rows address the streams by position: 0 is UFRxDoc, 1 the RSeDb database and 2, the last,
  // the model information. A change in the order that DocumentStreams returns would quietly damage
  // another stream. The file is laid out after the change, so its sizes and chains fit the changed
  // bytes.
  return Bytes([change, layout] {
    std::vector<fx::StreamData> streams = fx::DocumentStreams(layout);
    change(streams);
    return fx::WriteCompoundFile(streams, fx::PartClsid);
  });
}

// Where the stream's directory entry starts in the file. The rows patch its fields by their
// distance from there: siblings at 68 and 72, first sector at 116, size at 120 with its upper half
// at 124.
std::size_t UfrxEntry(const std::string& f) { return fx::EntryOffset(f, "UFRxDoc"); }

// The bytes at the path, then a hole up to `size`: a huge file that takes no room on the disk.
Maker Sparse(std::function<std::string()> build, std::uint64_t size) {
  // The bytes are written first, because truncate then only moves the end of the file. A file
  // system that refuses such a size gives a reason to skip, not a failure.
  return [build, size](const std::string& path) {
    WriteBytes(path, build());
    return truncate(path.c_str(), static_cast<off_t>(size)) == 0 ? std::string()
                                                                 : "no sparse file here";
  };
}
// For a stream outside the mini stream this is a regular sector number; sector n begins at byte (n
// + 1) * 512, as the header fills the first 512.
std::uint32_t UfrxStart(const std::string& f) { return fx::GetU32(f, UfrxEntry(f) + 116); }

// The set of the model information stream starts at 48; its first property (the code page) and
// the compacted flag (PID 14) follow the size and count.
constexpr std::size_t SetStart = 48;
// Each property has eight bytes in the table, its id and then its offset. The table starts at 48 +
// 8 = 56, so the second property starts at 64 and its offset field at 68. The offset stored there
// counts from SetStart, not from the start of the stream.
constexpr std::size_t CompactedOffsetField = SetStart + 8 + 12;

// A document with one reference; the cut or patch happens in the document stream.
fx::DocumentLayout OneReference() {
  // One reference is enough to tell a table that was read from one that was given up: the rows
  // below expect no reference at all, not a partial list.
  fx::DocumentLayout layout;
  fx::EntryLayout entry;
  entry.path = "C:\\Work\\Bolt.ipt";
  entry.internalName = fx::Id16(7);
  layout.entries = {entry};
  return layout;
}

// ---- Bad files: the reader refuses them with a clear error, the scan logs them once.

struct BadFileRow {
  // Ends up in the test's name and is the key for BadFileMaker, so it must be unique in its table
  // and made of letters, digits and underscores.
  std::string name;
  Maker make;
  std::string description;  // "@" stands for the file's path
};

// The path is known only once the tree exists, so the tables carry "@" and the fixture fills it
// in. The search starts from the front again after each replacement, so the path itself must hold
// no "@".
std::string Expand(std::string text, const std::string& path) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, path);
  return text;
}

// The tests compare whole descriptions, so these helpers must match the reader's wording to the
// letter. Keeping the frame of each message in one place leaves only the reason in the rows.
std::string NotCompound() { return "Not an Inventor document (not a compound file): @"; }
std::string DamagedDocument(const std::string& what) {
  return "Damaged Inventor document (" + what + "): @";
}
std::string DamagedCompound(const std::string& what) {
  return "Damaged compound file (" + what + "): @";
}
std::string DamagedSet(const std::string& what) { return "Damaged property set (" + what + "): @"; }

// A function with a static table, because the suites are instantiated while the program's globals
// are still being set up, when a global table might not exist yet. It stays alive to the end, so
// references into it remain good.
const std::vector<BadFileRow>& BadFiles() {
  static const std::vector<BadFileRow> rows = {
      {"NotACompoundFile", Bytes([] { return std::string("Solid body, version 2\r\n"); }),
       NotCompound()},
      {"EmptyFile", Bytes([] { return std::string(); }), NotCompound()},
      {"TruncatedAt100Bytes", Damaged([](std::string& f) { f.resize(100); }), NotCompound()},
      {"TruncatedAt511Bytes", Damaged([](std::string& f) { f.resize(511); }), NotCompound()},
      {"TruncatedAt4000Bytes", Damaged([](std::string& f) { f.resize(4000); }),
       DamagedCompound("sector number out of range")},
      {"MajorVersion3With4096ByteSectors", Damaged([](std::string& f) { PutU16(f, 30, 12); }),
       DamagedCompound("sector number out of range")},
      {"SectorShift10", Damaged([](std::string& f) { PutU16(f, 30, 10); }), NotCompound()},
      {"FatChainLoop", Damaged([](std::string& f) {
         // The first sector's FAT entry names the second; the second's entry is pointed back at
         // the first. The chain then runs start, second, start and never reaches its end mark.
         const std::uint32_t start = UfrxStart(f);
         const std::uint32_t second = fx::GetU32(f, fx::FatEntryOffset(f, start));
         fx::PutU32(f, fx::FatEntryOffset(f, second), start);
       }),
       DamagedCompound("sector chain loops")},
      {"SparseFileWithAFatLoop",
       // 2 TB of holes: a loop guard sized by the file's sector count would need 512 MB.
       Sparse(
           [] {
             // The same loop in a file of 2^41 bytes, which is 2^32 sectors of 512 bytes. One bit
             // for each of them is 2^29 bytes, 512 MB, twice what TheReaderNeedsNoMoreThan256MB
             // allows. The guard has to grow with the chain it follows.
             std::string f = BigPart();
             const std::uint32_t start = UfrxStart(f);
             const std::uint32_t second = fx::GetU32(f, fx::FatEntryOffset(f, start));
             fx::PutU32(f, fx::FatEntryOffset(f, second), start);
             return f;
           },
           std::uint64_t{1} << 41),
       DamagedCompound("sector chain loops")},
      {"DirectorySiblingLoop",
       // Without the model information stream the reader walks every child of the root.
       Bytes([] {
         // The model information stream is the last one, so pop_back removes it.
         std::vector<fx::StreamData> streams = fx::DocumentStreams({});
         streams.pop_back();
         std::string f = fx::WriteCompoundFile(streams, fx::PartClsid);
         // Header field 48 is the directory's first sector, and the root entry is the first in it.
         // Field 76 of that entry is its child, the top of the tree of streams.
         const std::uint32_t top = fx::GetU32(f, (fx::GetU32(f, 48) + 1) * 512 + 76);
         // With both siblings pointing at the top, the walk comes back to an entry it has seen,
         // whichever side it takes first. This holds even when UFRxDoc is itself the top.
         fx::PutU32(f, UfrxEntry(f) + 68, top);
         fx::PutU32(f, UfrxEntry(f) + 72, top);
         return f;
       }),
       DamagedCompound("directory tree loops")},
      {"StreamSectorBeyondTheFile", Damaged([](std::string& f) {
         // The first sector stays valid and only the step to the next one leads outside, so the
         // error has to come from following the chain, not from checking where it starts.
         fx::PutU32(f, fx::FatEntryOffset(f, UfrxStart(f)), 0x00FFFFFF);
       }),
       DamagedCompound("sector number out of range")},
      {"DirectoryStartBeyondTheFile",
       Damaged([](std::string& f) { fx::PutU32(f, 48, 0x00FFFFFF); }),
       DamagedCompound("sector number out of range")},
      {"FatSectorCount2To31", Damaged([](std::string& f) { fx::PutU32(f, 44, 0x80000000); }),
       DamagedCompound("FAT sector count")},
      {"MiniFatSectorCount2To31", Damaged([](std::string& f) { fx::PutU32(f, 64, 0x80000000); }),
       DamagedCompound("mini FAT sector count")},
      {"DirectorySectorCount2To31", Damaged([](std::string& f) { fx::PutU32(f, 40, 0x80000000); }),
       DamagedCompound("directory sector count")},
      {"DifatSectorCount2To31", Damaged([](std::string& f) { fx::PutU32(f, 72, 0x80000000); }),
       DamagedCompound("DIFAT sector count")},
      {"StreamSizeBeyondItsChain",
       Damaged([](std::string& f) { fx::PutU32(f, UfrxEntry(f) + 120, 20000 + 2048); }),
       DamagedCompound("stream size beyond its chain")},
      {"StreamSizeBeyondTheFile",
       Damaged([](std::string& f) { fx::PutU32(f, UfrxEntry(f) + 120, 0xFFFFFFF0); }),
       DamagedCompound("stream size beyond the file")},
      {"SparseFileClaimingA1TBStream",
       // Version 4 sizes have 64 bits; only the file's holes stand behind the claim.
       Sparse(
           [] {
             // The stream is big enough to lie in regular sectors, and the sector size of 4,096
             // makes this a version 4 file, in which the upper half of the size counts.
             fx::DocumentLayout layout;
             layout.region = std::string(20000, '\0');
             std::string f =
                 fx::WriteCompoundFile(fx::DocumentStreams(layout), fx::PartClsid, 4096);
             const std::size_t entry = UfrxEntry(f);
             // The two halves make 0xFF00000000 bytes, 1,020 GB. That is just below the file's
             // 1,024 GB, so the check against the file's size lets it through and the limit on the
             // document stream has to refuse it.
             fx::PutU32(f, entry + 120, 0);
             fx::PutU32(f, entry + 124, 0xFF);
             return f;
           },
           std::uint64_t{1} << 40),
       DamagedDocument("UFRxDoc too large")},
      {"SparseFileWithAMiniStreamCutoffOf4GB",
       // Every stream would count as small; the root claims a mini stream of 3 GB.
       Sparse(
           [] {
             std::string f = BigPart();
             // The three claims fit one another: the cutoff is the largest 32-bit number, the
             // root's mini stream has 3 GB in a file of 4 GB, and UFRxDoc is one byte shorter than
             // that mini stream. Only the cutoff itself gives the file away, and the expected
             // refusal is that of a file that is no compound file.
             fx::PutU32(f, 56, 0xFFFFFFFF);
             fx::PutU32(f, (fx::GetU32(f, 48) + 1) * 512 + 120, 0xC0000000);
             fx::PutU32(f, UfrxEntry(f) + 120, 0xBFFFFFFF);
             return f;
           },
           std::uint64_t{4} << 30),
       NotCompound()},
      {"SparseFileWithA100MBDocumentStream",
       // A size the file could hold, far above any real document stream: refused before a byte
       // of it is read.
       Sparse(
           [] {
             // 104,857,600 bytes in a file of twice that size. The stream's chain is far shorter,
             // yet the expected error is the size limit, which shows that the limit is checked
             // before the chain is followed.
             std::string f = BigPart();
             fx::PutU32(f, UfrxEntry(f) + 120, 100u << 20);
             return f;
           },
           std::uint64_t{200} << 20),
       DamagedDocument("UFRxDoc too large")},
      {"DocumentStreamMissing", FromStreams([](auto& s) { s.erase(s.begin()); }),
       DamagedDocument("UFRxDoc missing")},
      {"DocumentStreamEmpty", FromStreams([](auto& s) { s[0].bytes.clear(); }),
       DamagedDocument("UFRxDoc header")},
      {"DocumentStreamCutInItsHeader",
       FromStreams([](auto& s) { s[0].bytes = fx::UfrxHeader({}).substr(0, 60); }),
       DamagedDocument("UFRxDoc header")},
      {"DocumentStreamTextLengthBeyondTheStream", FromStreams([](auto& s) {
         // The stored path's count: after the internal name, 14 bytes before the header's end.
         const fx::DocumentLayout layout;
         // Counted back from the header's end: two bytes, two for each character of the stored
         // path, and the four of the count itself. For C:\Work\Doc.ipt, with 15 characters, that
         // is 2 + 30 + 4 = 36 bytes.
         const std::size_t count =
             fx::UfrxHeader(layout).size() - 2 - 2 * layout.storedPath.size() - 4;
         // So many characters of two bytes come to almost 4 GB. The count has to be measured
         // against what is left of the stream before anything is set aside for the text.
         fx::PutU32(s[0].bytes, count, 0x7FFFFFFF);
       }),
       DamagedDocument("UFRxDoc header")},
      {"DatabaseAllZero", FromStreams([](auto& s) { s[1].bytes.assign(56, '\0'); }),
       DamagedDocument("RSeDb version")},
      {"DatabaseOfAnotherStreamsBytes",
       // What a damaged start sector or a renamed spreadsheet stream leaves there.
       FromStreams([](auto& s) {
         // These bytes fail on their length, while the 56 zero bytes of the row above pass that
         // check and fail on the version. The two rows together cover both checks.
         s[1].bytes = fx::PropertySetStream({{14, true}});
       }),
       DamagedDocument("RSeDb length")},
      {"DatabaseWithoutVersionFlags", FromStreams([](auto& s) {
         s[1].bytes[23] = 0x17;  // "2057.1 SP5" read from bytes no writer stored
       }),
       DamagedDocument("RSeDb version")},
      {"Fifo",
       [](const std::string& path) {
         // A plain open for reading would wait here until somebody opened the other end for
         // writing, which nobody does. The reader has to find out what the entry is without
         // waiting.
         return mkfifo(path.c_str(), 0644) == 0 ? std::string() : "mkfifo failed";
       },
       "Not a regular file: @"},
      {"CharacterDevice",
       [](const std::string& path) {
         // Device 1, 3 is /dev/null on Linux. An ordinary user cannot make the node, so the row is
         // skipped for them; the next row reaches the same device through a link and needs no
         // rights.
         if (geteuid() != 0) return std::string("making a device node needs root");
         return mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0 ? std::string()
                                                                        : "mknod failed";
       },
       "Not a regular file: @"},
      {"LinkToDevNull",
       [](const std::string& path) {
         return symlink("/dev/null", path.c_str()) == 0 ? std::string() : "symlink failed";
       },
       "Not a regular file: @"},
      {"Socket",
       [](const std::string& path) {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // The address has a fixed array for the path, and the closing zero byte must fit too,
         // hence >= and the + 1 in the copy below. A long temporary folder makes the row skip.
         if (path.size() >= sizeof address.sun_path)
           return std::string("path too long for a socket");
         std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
         const int s = socket(AF_UNIX, SOCK_STREAM, 0);
         // bind is what makes the entry in the folder. The entry stays after the descriptor is
         // closed, so the reader meets a socket that nobody listens on.
         const bool bound =
             s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         if (s >= 0) close(s);
         return bound ? std::string() : "cannot bind a socket";
       },
       "@: No such device or address"},
      {"DanglingLink",
       [](const std::string& path) {
         // The link's target is relative to the tree and was never made there. The expected text
         // names the link, not the place it leads to.
         return symlink("gone/none.ipt", path.c_str()) == 0 ? std::string() : "symlink failed";
       },
       "@: No such file or directory"},
  };
  return rows;
}

// The name must be in the table: the result of the search is used without a check for the end. The
// reference stays good because the table is static.
const Maker& BadFileMaker(const std::string& name) {
  const auto& rows = BadFiles();
  return std::find_if(rows.begin(), rows.end(), [&](const BadFileRow& r) { return r.name == name; })
      ->make;
}

// GoogleTest finds this by the argument's type and uses it to print a parameter. Without it a
// failing row would be shown as the raw bytes of the struct.
void PrintTo(const BadFileRow& row, std::ostream* os) { *os << row.name; }

template <typename Row>
std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  // GoogleTest adds this to the test's name, which is how one row can be picked with a filter.
  return info.param.name;
}

// A tree with the good part beside the row's entry; the scratch folder takes logs and outputs.
class RowFixture {
 protected:
  // Writes the good part before the row's entry, so each test can also show that the bad entry did
  // not stop the work on its neighbour. A reason to skip is only stored here: GTEST_SKIP leaves
  // just the function it stands in, so SetUp has to call it.
  void SetUpTree(const Maker& make, const std::string& entryName) {
    ResetGlobals();
    WriteBytes(tree_.Path("good.ipt"), GoodPart());
    entry_ = tree_.Path(entryName);
    skip_ = make(entry_);
    // Lets any user enter and list both folders, whatever mode they were made with.
    chmod(tree_.Root().c_str(), 0755);
    chmod(scratch_.Root().c_str(), 0755);
  }

  TempTree tree_;
  TempTree scratch_;
  std::string entry_;
  // Empty when the entry was made, else why it cannot be made on this machine. The fixtures decide
  // whether that means a skip or a failure.
  std::string skip_;
};

// GoogleTest supplies the row and RowFixture the trees. Keeping the trees in a base of their own
// lets fixtures with other row types share them.
class BadFile : public ::testing::TestWithParam<BadFileRow>, protected RowFixture {
 protected:
  void SetUp() override {
    SetUpTree(GetParam().make, "bad.ipt");
    // Returns from SetUp, and GoogleTest then leaves out the test's body, so the description that
    // stays empty is never compared.
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    description_ = Expand(GetParam().description, entry_);
  }
  void TearDown() override { ResetGlobals(); }
  std::string description_;
};

// Through the server, the reader's edge: what every caller above it sees.
TEST_P(BadFile, TheReaderGivesAClearErrorNamingTheFile) {
  try {
    CreateApprenticeServer()->Open(entry_);
    // Reached only when Open returns. An exception of another type is not caught here and fails
    // the test as well, so the row holds the reader to its one error type.
    ADD_FAILURE() << "read without error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Description(), description_);
    EXPECT_NE(e.Number(), 0);
  }
}

TEST_P(BadFile, AFolderScanLogsItOnceAndRecordsTheGoodFile) {
  const std::string log = scratch_.Path("Error.log");
  const test::ScanRun run = test::ScanWithRealServer(tree_.Root(), log);
  // Compares the whole list, so a second line for the same file fails as much as a missing one.
  // The good file shows that the scan went on after the bad entry.
  EXPECT_EQ(run.logged, Strings{entry_});
  EXPECT_EQ(run.badLines, Strings{});
  EXPECT_EQ(run.recorded, Strings{tree_.Path("good.ipt")});
  ASSERT_EQ(run.failures.size(), 1u);
  EXPECT_EQ(run.failures[0].path, entry_);
  EXPECT_EQ(run.failures[0].description, description_);
  // The log was written and the folder was found, so neither of the scan's own problems may be
  // set; a bad file is no problem of the scan itself.
  EXPECT_FALSE(run.result.logProblem);
  EXPECT_FALSE(run.result.searchFolderProblem);
}

TEST_P(BadFile, TheProgramExitsWithOneNamingItAndListsTheGoodFile) {
  const test::ProgramRun run = test::RunReportProgram({"search", tree_.Root()}, scratch_.Root());
  // Status 1 means that the run finished but left something out. Status 2, tested further below,
  // means that no report could be given.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, test::ProgramMessage(description_));
  EXPECT_EQ(run.listed, Strings{tree_.Path("good.ipt")}) << run.out;
}

// Reading happens in a child whose address space is bounded, so a size taken on trust shows as an
// allocation failure instead of a machine out of memory.
TEST_P(BadFile, TheReaderNeedsNoMoreThan256MB) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the bound";
#else
  // A local copy, so that the function for the child carries the path by value and does not depend
  // on the fixture.
  const std::string path = entry_;
  // The child's text comes back as the result, so each way it can end is turned into a string. An
  // allocation that fails under the limit is no Error; it lands in the second handler and its text
  // then differs from the expected description. The limit is 256 << 20, or 268,435,456 bytes.
  const std::string got = test::InChild(
      [path] {
        try {
          CreateApprenticeServer()->Open(path);
        } catch (const Error& e) {
          return e.Description();
        } catch (const std::exception& e) {
          return std::string("not the error type: ") + e.what();
        }
        return std::string("read without error");
      },
      false, std::size_t{256} << 20);
  EXPECT_EQ(got, description_);
#endif
}

// Runs each row through the four BadFile tests above.
INSTANTIATE_TEST_SUITE_P(Catalogue, BadFile, ::testing::ValuesIn(BadFiles()), RowName<BadFileRow>);

// ---- A damaged model information set: only the compacted flag is read from it, so the document
// is listed with Compacted False and the damage told once.

const std::vector<BadFileRow>& DamagedModelInformationRows() {
  // These rows use the same type as the bad files, but their description is the problem stored
  // beside the facts, not an error that ends the reading.
  static const std::vector<BadFileRow> rows = {
      {"MiniFatLoop", Damaged([](std::string& f) {
         // The stream is small, so its first sector is a number in the mini stream, and its chain
         // lies in the mini FAT, whose first sector is header field 60.
         const std::uint32_t mini = fx::GetU32(f, fx::EntryOffset(f, fx::ModelInformation) + 116);
         // Makes the entry name itself, the shortest loop there is. With the mini FAT in sector 3
         // and a start of 2 the entry is at (3 + 1) * 512 + 4 * 2 = 2056. This reaches only the
         // first 128 entries, one sector of four bytes each, so the start must be below 128.
         fx::PutU32(f, (fx::GetU32(f, 60) + 1) * 512 + 4 * mini, mini);
       }),
       DamagedCompound("sector chain loops")},
      {"PropertySetOffsetBeyondTheStream",
       FromStreams([](auto& s) { fx::PutU32(s[2].bytes, SetStart - 4, 4000); }),
       DamagedSet("set offset")},
      {"PropertySetSizeBeyondTheStream",
       FromStreams([](auto& s) { fx::PutU32(s[2].bytes, SetStart, 100000); }),
       DamagedSet("set size")},
      {"PropertyCount2To31",
       FromStreams([](auto& s) { fx::PutU32(s[2].bytes, SetStart + 4, 0x80000000); }),
       DamagedSet("number of properties")},
      {"PropertyOffsetBeyondTheSet",
       FromStreams([](auto& s) { fx::PutU32(s[2].bytes, CompactedOffsetField, 5000); }),
       DamagedSet("property offset")},
      {"PropertyValueCutByTheSetsEnd",
       // The flag's type fits in the set, the last two bytes of its value do not.
       FromStreams([](auto& s) {
         // A flag takes six bytes: four for its type and two for its value. In a set of 100 bytes
         // the offset becomes 96, the type takes 96 to 99, and the value would need 100 and 101.
         std::string& set = s[2].bytes;
         const std::uint32_t size = fx::GetU32(set, SetStart);
         fx::PutU32(set, CompactedOffsetField, size - 4);
         // 0x0B is VT_BOOL, low byte first. The type has to be right, or the reader could turn the
         // value down for its type before it comes to the missing bytes.
         set[SetStart + size - 4] = 0x0B;
         set[SetStart + size - 3] = 0;
       }),
       DamagedSet("property value")},
      {"PropertyValueOneByteBeyondTheSetsEnd", FromStreams([](auto& s) {
         // One byte earlier than in the row above: in a set of 100 bytes the type takes 95 to 98
         // and the value 99 and 100, so only its last byte is outside. This catches a check that
         // looks at the value's first byte alone.
         std::string& set = s[2].bytes;
         const std::uint32_t size = fx::GetU32(set, SetStart);
         fx::PutU32(set, CompactedOffsetField, size - 5);
         set[SetStart + size - 5] = 0x0B;
         set[SetStart + size - 4] = 0;
       }),
       DamagedSet("property value")},
  };
  return rows;
}

// Takes over the setup of BadFile, not its tests: GoogleTest ties a TEST_P to the fixture it
// names. The rows can therefore expect a document where BadFile expects an error.
class DamagedModelInformation : public BadFile {};

TEST_P(DamagedModelInformation, TheReaderGivesTheFactsWithCompactedFalseAndTheDamage) {
  std::shared_ptr<Document> document;
  ASSERT_NO_THROW(document = CreateApprenticeServer()->Open(entry_));
  // False is the value used when the flag cannot be read. The internal name comes from another
  // stream and must still be there.
  EXPECT_FALSE(document->Compacted());
  EXPECT_FALSE(document->InternalName().empty());
  // An ASSERT, because the next line reads through the pointer.
  ASSERT_NE(document->FactProblem(), nullptr);
  EXPECT_EQ(*document->FactProblem(), description_);
}

TEST_P(DamagedModelInformation, AFolderScanRecordsBothAndLogsTheDamageOnce) {
  const std::string log = scratch_.Path("Error.log");
  const test::ScanRun run = test::ScanWithRealServer(tree_.Root(), log);
  Strings recorded = run.recorded;
  // Sorted, since the order in which the walk meets the files is not what is tested here. In the
  // expected list bad.ipt comes before good.ipt.
  std::sort(recorded.begin(), recorded.end());
  EXPECT_EQ(recorded, (Strings{entry_, tree_.Path("good.ipt")}));
  // A damaged set is written to the log but is no failure, because the file itself was recorded.
  // That is the difference from the scan of BadFile.
  EXPECT_TRUE(run.failures.empty());
  EXPECT_EQ(test::LogLines(log), Strings{description_});
}

TEST_P(DamagedModelInformation, TheProgramListsBothAndNamesTheDamageOnce) {
  const test::ProgramRun run = test::RunReportProgram({"search", tree_.Root()}, scratch_.Root());
  // Status 0 although a message is printed: both documents are in the listing, so the run counts
  // as complete.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, test::ProgramMessage(description_));
  Strings listed = run.listed;
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (Strings{entry_, tree_.Path("good.ipt")})) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, DamagedModelInformation,
                         ::testing::ValuesIn(DamagedModelInformationRows()), RowName<BadFileRow>);

// ---- Sets that claim far more than they hold: memory follows what is asked of them.

struct HugeSetRow {
  std::string name;
  Maker make;
  PropertyStreams streams;  // read with the facts
  std::string expected;     // what Summary gives
};

void PrintTo(const HugeSetRow& row, std::ostream* os) { *os << row.name; }

// The compacted flag, the title and the custom properties as one line.
std::string Summary(const InventorFacts& facts) {
  // Both kinds of problem go into the line, so one that nobody expected changes the text and fails
  // the comparison. A clean title row reads "compacted; Title=At the end".
  std::string s = facts.compacted ? "compacted" : "not compacted";
  if (facts.problem) s += "; " + *facts.problem;
  if (facts.properties) {
    const DocumentProperties& p = *facts.properties;
    if (p.problem) s += "; " + *p.problem;
    // Only the title is looked at. Other predefined properties that were read do not show in the
    // line.
    if (const auto& title = p.predefined[static_cast<std::size_t>(PredefinedProperty::Title)]) {
      s += "; Title=" + FormatValue(*title);
    }
    for (const CustomProperty& c : p.custom) s += "; " + c.name + "=" + FormatValue(c.value);
  }
  return s;
}

// Like Bytes, it builds the streams only when the row is made. The writer's result is handed on as
// the reason to skip.
Maker SparsePart(std::function<std::vector<fx::SparseStream>()> streams) {
  return [streams](const std::string& path) {
    return fx::WriteSparseCompoundFile(path, streams(), fx::PartClsid);
  };
}

// A set of streams is a mask with one bit for each enumerator: the one with value 2 gives 1 << 2 =
// 4. Masks can be joined with |, and 0 asks for no property stream.
PropertyStreams StreamBit(PropertyStream s) {
  return static_cast<PropertyStreams>(1u << static_cast<unsigned>(s));
}

// The mask of each row asks for just the stream that its expected text needs. The model
// information row passes 0, so its text holds the flag alone.
const std::vector<HugeSetRow>& HugeSets() {
  static const std::vector<HugeSetRow> rows = {
      {"DictionaryClaiming16MNames", SparsePart(fx::DictionaryOf16MNamesPart),
       StreamBit(PropertyStream::Custom), "compacted; Size=Big"},
      {"ModelInformationOf512MB", SparsePart(fx::ModelInformationOf512MBPart), 0, "compacted"},
      {"TitleAtTheEndOf128MB", SparsePart(fx::TitleAtTheEndOf128MBPart),
       StreamBit(PropertyStream::Summary), "compacted; Title=At the end"},
  };
  return rows;
}

class HugeSet : public ::testing::TestWithParam<HugeSetRow>, protected RowFixture {
 protected:
  // The same steps as in BadFile, but there is no description to fill in: the expected text names
  // no path.
  void SetUp() override {
    SetUpTree(GetParam().make, "huge.ipt");
    if (!skip_.empty()) GTEST_SKIP() << skip_;
  }
  void TearDown() override { ResetGlobals(); }
};

TEST_P(HugeSet, TheReaderNeedsNoMoreThan256MBForTheValuesAskedFor) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the bound";
#else
  // Path and mask are copied before the child starts, for the same reason as in BadFile's memory
  // test.
  const std::string path = entry_;
  const PropertyStreams streams = GetParam().streams;
  // Success and both kinds of exception come back as one string, so a row that runs out of memory
  // shows the reason in the comparison instead of ending the test program.
  const std::string got = test::InChild(
      [path, streams] {
        try {
          return Summary(ReadInventorFile(path, streams));
        } catch (const Error& e) {
          return e.Description();
        } catch (const std::exception& e) {
          return std::string("not the error type: ") + e.what();
        }
      },
      false, std::size_t{256} << 20);
  EXPECT_EQ(got, GetParam().expected);
#endif
}

INSTANTIATE_TEST_SUITE_P(Catalogue, HugeSet, ::testing::ValuesIn(HugeSets()), RowName<HugeSetRow>);

// ---- Odd but readable files: facts, perhaps fewer of them, never an error.

struct ReadableRow {
  std::string name;
  Maker make;
  // Gets the bytes of the written file beside the facts, so a row can first prove that its file
  // has the shape its name claims.
  std::function<void(const InventorFacts& facts, const std::string& bytes)> check;
};

// The document stream of exactly `size` bytes.
fx::DocumentLayout StreamOfSize(std::size_t size) {
  // Measures the stream with the region left out and fills the rest with zeros. If that stream had
  // 300 bytes, a size of 4,096 would give a region of 3,796. The size must not be below the bare
  // stream's, as the subtraction is unsigned.
  fx::DocumentLayout layout;
  layout.region = std::string(size - fx::UfrxDoc(layout).size(), '\0');
  return layout;
}

Maker WithStream(std::function<std::string(const fx::DocumentLayout&)> stream,
                 fx::DocumentLayout layout = {}) {
  // The layout serves twice: FromStreams builds all the streams from it, and then the first is
  // replaced by what the function makes of the same layout. The cut or patched stream thus still
  // matches its neighbours.
  return FromStreams([stream, layout](auto& s) { s[0].bytes = stream(layout); }, layout);
}

// What must survive in these rows, whatever else is odd. The path is the default one of
// DocumentLayout, so a row that sets another stored path cannot use this check.
void HasTheHeaderFacts(const InventorFacts& facts) {
  EXPECT_EQ(facts.storedPath, "C:\\Work\\Doc.ipt");
  EXPECT_FALSE(facts.versionCreated.empty());
  EXPECT_FALSE(facts.versionLastSaved.empty());
  EXPECT_FALSE(facts.internalName.empty());
}

// Where the document stream's data lies: the first regular sector of the stream holds its first
// bytes when the stream is outside the mini stream.
bool StreamInRegularSectors(const std::string& file) {
  const std::size_t entry = UfrxEntry(file);
  // For a small stream this number counts mini sectors instead, and the position worked out from
  // it on the next line would be somewhere else in the file.
  const std::uint32_t start = fx::GetU32(file, entry + 116);
  const std::size_t at = (static_cast<std::size_t>(start) + 1) * 512;
  // The bound comes first, because compare throws when it starts past the end. The literal is
  // given its length, since its second byte is zero and would otherwise end it.
  return at + 2 <= file.size() && file.compare(at, 2, std::string("\x0C\x00", 2)) == 0 &&
         fx::GetU32(file, entry + 120) >= 4096;
}

const std::vector<ReadableRow>& ReadableFiles() {
  static const std::vector<ReadableRow> rows = {
      {"StreamOfExactly4096Bytes", WithStream(fx::UfrxDoc, StreamOfSize(4096)),
       [](const InventorFacts& facts, const std::string& file) {
         // The file keeps the cutoff of 4,096, and only streams below it go to the mini stream. So
         // 4,096 is the smallest size in regular sectors and 4,095, in the next row, the largest
         // in the mini stream.
         EXPECT_EQ(fx::GetU32(file, UfrxEntry(file) + 120), 4096u);
         EXPECT_TRUE(StreamInRegularSectors(file));
         HasTheHeaderFacts(facts);
       }},
      {"StreamOf4095BytesInTheMiniStream", WithStream(fx::UfrxDoc, StreamOfSize(4095)),
       [](const InventorFacts& facts, const std::string& file) {
         EXPECT_EQ(fx::GetU32(file, UfrxEntry(file) + 120), 4095u);
         EXPECT_FALSE(StreamInRegularSectors(file));
         HasTheHeaderFacts(facts);
       }},
      {"MajorVersion2", Damaged([](std::string& f) { PutU16(f, 26, 2); }),
       // Read as version 3: the field decides only how stream sizes are read.
       [](const InventorFacts& facts, const std::string&) { HasTheHeaderFacts(facts); }},
      {"DocumentStreamCutInAReference",
       WithStream(
           [](const fx::DocumentLayout& layout) {
             // Takes half of the entry's length off the end, which leaves the header whole and the
             // table broken off.
             const std::string whole = fx::UfrxDoc(layout);
             return whole.substr(0, whole.size() - fx::EntryBytes(layout.entries[0]).size() / 2);
           },
           OneReference()),
       [](const InventorFacts& facts, const std::string&) {
         HasTheHeaderFacts(facts);
         EXPECT_TRUE(facts.references.empty());
       }},
      {"ReferenceCount20000WithOneEntry",
       WithStream(
           [](const fx::DocumentLayout& layout) {
             std::string stream = fx::UfrxDoc(layout);
             // The count stands right after the header, so the header's length is its position.
             // The table then promises 20,000 entries and holds one; the reader gives no
             // references, not the one that is there.
             fx::PutU32(stream, fx::UfrxHeader(layout).size(), 20000);
             return stream;
           },
           OneReference()),
       [](const InventorFacts& facts, const std::string&) {
         HasTheHeaderFacts(facts);
         EXPECT_TRUE(facts.references.empty());
       }},
      {"CompactedFlagEndingAtTheSetsLastByte", FromStreams([](auto& s) {
         // The last place where the flag still fits. In a set of 100 bytes the type takes 94 to 97
         // and the value 98 and 99. Together with the two rows of damaged sets this fixes the
         // limit to the byte.
         std::string& set = s[2].bytes;
         const std::uint32_t size = fx::GetU32(set, SetStart);
         fx::PutU32(set, CompactedOffsetField, size - 6);
         set[SetStart + size - 6] = 0x0B;
         set[SetStart + size - 5] = 0;
         // A true VT_BOOL has all 16 bits set, hence two bytes of FF.
         set[SetStart + size - 2] = '\xFF';
         set[SetStart + size - 1] = '\xFF';
       }),
       [](const InventorFacts& facts, const std::string&) {
         HasTheHeaderFacts(facts);
         EXPECT_TRUE(facts.compacted);
         EXPECT_EQ(facts.problem, std::nullopt);
       }},
      {"CompactedFlagStoredAsATextLongerThanTheStream", FromStreams([](auto& s) {
         std::string& set = s[2].bytes;
         // The stored offset counts from the set's start, so SetStart is added to get a position
         // in the stream.
         const std::size_t value = SetStart + fx::GetU32(set, CompactedOffsetField);
         PutU16(set, value, 0x1F);  // VT_LPWSTR
         // The type now says text, with its length four bytes on. Nobody asks for this property as
         // a text, so the huge length must not matter: the flag is simply not there and reads as
         // false.
         fx::PutU32(set, value + 4, 0x7FFFFFFF);
       }),
       [](const InventorFacts& facts, const std::string&) {
         HasTheHeaderFacts(facts);
         EXPECT_FALSE(facts.compacted);
       }},
  };
  return rows;
}

void PrintTo(const ReadableRow& row, std::ostream* os) { *os << row.name; }

class ReadableFile : public ::testing::TestWithParam<ReadableRow>, protected RowFixture {
 protected:
  void SetUp() override {
    SetUpTree(GetParam().make, "odd.ipt");
    // A failure and not a skip: these rows only write ordinary files, which no missing right can
    // prevent.
    ASSERT_EQ(skip_, "");
  }
  void TearDown() override { ResetGlobals(); }
};

TEST_P(ReadableFile, TheReaderGivesItsFacts) {
  try {
    const InventorFacts facts = ReadInventorFile(entry_);
    // The file is read again for the check, so a row judges the bytes on the disk and not what it
    // meant to write.
    GetParam().check(facts, ReadBytes(entry_));
  } catch (const Error& e) {
    ADD_FAILURE() << e.Description();
  }
}

TEST_P(ReadableFile, TheScanAndTheProgramRecordIt) {
  const std::string log = scratch_.Path("Error.log");
  const test::ScanRun scan = test::ScanWithRealServer(tree_.Root(), log);
  // Already in sorted order, good.ipt before odd.ipt, so only the results have to be sorted before
  // they are compared.
  Strings both{tree_.Path("good.ipt"), entry_};
  Strings recorded = scan.recorded;
  std::sort(recorded.begin(), recorded.end());
  EXPECT_EQ(recorded, both);
  EXPECT_TRUE(scan.failures.empty());
  // Stricter than an empty log: with nothing to tell, the file is not even made.
  EXPECT_FALSE(fs::exists(log));

  const test::ProgramRun run = test::RunReportProgram({"search", tree_.Root()}, scratch_.Root());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  Strings listed = run.listed;
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, both);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, ReadableFile, ::testing::ValuesIn(ReadableFiles()),
                         RowName<ReadableRow>);

// ---- Odd trees: the scan goes on and records what it can reach.

struct TreeOutcome {
  Strings recorded;       // relative to the tree
  Strings logged;         // relative to the tree
  // Runs beside logged: entry i is the reason for file i, so both lists must have the same length.
  Strings reasons;        // the system's reason for each logged file
  // Kept apart from logged because only the program's messages name such a folder. The scan test
  // does not look at this list.
  Strings unlisted;       // folders, relative to the tree, named as not listed
  bool asNobody = false;  // run the scan and the program without root's rights
  std::string skip;
};

struct TreeRow {
  std::string name;
  std::function<TreeOutcome(const TempTree& tree)> build;  // good.ipt is already there
};

// Nested folders made one level at a time, each name `width` bytes, until the folder's path has
// at least `length` bytes; returns the path relative to the tree.
std::string DeepFolder(const TempTree& tree, std::size_t length, std::size_t width) {
  // Goes down through open folders instead of whole paths, because a path over the system's limit
  // of 4,096 bytes cannot be passed in one call.
  std::string relative;
  int fd = open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY);
  const std::string name(width, 'd');
  // The sum is the length of the absolute path. With a root of 20 bytes, a width of 200 and a
  // length of 3,900 it stops after 20 levels, at 20 + 20 * 201 = 4,040 bytes.
  while (tree.Root().size() + 1 + relative.size() < length) {
    // The result is left alone on purpose of reuse: a second call with the same width finds the
    // first folders in place, mkdirat refuses them, and openat enters them all the same.
    mkdirat(fd, name.c_str(), 0755);
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    relative += (relative.empty() ? "" : "/") + name;
  }
  close(fd);
  return relative;
}

// Writes bytes at a path of any length, opening the folders on the way one by one.
void WriteDeep(const TempTree& tree, const std::string& relative, const std::string& bytes) {
  // The folders must exist already. For a/b/x.ipt it opens a, then b inside it, and makes x.ipt
  // there; each step hands the system one name only.
  int fd = open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY);
  std::size_t from = 0;
  for (std::size_t slash; (slash = relative.find('/', from)) != std::string::npos;
       from = slash + 1) {
    const int next =
        openat(fd, relative.substr(from, slash - from).c_str(), O_RDONLY | O_DIRECTORY);
    // The parent is closed only after the next folder was opened through it. One descriptor is
    // held at a time, however deep the path goes.
    close(fd);
    fd = next;
  }
  const int file = openat(fd, relative.substr(from).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file >= 0) {
    if (write(file, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      ADD_FAILURE() << "short write";
    }
    close(file);
  }
  close(fd);
}

const std::vector<TreeRow>& OddTrees() {
  static const std::vector<TreeRow> rows = {
      {"FolderWithoutReadPermission",
       [](const TempTree& tree) {
         fs::create_directories(tree.Path("locked"));
         WriteBytes(tree.Path("locked/inside.ipt"), GoodPart());
         // Enter but not list: as root that holds only for a process without root's rights.
         chmod(tree.Path("locked").c_str(), 0311);
         // Mode 0311 gives the owner write and enter, and others enter only. Neither the owner nor
         // another user can list the folder, so the part inside must be missing from the records.
         TreeOutcome o;
         o.recorded = {"good.ipt"};
         o.unlisted = {"locked"};
         // Root's rights override the permission bits, so a run as root is handed to a process
         // without them. An ordinary user is bound by the bits already.
         o.asNobody = geteuid() == 0;
         return o;
       }},
      {"PartFileWithoutReadPermission",
       [](const TempTree& tree) {
         WriteBytes(tree.Path("secret.ipt"), GoodPart());
         // No one gets the right to read. The folder can still be listed, so the file is found and
         // fails on opening, which is why it is logged here with a reason.
         chmod(tree.Path("secret.ipt").c_str(), 0200);
         TreeOutcome o;
         o.recorded = {"good.ipt"};
         o.logged = {"secret.ipt"};
         o.reasons = {"Permission denied"};
         o.asNobody = geteuid() == 0;
         return o;
       }},
      {"LinkLoopOfFolders",
       [](const TempTree& tree) {
         fs::create_directories(tree.Path("a"));
         WriteBytes(tree.Path("a/inner.ipt"), GoodPart());
         // Three links lead back up: a/up and a/sub/back to the tree's root, and a/self to its own
         // folder. Following them would give the same two parts again under longer and longer
         // paths, so each may be recorded once only.
         tree.Link("a/up", "..");
         tree.Link("a/self", ".");
         fs::create_directories(tree.Path("a/sub"));
         tree.Link("a/sub/back", "../..");
         TreeOutcome o;
         o.recorded = {"a/inner.ipt", "good.ipt"};
         return o;
       }},
      {"NamesOf255Bytes",
       [](const TempTree& tree) {
         // 255 bytes is the longest name that common Linux file systems take; the file's name gets
         // there with 251 + 4. A buffer without room for one more byte would show here.
         const std::string folder(255, 'f');
         const std::string file = std::string(251, 'n') + ".ipt";
         fs::create_directories(tree.Path(folder));
         WriteBytes(tree.Path(file), GoodPart());
         WriteBytes(tree.Path(folder + "/" + file), GoodPart());
         TreeOutcome o;
         o.recorded = {file, folder + "/" + file, "good.ipt"};
         return o;
       }},
      {"PathLongerThan4096Bytes",
       [](const TempTree& tree) {
         // A folder whose path has 3,900 bytes or so, a part file in it whose path passes 4,096,
         // and a folder below whose own path does.
         const std::string deep = DeepFolder(tree, 3900, 200);
         // The name has 254 bytes, so with its slash it adds 255 to the folder's path. From a
         // folder of 4,040 bytes that gives 4,295, past the limit though the folder itself is
         // within it.
         const std::string file = deep + "/" + std::string(250, 'p') + ".ipt";
         WriteDeep(tree, file, GoodPart());
         // Starts from the root again and passes through the folders of the first call before it
         // adds new ones, so the first part lies on the way to the second.
         const std::string deeper = DeepFolder(tree, 4300, 200);
         WriteDeep(tree, deeper + "/beyond.ipt", GoodPart());
         TreeOutcome o;
         o.recorded = {"good.ipt", file, deeper + "/beyond.ipt"};
         return o;
       }},
  };
  return rows;
}

void PrintTo(const TreeRow& row, std::ostream* os) { *os << row.name; }

class OddTree : public ::testing::TestWithParam<TreeRow> {
 protected:
  void SetUp() override {
    ResetGlobals();
    chmod(tree_.Root().c_str(), 0755);
    // Open to all, because the scan may run without root's rights and has to make its log here.
    chmod(scratch_.Root().c_str(), 0777);
    WriteBytes(tree_.Path("good.ipt"), GoodPart());
    // Runs after the modes were set and good.ipt was written, so a row can rely on both and may
    // take rights away below the root.
    outcome_ = GetParam().build(tree_);
    if (!outcome_.skip.empty()) GTEST_SKIP() << outcome_.skip;
  }
  void TearDown() override { ResetGlobals(); }

  std::string Absolute(const std::string& relative) const { return tree_.Path(relative); }

  TempTree tree_;
  TempTree scratch_;
  TreeOutcome outcome_;
};

// Puts a whole outcome into one string, the only form in which a result comes back from another
// process. The length of cut is taken off each path: with "/tmp/t/", seven characters,
// "/tmp/t/good.ipt" becomes "good.ipt". The min keeps substr from throwing on a path shorter than
// that.
std::string Summary(Strings recorded, Strings logged, const std::string& cut) {
  // Only the recorded files are sorted. The logged ones keep their order, so a row with several
  // would have to list them as the scan meets them.
  std::sort(recorded.begin(), recorded.end());
  std::string text = "recorded:";
  for (const std::string& r : recorded) text += " " + r.substr(std::min(cut.size(), r.size()));
  text += "\nlogged:";
  for (const std::string& l : logged) text += " " + l.substr(std::min(cut.size(), l.size()));
  return text;
}

TEST_P(OddTree, TheScanGoesOnAndRecordsWhatItCanReach) {
  const std::string cut = tree_.Root() + "/";
  const std::string log = scratch_.Path("Error.log");
  auto scan = [&] {
    const test::ScanRun run = test::ScanWithRealServer(tree_.Root(), log);
    std::string text = Summary(run.recorded, run.logged, cut);
    for (const ScanFailure& f : run.failures) text += "\nfailure: " + f.description;
    return text;
  };
  // The same function runs either way, so the text to compare is built alike with and without
  // root's rights.
  const std::string got = outcome_.asNobody ? test::AsNobody(scan) : scan();
  // The rows hold relative paths already, so nothing is cut off here.
  std::string expected = Summary(outcome_.recorded, outcome_.logged, "");
  for (std::size_t i = 0; i < outcome_.logged.size(); ++i) {
    expected += "\nfailure: " + Absolute(outcome_.logged[i]) + ": " + outcome_.reasons[i];
  }
  EXPECT_EQ(got, expected);
}

TEST_P(OddTree, TheProgramListsWhatItCanReachAndNamesWhatFailed) {
  const test::ProgramRun run =
      test::RunReportProgram({"search", tree_.Root()}, scratch_.Root(), outcome_.asNobody);
  // Either kind of trouble makes the run incomplete. The odd trees in which all can be reached
  // must end with 0.
  EXPECT_EQ(run.status, outcome_.logged.empty() && outcome_.unlisted.empty() ? 0 : 1) << run.err;
  EXPECT_EQ(Summary(run.listed, {}, tree_.Root() + "/"), Summary(outcome_.recorded, {}, ""));
  std::string err;
  // Folders come before files in the expected text. No row has both, so the table says nothing
  // about their order in a mixed run.
  for (const std::string& folder : outcome_.unlisted) {
    err +=
        "vellum-report: cannot list the folder \"" + Absolute(folder) + "\": Permission denied\n";
  }
  for (std::size_t i = 0; i < outcome_.logged.size(); ++i) {
    const std::string path = Absolute(outcome_.logged[i]);
    err += "vellum-report: " + path + ": " + outcome_.reasons[i] + "\n";
  }
  EXPECT_EQ(run.err, err);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, OddTree, ::testing::ValuesIn(OddTrees()), RowName<TreeRow>);

// ---- An error log that cannot be written: the scan goes on, the reason is told once.

struct LogRow {
  std::string name;
  // Makes the log's place unwritable; returns the log path, or empty with `skip` set.
  std::function<std::string(const TempTree& tree, std::optional<Mount>& mount, std::string& skip)>
      prepare;
  std::string reason;  // the system's reason in the description
};

// A folder that nobody may create files in: a read-only bind when root, else no write bits.
std::string ReadOnlyFolder(const std::string& folder, std::optional<Mount>& mount) {
  // Made before the rights go, because afterwards nothing can be created. A caller that wants an
  // old report inside has to write it before this call too.
  fs::create_directories(folder);
  if (geteuid() == 0) {
    // Permission bits do not stop root, but a read-only mount does. The mount is handed to the
    // caller's optional, which must live as long as the folder has to stay read-only.
    mount = Mount::ReadOnly(folder);
    if (!mount) return "cannot bind a folder read-only here";
  } else {
    chmod(folder.c_str(), 0555);
  }
  // Tries it out instead of trusting the step above, so a machine on which the folder still takes
  // files skips the row and does not fail it.
  return test::CanCreateIn(folder) ? "the folder stays writable" : "";
}

// A tiny file system, filled up.
std::string FullFolder(const std::string& folder, std::optional<Mount>& mount, std::size_t bytes) {
  if (geteuid() != 0) return "mounting a tiny tmpfs needs root";
  fs::create_directories(folder);
  // Only mounts the small file system. Filling it is left to the caller, who may first have to put
  // an old report there.
  mount = Mount::Tmpfs(folder, bytes);
  if (!mount) return "cannot mount a tmpfs here";
  return "";
}

const std::vector<LogRow>& UnwritableLogs() {
  static const std::vector<LogRow> rows = {
      {"LogFolderIsARegularFile",
       [](const TempTree& t, std::optional<Mount>&, std::string&) {
         // A regular file where the log's folder should be, so the path cannot be opened whatever
         // the rights are, as root too.
         WriteBytes(t.Path("plain"), "not a folder");
         return t.Path("plain/Error.log");
       },
       "Not a directory"},
      {"LogFolderReadOnly",
       [](const TempTree& t, std::optional<Mount>& mount, std::string& skip) {
         skip = ReadOnlyFolder(t.Path("logs"), mount);
         return t.Path("logs/Error.log");
       },
       geteuid() == 0 ? "Read-only file system" : "Permission denied"},
      {"LogIsAFifoWithoutReader",
       // Opening it for writing would wait for a reader that never comes.
       [](const TempTree& t, std::optional<Mount>&, std::string& skip) {
         // Opened without waiting, a FIFO with no reader gives the reason this row expects.
         if (mkfifo(t.Path("Error.log").c_str(), 0644) != 0) skip = "mkfifo failed";
         return t.Path("Error.log");
       },
       "No such device or address"},
      {"LogOnAFullFilesystem",
       [](const TempTree& t, std::optional<Mount>& mount, std::string& skip) {
         skip = FullFolder(t.Path("logs"), mount, 16 * 1024);
         // Only when the mount stands. Otherwise the folder would be on the machine's own disk,
         // and that would be filled.
         if (skip.empty()) test::FillUp(t.Path("logs"));
         return t.Path("logs/Error.log");
       },
       "No space left on device"},
  };
  return rows;
}

void PrintTo(const LogRow& row, std::ostream* os) { *os << row.name; }

class UnwritableLog : public ::testing::TestWithParam<LogRow> {
 protected:
  void SetUp() override { ResetGlobals(); }
  void TearDown() override {
    // The file system has to go before the trees are removed, since a mounted folder cannot be
    // deleted.
    mount_.reset();
    ResetGlobals();
  }
  TempTree tree_;
  TempTree scratch_;
  // Declared after the trees, so it is also destroyed before them.
  std::optional<Mount> mount_;
};

TEST_P(UnwritableLog, TheScanGoesOnAndTellsWhyOnce) {
  std::string skip;
  // The log's place is made in the scratch tree, so that its files are not among those the scan
  // walks over.
  const std::string log = GetParam().prepare(scratch_, mount_, skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  WriteBytes(tree_.Path("good.ipt"), GoodPart());
  // Two bad files, one of them in a subfolder, give the scan more than one line to log. Only so
  // can the test show that the reason is told once and that later files are still reported.
  WriteBytes(tree_.Path("bad.ipt"), "not a part");
  fs::create_directories(tree_.Path("sub"));
  WriteBytes(tree_.Path("sub/worse.ipt"), "not a part either");

  const test::ScanRun run = test::ScanWithRealServer(tree_.Root(), log);
  EXPECT_EQ(run.recorded, Strings{tree_.Path("good.ipt")});
  // Checked with ASSERT, because the next line takes both entries by index.
  ASSERT_EQ(run.failures.size(), 2u);
  Strings failed{run.failures[0].path, run.failures[1].path};
  std::sort(failed.begin(), failed.end());
  EXPECT_EQ(failed, (Strings{tree_.Path("bad.ipt"), tree_.Path("sub/worse.ipt")}));
  ASSERT_TRUE(run.result.logProblem);
  EXPECT_EQ(*run.result.logProblem,
            "Cannot write the error log \"" + log + "\": " + GetParam().reason);
  // The log cannot be read back, yet no failure is lost: both came back through the result above.
  EXPECT_TRUE(run.logged.empty());
}

INSTANTIATE_TEST_SUITE_P(Catalogue, UnwritableLog, ::testing::ValuesIn(UnwritableLogs()),
                         RowName<LogRow>);

// ---- A report target that cannot take the report: the old one stays, no temporary file is left.

struct TargetRow {
  std::string name;
  // Makes the folder (holding the old report, if any) unable to take a new one; returns why that
  // cannot be done here, or empty.
  std::function<std::string(const std::string& folder, const std::string& target,
                            std::optional<Mount>& mount)>
      prepare;
  std::string reason;  // what the description gives after the report's name
  // What the description names besides the target: the file a link leads to.
  std::string linkedTo = "";
  // The program sees it before its walk; a full disk shows only when the report is written.
  bool refusedAtOnce = true;
};

// The description of a report that could not be written.
std::string CannotWrite(const TargetRow& row, const std::string& folder,
                        const std::string& target) {
  // Must match the writer's wording exactly. For the row with a link it gives: Cannot write the
  // report "F/report.vlm" (a link to "F/missing/r.vlm"): No such file or directory, where F is the
  // folder.
  std::string what = "Cannot write the report \"" + target + "\"";
  if (!row.linkedTo.empty()) what += " (a link to \"" + folder + "/" + row.linkedTo + "\")";
  return what + ": " + row.reason;
}

// Each name of the folder with its bytes, or where it links to: what a failed write must keep.
Strings FolderState(const std::string& folder) {
  Strings state;
  // A folder that does not exist gives the same empty state as an empty one, so the row without a
  // folder can be compared like the others.
  if (!fs::is_directory(folder)) return state;
  for (const auto& e : fs::directory_iterator(folder)) {
    // A link is described by where it leads and is not read: its target may be missing, and
    // replacing the link by a file must show as a change.
    const std::string bytes = e.is_symlink() ? "" : ReadBytes(e.path());
    // Files of 1,000 bytes or more appear with their size only, which keeps the bytes that fill
    // the small file system out of a failure message. A temporary file left behind shows as one
    // more name.
    state.push_back(e.path().filename().string() + " " +
                    (e.is_symlink()        ? "-> " + fs::read_symlink(e.path()).string()
                     : bytes.size() < 1000 ? bytes
                                           : std::to_string(bytes.size()) + " bytes"));
  }
  std::sort(state.begin(), state.end());
  return state;
}

// One report format: the name for the test, the extension for the target, and the call that writes
// the records gathered so far.
struct Writer {
  std::string name;
  std::string extension;
  std::function<void(const std::string&)> write;
};

const std::vector<TargetRow>& UnwritableTargets() {
  static const std::vector<TargetRow> rows = {
      {"FullFilesystem",
       [](const std::string& folder, const std::string& target, std::optional<Mount>& mount) {
         // The order matters: mount, write the old report, then fill what is left. The old report
         // needs its room before the disk is full.
         const std::string skip = FullFolder(folder, mount, 64 * 1024);
         if (skip.empty()) {
           WriteBytes(target, "old report");
           test::FillUp(folder);
         }
         return skip;
       },
       "No space left on device", "", false},
      {"ReadOnlyFolder",
       [](const std::string& folder, const std::string& target, std::optional<Mount>& mount) {
         fs::create_directories(folder);
         // Written while the folder still takes files; ReadOnlyFolder closes it afterwards.
         WriteBytes(target, "old report");
         return ReadOnlyFolder(folder, mount);
       },
       // On a read-only file system the file itself counts as read-only.
       geteuid() == 0 ? "the file is read-only" : "Permission denied"},
      {"ReadOnlyFolderNoOldReport",
       [](const std::string& folder, const std::string&, std::optional<Mount>& mount) {
         return ReadOnlyFolder(folder, mount);
       },
       geteuid() == 0 ? "Read-only file system" : "Permission denied"},
      {"ReadOnlyFile",
       [](const std::string& folder, const std::string& target, std::optional<Mount>&) {
         fs::create_directories(folder);
         WriteBytes(target, "old report");
         // Root could write this file in spite of its mode, yet the same refusal is expected for
         // root. It therefore has to come from looking at the mode, not from a failed open.
         chmod(target.c_str(), 0444);
         return std::string();
       },
       "the file is read-only"},
      {"MissingFolder",
       [](const std::string&, const std::string&, std::optional<Mount>&) { return std::string(); },
       "No such file or directory"},
      // A shell's redirection would fail here too; replacing the link would lose it.
      {"DanglingLinkIntoAMissingFolder",
       [](const std::string& folder, const std::string& target, std::optional<Mount>&) {
         fs::create_directories(folder);
         // The link's target is relative, so it is looked up inside the reports folder, where no
         // folder called missing exists.
         fs::create_symlink("missing/r.vlm", target);
         return std::string();
       },
       "No such file or directory", "missing/r.vlm"},
  };
  return rows;
}

// Both formats meet all the targets, so they have to keep the old report in the same way and
// describe the failure in the same words.
const std::vector<Writer>& Writers() {
  static const std::vector<Writer> writers = {
      {"Text", ".vlm", [](const std::string& f) { WriteTextReport(f); }},
      {"Workbook", ".xls", [](const std::string& f) { WriteExcelReport(f); }},
  };
  return writers;
}

void PrintTo(const TargetRow& row, std::ostream* os) { *os << row.name; }
void PrintTo(const Writer& writer, std::ostream* os) { *os << writer.name; }

class UnwritableReport : public ::testing::TestWithParam<std::tuple<TargetRow, Writer>> {
 protected:
  void SetUp() override { ResetGlobals(); }
  void TearDown() override {
    // Unmounted before the tree goes, as in UnwritableLog.
    mount_.reset();
    ResetGlobals();
  }
  TempTree tree_;
  std::optional<Mount> mount_;
};

TEST_P(UnwritableReport, TheOldReportStaysAndNoTemporaryFileIsLeft) {
  const auto& [row, writer] = GetParam();
  const std::string folder = tree_.Path("reports");
  const std::string target = folder + "/report" + writer.extension;
  const std::string skip = row.prepare(folder, target, mount_);
  if (!skip.empty()) GTEST_SKIP() << skip;
  // Taken after the row was prepared, so the old report, the link and the filling bytes all belong
  // to what must not change.
  const Strings before = FolderState(folder);

  // More than the tiny file system holds.
  ResetFiles();
  // 200 names of more than 1,000 characters make over 200,000 bytes, against 65,536 in the small
  // file system. The text must not fit even if the old report's room were given back.
  for (int i = 0; i < 200; ++i) {
    File record;
    // Distinct texts: the workbook stores each text once.
    record.SetBrowserName(std::to_string(i) + std::string(1000, 'b'));
    record.SetName("part" + std::to_string(i) + ".ipt");
    AllFiles->Add(std::move(record));
  }
  try {
    writer.write(target);
    ADD_FAILURE() << "the report was written";
  } catch (const Error& e) {
    EXPECT_EQ(e.Description(), CannotWrite(row, folder, target));
  }
  // Compared while the mount still stands. The state lists all names in the folder, so this one
  // line covers the old report and any file left beside it.
  EXPECT_EQ(FolderState(folder), before);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, UnwritableReport,
                         ::testing::Combine(::testing::ValuesIn(UnwritableTargets()),
                                            ::testing::ValuesIn(Writers())),
                         [](const ::testing::TestParamInfo<std::tuple<TargetRow, Writer>>& info) {
                           // Joins the two names, as in FullFilesystemText. The six targets and
                           // two writers give twelve tests.
                           return std::get<0>(info.param).name + std::get<1>(info.param).name;
                         });

// Every command of vellum-report: exit status 2, one message, the old report kept. A target it
// can see is refused before the walk, so the damaged part below is never named.
struct CommandRow {
  // Joined to the target's name, so these names too are letters only.
  std::string name;
  std::function<Strings(const TempTree&)> operands;
};

// The operands are built from the tree when the test runs. The option -o and the target are added
// by the test, so a row for a new command lists only what comes before them.
const std::vector<CommandRow>& ReportingCommands() {
  static const std::vector<CommandRow> rows = {
      {"Open",
       [](const TempTree& t) {
         return Strings{"open", t.Path("proj/asm.iam")};
       }},
      {"Search",
       [](const TempTree& t) {
         return Strings{"search", t.Path("proj")};
       }},
      {"Check",
       [](const TempTree& t) {
         return Strings{"check", t.Path("proj")};
       }},
      {"WhereUsed",
       [](const TempTree& t) {
         return Strings{"where-used", t.Path("proj/p.ipt"), t.Path("proj")};
       }},
      {"WhereUsedAtEveryLevel",
       [](const TempTree& t) {
         return Strings{"where-used", "--levels", "all", t.Path("proj/p.ipt"), t.Path("proj")};
       }},
      {"Audit",
       [](const TempTree& t) {
         return Strings{"audit", t.Path("proj")};
       }},
      {"Census",
       [](const TempTree& t) {
         return Strings{"census", "--order", t.Path("proj")};
       }},
  };
  return rows;
}

void PrintTo(const CommandRow& row, std::ostream* os) { *os << row.name; }

class UnwritableReportOfACommand
    : public ::testing::TestWithParam<std::tuple<TargetRow, CommandRow>> {
 protected:
  void TearDown() override { mount_.reset(); }
  TempTree tree_;
  TempTree scratch_;
  std::optional<Mount> mount_;
};

TEST_P(UnwritableReportOfACommand, ExitsWithTwoAndKeepsTheOldReport) {
  const auto& [row, command] = GetParam();
  // The assembly names one part that exists and one that does not, so that the commands that look
  // at references have something to report in each case.
  fx::DocumentLayout assembly;
  assembly.storedPath = "C:\\P\\asm.iam";
  fx::EntryLayout entry, gone;
  entry.path = "C:\\P\\p.ipt";
  gone.path = "C:\\P\\gone.ipt";  // a row for check's report too
  assembly.entries = {entry, gone};
  // WriteBytes makes no folders, so Add comes first to bring proj into being; the empty file is
  // then overwritten with the real assembly.
  tree_.Add("proj/asm.iam", "");
  WriteBytes(tree_.Path("proj/asm.iam"),
             fx::WriteCompoundFile(fx::DocumentStreams(assembly), fx::AssemblyClsid));
  WriteBytes(tree_.Path("proj/p.ipt"), GoodPart());
  // Works as a tripwire: a walk over proj would name this file in the program's messages.
  WriteBytes(tree_.Path("proj/bad.ipt"), "not a compound file");

  const std::string folder = tree_.Path("reports");
  const std::string target = folder + "/report.vlm";
  const std::string skip = row.prepare(folder, target, mount_);
  if (!skip.empty()) GTEST_SKIP() << skip;
  const Strings before = FolderState(folder);

  Strings args = command.operands(tree_);
  args.insert(args.end(), {"-o", target});
  const test::ProgramRun run = test::RunReportProgram(args, scratch_.Root());
  EXPECT_EQ(run.status, 2) << run.err;
  const std::string message = test::ProgramMessage(CannotWrite(row, folder, target));
  // Refused at once, the program's only message is the one about the target. On a full disk the
  // walk has already taken place and may have named the damaged part, so the message is only
  // searched for.
  if (row.refusedAtOnce) {
    EXPECT_EQ(run.err, message);
  } else {
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
  }
  EXPECT_EQ(FolderState(folder), before);
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, UnwritableReportOfACommand,
    ::testing::Combine(::testing::ValuesIn(UnwritableTargets()),
                       ::testing::ValuesIn(ReportingCommands())),
    [](const ::testing::TestParamInfo<std::tuple<TargetRow, CommandRow>>& info) {
      // The six targets and seven commands give 42 tests, such as ReadOnlyFileAudit.
      return std::get<0>(info.param).name + std::get<1>(info.param).name;
    });

// ---- Open: a damaged member is listed in error; a damaged chosen document is an error.

struct MemberRow {
  std::string name;
  Maker make;
};

// Gives member i the id Id16(10 + i) and the reference number i + 1, so two members get 10 and 11,
// and 1 and 2. The id is narrowed to one byte and therefore stays distinct for up to 246 members.
// The stored folder is not the one on the disk, so members must be found beside the assembly.
std::string Assembly(const std::vector<std::string>& memberNames) {
  fx::DocumentLayout layout;
  layout.storedPath = "C:\\Users\\ann\\proj\\asm.iam";
  for (std::size_t i = 0; i < memberNames.size(); ++i) {
    fx::EntryLayout entry;
    entry.path = "C:\\Users\\ann\\proj\\" + memberNames[i];
    entry.internalName = fx::Id16(static_cast<std::uint8_t>(10 + i));
    entry.refId = static_cast<std::uint32_t>(i + 1);
    layout.entries.push_back(entry);
  }
  return fx::WriteCompoundFile(fx::DocumentStreams(layout), fx::AssemblyClsid);
}

// Borrows the makers of the bad files, so the same damage is met once as a file of its own and
// once as a member. Only rows that need no special rights are taken, as the fixture treats a
// reason to skip as a failure.
const std::vector<MemberRow>& DamagedMembers() {
  static const std::vector<MemberRow> rows = {
      {"NotACompoundFile", Bytes([] { return std::string("no part"); })},
      {"FatChainLoop", BadFileMaker("FatChainLoop")},
      {"Fifo", BadFileMaker("Fifo")},
      {"DocumentStreamMissing", BadFileMaker("DocumentStreamMissing")},
      {"DatabaseAllZero", BadFileMaker("DatabaseAllZero")},
  };
  return rows;
}

void PrintTo(const MemberRow& row, std::ostream* os) { *os << row.name; }

class OpenDamagedMember : public ::testing::TestWithParam<MemberRow> {
 protected:
  void SetUp() override {
    ResetGlobals();
    // The damaged member comes first, so the good one is reached only if the listing goes on after
    // it.
    WriteBytes(tree_.Path("asm.iam"), Assembly({"bad.ipt", "good.ipt"}));
    WriteBytes(tree_.Path("good.ipt"), GoodPart());
    ASSERT_EQ(GetParam().make(tree_.Path("bad.ipt")), "");
  }
  void TearDown() override { ResetGlobals(); }
  TempTree tree_;
  TempTree scratch_;
};

TEST_P(OpenDamagedMember, IsListedInErrorAndTheListingGoesOn) {
  ListingOptions options;
  options.server = CreateApprenticeServer();
  const ListingResult result = RunGathering(ListingMode::Open, tree_.Path("asm.iam"), options);
  EXPECT_FALSE(result.openError) << result.openError->Description();
  ASSERT_TRUE(result.files);
  // Two entries, the members; the assembly itself is not among them. Item counts from 1.
  ASSERT_EQ(result.files->Count(), 2u);
  EXPECT_EQ(result.files->Item(1)->Name(), "bad.ipt");
  // The folder on the disk with a closing slash, not the one stored in the assembly.
  EXPECT_EQ(result.files->Item(1)->Path(), tree_.Root() + "/");
  EXPECT_EQ(result.files->Item(1)->HealthStatus(), "InErrorHealth");
  EXPECT_EQ(result.files->Item(2)->Name(), "good.ipt");
  EXPECT_EQ(result.files->Item(2)->HealthStatus(), "UpToDateHealth");

  const test::ProgramRun run =
      test::RunReportProgram({"open", tree_.Path("asm.iam")}, scratch_.Root());
  // The member is named with its reason, and the run counts as incomplete.
  EXPECT_EQ(run.status, 1) << run.err;
  // Found at position 0 means that the text starts with it.
  EXPECT_EQ(run.err.rfind("vellum-report: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(tree_.Path("bad.ipt")), std::string::npos) << run.err;
  // Not sorted here: members are listed in the order of the assembly's references.
  EXPECT_EQ(run.listed, (Strings{tree_.Path("bad.ipt"), tree_.Path("good.ipt")}));
  EXPECT_NE(run.out.find("|InErrorHealth|"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, OpenDamagedMember, ::testing::ValuesIn(DamagedMembers()),
                         RowName<MemberRow>);

// ---- Open: stored paths that would make resolution deep, slow or wide find nothing, at once.

struct HostileReferenceRow {
  std::string name;
  // Makes the tree below the assembly's folder; returns the assembly's stored path and its one
  // reference's stored path.
  std::function<std::pair<std::string, std::string>(const TempTree& tree)> build;
};

// Reserves the full length first, because some rows ask for hundreds of thousands of repeats.
std::string Repeat(const std::string& part, std::size_t times) {
  std::string text;
  text.reserve(part.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += part;
  return text;
}

// The rows go for depth, length and breadth in turn. What they share is the outcome: the one
// reference leads to no file, so it must be listed as missing without an error.
const std::vector<HostileReferenceRow>& HostileReferences() {
  static const std::vector<HostileReferenceRow> rows = {
      {"ReferenceOf800000Components",
       [](const TempTree&) {
         return std::pair{std::string("C:\\p\\asm.iam"),
                          "C:\\p\\" + Repeat("..\\", 800000) + "x.ipt"};
       }},
      {"ReferenceOf5000Components",
       [](const TempTree&) {
         return std::pair{std::string("C:\\p\\asm.iam"), "C:\\p\\" + Repeat("d\\", 5000) + "x.ipt"};
       }},
      {"StoredPathOf100000Components",
       [](const TempTree&) {
         return std::pair{"C:\\" + Repeat("d\\", 100000) + "asm.iam", std::string("C:\\d\\x.ipt")};
       }},
      {"StoredPathOf4000Components",
       // Within the limits: the walk climbs 4,000 levels no more than it may, three.
       [](const TempTree&) {
         return std::pair{"C:\\" + Repeat("d\\", 4000) + "asm.iam", std::string("C:\\x.ipt")};
       }},
      {"LinkToItsOwnFolderAtEveryLevel",
       // d -> . makes d\d\d\... a real path of any depth, until it is too long for the system.
       [](const TempTree& tree) {
         // The link is made in the folder p, which the test creates before it calls this function.
         tree.Link("p/d", ".");
         return std::pair{std::string("C:\\p\\asm.iam"), "C:\\p\\" + Repeat("d\\", 4000) + "x.ipt"};
       }},
      {"CaseVariantsAtEveryLevel",
       // a and A at each of 30 levels (A a link to a): one of them is followed per level.
       [](const TempTree& tree) {
         std::string folder = "p";
         // Trying both spellings at each level would mean 2^30 paths, over a billion. Following
         // one for each level takes 30 steps, and the file at the end is missing either way.
         for (int i = 0; i < 30; ++i) {
           fs::create_directories(tree.Path(folder + "/a"));
           tree.Link(folder + "/A", "a");
           folder += "/a";
         }
         return std::pair{std::string("C:\\p\\asm.iam"),
                          "C:\\p\\" + Repeat("a\\", 30) + "missing.ipt"};
       }},
      {"ReferenceClimbingToTheRoot",
       // Ten levels up reaches / and a file that exists there; no walk climbs past three.
       [](const TempTree&) {
         return std::pair{std::string("C:\\p\\asm.iam"),
                          "C:\\p\\" + Repeat("..\\", 10) + "etc\\passwd"};
       }},
  };
  return rows;
}

void PrintTo(const HostileReferenceRow& row, std::ostream* os) { *os << row.name; }

class OpenHostileReference : public ::testing::TestWithParam<HostileReferenceRow> {
 protected:
  void SetUp() override { ResetGlobals(); }
  void TearDown() override { ResetGlobals(); }
  TempTree tree_;
  TempTree scratch_;
};

TEST_P(OpenHostileReference, IsAMissingMemberAndTheOpenSucceeds) {
  // Comes before build, because some rows put links and folders inside p.
  fs::create_directories(tree_.Path("p"));
  const auto [storedPath, referencePath] = GetParam().build(tree_);
  fx::DocumentLayout layout;
  layout.storedPath = storedPath;
  fx::EntryLayout entry;
  entry.path = referencePath;
  entry.internalName = fx::Id16(10);
  layout.entries = {entry};
  const std::string assembly = tree_.Path("p/asm.iam");
  WriteBytes(assembly, fx::WriteCompoundFile(fx::DocumentStreams(layout), fx::AssemblyClsid));

  ListingOptions options;
  options.server = CreateApprenticeServer();
  const ListingResult result = RunGathering(ListingMode::Open, assembly, options);
  EXPECT_FALSE(result.openError) << result.openError->Description();
  ASSERT_TRUE(result.files);
  ASSERT_EQ(result.files->Count(), 1u);
  // One reference, listed as missing. Had a walk found some file, the health would be another.
  EXPECT_EQ(result.files->Item(1)->HealthStatus(), "DeletedHealth");
  // Clears what the gathering left behind before the program's run is looked at.
  ResetGlobals();

  const test::ProgramRun run = test::RunReportProgram({"open", assembly}, scratch_.Root());
  // A missing member leaves the run complete, unlike a damaged one, which gives status 1 in
  // OpenDamagedMember.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.listed.size(), 1u);
  // Only the start of the output is shown on failure, since a stored path here can have millions
  // of characters.
  EXPECT_NE(run.out.find("|DeletedHealth|"), std::string::npos) << run.out.substr(0, 300);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, OpenHostileReference, ::testing::ValuesIn(HostileReferences()),
                         RowName<HostileReferenceRow>);

TEST(OpenDamagedDocument, GivesAClearErrorAndListsNothing) {
  ResetGlobals();
  TempTree tree, scratch;
  std::string bytes = Assembly({"good.ipt"});
  // Leaves the header and one sector of 512 bytes. The file still passes as a compound file, but
  // the sectors its header points to are gone, hence an error about a sector and not about the
  // format.
  bytes.resize(1024);
  WriteBytes(tree.Path("asm.iam"), bytes);
  WriteBytes(tree.Path("good.ipt"), GoodPart());
  const std::string description =
      "Damaged compound file (sector number out of range): " + tree.Path("asm.iam");

  ListingOptions options;
  options.server = CreateApprenticeServer();
  const ListingResult result = RunGathering(ListingMode::Open, tree.Path("asm.iam"), options);
  // Must hold before the description is read through it. The result still carries a list of files,
  // an empty one, so callers need not tell the two cases apart.
  ASSERT_TRUE(result.openError);
  EXPECT_EQ(result.openError->Description(), description);
  ASSERT_TRUE(result.files);
  EXPECT_EQ(result.files->Count(), 0u);
  ResetGlobals();

  const std::string report = scratch.Path("old.vlm");
  WriteBytes(report, "old report");
  const test::ProgramRun run =
      test::RunReportProgram({"open", tree.Path("asm.iam"), "-o", report}, scratch.Root());
  // The document asked for cannot be read, so there is no listing at all and the status is 2.
  // Damage in a mere member gives 1.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, test::ProgramMessage(description));
  // The report target could be written; it is kept because the run has nothing to put in its
  // place.
  EXPECT_EQ(ReadBytes(report), "old report");
}

}  // namespace
}  // namespace vellum
