// The compound-file reader on damaged and hostile input, on files that are not regular files, and
// its laziness.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "Fixtures.h"
#include "core/Error.h"
#include "inventor/CompoundFile.h"
#include "inventor/InventorFacts.h"
#include "inventor/InventorFile.h"

namespace vellum {
namespace {

using test::GetU32;
using test::PutU32;

// A part whose document stream spans many regular sectors.
std::string BigDocument(unsigned sectorSize = 512) {
  test::DocumentLayout layout;
  // These zeros alone fill 40 sectors of 512 bytes or 5 of 4096. They also lift the stream over
  // the 4096 bytes below which a compound file keeps a stream in the mini stream.
  layout.region = std::string(20000, '\0');
  return test::WriteCompoundFile(test::DocumentStreams(layout), test::PartClsid, sectorSize);
}

// Turns the three outcomes of a read into one text for the tables below: an error thrown, a
// problem noted in facts that were still returned (marked "read, but"), or neither.
std::string Description(const std::string& bytes) {
  try {
    // Damage within the model information set costs the compacted flag only, and is told.
    const InventorFacts facts = ReadInventorBytes(bytes, "x.ipt");
    if (facts.problem) return "read, but " + *facts.problem;
  } catch (const Error& e) {
    return e.Description();
  }
  return "read without error";
}

// The baseline for the damage tests: the undamaged fixture must read in both sector sizes, or an
// error after an edit would say nothing about the edit.
TEST(CompoundFileTest, FixtureReadsCleanly) {
  EXPECT_EQ(ReadInventorBytes(BigDocument(), "x.ipt").storedPath, "C:\\Work\\Doc.ipt");
  EXPECT_EQ(ReadInventorBytes(BigDocument(4096), "x.ipt").storedPath, "C:\\Work\\Doc.ipt");
}

TEST(CompoundFileTest, DamageGivesAClearError) {
  const std::string good = BigDocument();
  const std::size_t ufrx = test::EntryOffset(good, "UFRxDoc");
  const std::size_t info = test::EntryOffset(good, test::ModelInformation);
  ASSERT_NE(ufrx, std::string::npos);
  ASSERT_NE(info, std::string::npos);
  // A directory entry holds its stream's first sector at offset 116, and the FAT entry of that
  // sector names the next one. Both are taken from the good file, so the cases can bend a chain
  // known to be at least two sectors long.
  const std::uint32_t start = GetU32(good, ufrx + 116);
  const std::uint32_t second = GetU32(good, test::FatEntryOffset(good, start));
  const std::size_t rootChild = 76;  // the root entry is the first of the first directory sector
  // The header takes the first 512 bytes, so sector n starts at (n + 1) * 512: a directory in
  // sector 1 would start at byte 1024.
  const std::size_t rootEntry = (GetU32(good, 48) + 1) * 512;

  // Each damage works in place on a copy or cuts it short, so the offsets taken from the good file
  // hold in every case.
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* description;
  };
  // Neighbouring cases aim at different checks. A size of 22048 fits within the file and fails on
  // the chain, while 0xFFFFFFF0 fails on the file's size. A size of 4000 stays under the 4096-byte
  // limit, so the stream is still sought in the mini stream and fails there. Cases on the model
  // information stream expect "read, but", the others a thrown error.
  const Case cases[] = {
      {"truncated header", [](std::string& f) { f.resize(100); },
       "Not an Inventor document (not a compound file): x.ipt"},
      {"wrong signature", [](std::string& f) { f[3] = 'X'; },
       "Not an Inventor document (not a compound file): x.ipt"},
      {"header only", [](std::string& f) { f.resize(512); },
       "Damaged compound file (no sectors): x.ipt"},
      {"chain loops", [&](std::string& f) { PutU32(f, test::FatEntryOffset(f, second), start); },
       "Damaged compound file (sector chain loops): x.ipt"},
      {"sector out of range",
       [&](std::string& f) { PutU32(f, test::FatEntryOffset(f, start), 0x00FFFFFF); },
       "Damaged compound file (sector number out of range): x.ipt"},
      {"absurd FAT count", [](std::string& f) { PutU32(f, 44, 0x80000000); },
       "Damaged compound file (FAT sector count): x.ipt"},
      {"absurd directory count", [](std::string& f) { PutU32(f, 40, 0x80000000); },
       "Damaged compound file (directory sector count): x.ipt"},
      {"absurd mini FAT count", [](std::string& f) { PutU32(f, 64, 0x80000000); },
       "Damaged compound file (mini FAT sector count): x.ipt"},
      {"absurd DIFAT count", [](std::string& f) { PutU32(f, 72, 0x80000000); },
       "Damaged compound file (DIFAT sector count): x.ipt"},
      {"directory beyond the file", [](std::string& f) { PutU32(f, 48, 0x80000000); },
       "Damaged compound file (sector number out of range): x.ipt"},
      {"directory entry beyond the directory",
       [&](std::string& f) { PutU32(f, rootEntry + rootChild, 0x7FFFFFF0); },
       "Damaged compound file (directory entry out of range): x.ipt"},
      {"stream size beyond its chain", [&](std::string& f) { PutU32(f, ufrx + 120, 20000 + 2048); },
       "Damaged compound file (stream size beyond its chain): x.ipt"},
      {"stream size of 4 GB", [&](std::string& f) { PutU32(f, ufrx + 120, 0xFFFFFFF0); },
       "Damaged compound file (stream size beyond the file): x.ipt"},
      {"mini stream size beyond the container",
       [&](std::string& f) { PutU32(f, info + 120, 4000); },
       "read, but Damaged compound file (stream size beyond the mini stream): x.ipt"},
      {"mini chain loops",
       [&](std::string& f) {
         // Makes the stream's first mini sector its own successor. Header offset 60 gives the
         // first mini FAT sector and entries take 4 bytes: with that sector 2 and mini sector 3,
         // the entry is at 3 * 512 + 12 = 1548.
         const std::uint32_t mini = GetU32(f, info + 116);
         PutU32(f, (GetU32(f, 60) + 1) * 512 + 4 * mini, mini);
       },
       "read, but Damaged compound file (sector chain loops): x.ipt"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that damage doesn't add up.
    std::string bad = good;
    c.damage(bad);
    EXPECT_EQ(Description(bad), c.description) << c.name;
  }
}

TEST(CompoundFileTest, FilesReadOneAfterAnotherOrAtOnceKeepTheirOwnBytes) {
  // Buffers pass from file to file; nothing of one file may show in the next, damaged or not.
  test::DocumentLayout small;
  // The second file differs in path, internal name, length and sector size, so that bytes left
  // over from the other file would show.
  small.storedPath = "C:\\Small\\S.ipt";
  small.internalName = test::Id16(7);
  const std::string a = BigDocument();
  const std::string b =
      test::WriteCompoundFile(test::DocumentStreams(small), test::PartClsid, 4096);
  std::string looping = a;
  const std::size_t info = test::EntryOffset(looping, test::ModelInformation);
  const std::uint32_t mini = GetU32(looping, info + 116);
  // The same self-looping mini chain as in the damage table; reading it gives up part way, which
  // is when a buffer could be left in a bad state.
  PutU32(looping, (GetU32(looping, 60) + 1) * 512 + 4 * mini, mini);
  const InventorFacts factsA = ReadInventorBytes(a, "a.ipt");
  const InventorFacts factsB = ReadInventorBytes(b, "b.ipt");
  // If the two files agreed in these values, a leak from one to the other would pass unseen.
  ASSERT_NE(factsA.storedPath, factsB.storedPath);
  ASSERT_NE(factsA.internalName, factsB.internalName);
  // Repeated so that later rounds start with whatever the earlier ones left behind, with a good
  // file read straight after the damaged one.
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(ReadInventorBytes(looping, "bad.ipt").problem);
    EXPECT_EQ(ReadInventorBytes(b, "b.ipt").storedPath, factsB.storedPath);
    EXPECT_EQ(ReadInventorBytes(a, "a.ipt").internalName, factsA.internalName);
    EXPECT_EQ(ReadInventorBytes(b, "b.ipt").internalName, factsB.internalName);
  }

  CompoundFile fileA = CompoundFile::FromBytes(a, "a.ipt");
  CompoundFile fileB = CompoundFile::FromBytes(b, "b.ipt");
  // The dereference relies on the fixture having this stream at the root; FindChild gives an empty
  // result for a name it doesn't find.
  const std::uint32_t docA = *fileA.FindChild(CompoundFile::RootId, u"UFRxDoc");
  const std::uint32_t docB = *fileB.FindChild(CompoundFile::RootId, u"UFRxDoc");
  // The copies are made first and both views are then held together. If taking the second view
  // reused the bytes under the first, viewA would no longer equal copyA.
  const std::string copyA = fileA.ReadStream(docA);
  const std::string copyB = fileB.ReadStream(docB);
  const std::string_view viewA = fileA.ReadStreamView(docA);
  const std::string_view viewB = fileB.ReadStreamView(docB);
  EXPECT_EQ(viewA, copyA);
  EXPECT_EQ(viewB, copyB);
  EXPECT_NE(copyA, copyB);
}

TEST(CompoundFileTest, StreamSizesByVersion) {
  // Version 3 readers ignore the high half of a stream size; version 4 uses all 64 bits.
  std::string v3 = BigDocument(512);
  // Offset 124 is the high half of the 64-bit size at 120. Taken into account, this value would
  // put the size far beyond the file.
  PutU32(v3, test::EntryOffset(v3, "UFRxDoc") + 124, 0xDEADBEEF);
  EXPECT_EQ(ReadInventorBytes(v3, "x.ipt").storedPath, "C:\\Work\\Doc.ipt");
  std::string v4 = BigDocument(4096);
  // The 16-bit major version is at offset 26, so it forms the upper half of the little-endian
  // number read at 24.
  ASSERT_EQ(GetU32(v4, 24) >> 16, 4u);
  // Adds 0x100 * 2^32 = 2^40 bytes to the size, while the low half stays plausible. A reader that
  // dropped the high half would read the stream without complaint.
  PutU32(v4, test::EntryOffset(v4, "UFRxDoc") + 124, 0x100);
  EXPECT_EQ(Description(v4), "Damaged compound file (stream size beyond the file): x.ipt");
}

TEST(CompoundFileTest, FatSectorsBeyondTheHeaderAreFoundThroughTheDifat) {
  // More than 109 FAT sectors: the document's streams come after 8 MB of other data, so their
  // FAT entries lie in FAT sectors listed only in DIFAT sectors.
  std::vector<test::StreamData> streams = {{"Bulk", std::string(8 << 20, 'b')}};
  test::DocumentLayout layout;
  // More than 4096 bytes keeps the document stream in regular sectors, so reading it really needs
  // the far FAT entries.
  layout.region = std::string(6000, '\0');
  for (test::StreamData& s : test::DocumentStreams(layout)) streams.push_back(s);
  const std::string file = test::WriteCompoundFile(streams, test::PartClsid);
  // The bulk stream alone takes 8388608 / 512 = 16384 sectors. A FAT sector holds 128 entries,
  // which makes 128 FAT sectors, more than the 109 the header has room for.
  ASSERT_GT(GetU32(file, 44), 109u);
  ASSERT_GE(GetU32(file, 72), 1u);
  EXPECT_EQ(ReadInventorBytes(file, "x.ipt").storedPath, "C:\\Work\\Doc.ipt");

  std::string noDifat = file;
  // With no DIFAT sectors declared, the header's 109 places can't account for the FAT count, and
  // the contradiction must be reported.
  PutU32(noDifat, 72, 0);
  EXPECT_EQ(Description(noDifat), "Damaged compound file (FAT sector count): x.ipt");
  std::string lostDifat = file;
  // Here the counts agree, but the first DIFAT sector lies outside the file.
  PutU32(lostDifat, 68, 0x7FFFFFF0);
  EXPECT_EQ(Description(lostDifat), "Damaged compound file (sector number out of range): x.ipt");
}

TEST(CompoundFileTest, SiblingLoopIsFoundWhereverTheWalkGoes) {
  // Without the model information stream the reader walks all of the root's children.
  std::vector<test::StreamData> streams = test::DocumentStreams({});
  // Relies on DocumentStreams giving the model information stream last.
  streams.pop_back();
  std::string file = test::WriteCompoundFile(streams, test::PartClsid);
  const std::size_t rootEntry = (GetU32(file, 48) + 1) * 512;
  // The root's child field names the top of the tree that its children form.
  const std::uint32_t top = GetU32(file, rootEntry + 76);
  const std::size_t ufrx = test::EntryOffset(file, "UFRxDoc");
  // Both sibling links of UFRxDoc now lead back to the top, so a walk comes round again whichever
  // side it takes first.
  PutU32(file, ufrx + 68, top);
  PutU32(file, ufrx + 72, top);
  EXPECT_EQ(Description(file), "Damaged compound file (directory tree loops): x.ipt");

  // Opening must still succeed, since it stands outside EXPECT_THROW; the loop is found when the
  // children are listed.
  CompoundFile compound = CompoundFile::FromBytes(file, "x.ipt");
  EXPECT_THROW(compound.Children(CompoundFile::RootId), Error);
}

// Covers ASCII, accented Latin and Cyrillic letters, and a name that is merely the beginning of
// another, which must not count as equal.
TEST(CompoundFileTest, NamesCompareByUpperCase) {
  EXPECT_TRUE(CompoundFile::NamesEqual(u"RSeDb", u"rsedb"));
  EXPECT_TRUE(CompoundFile::NamesEqual(u"Ärger", u"äRGER"));
  EXPECT_TRUE(CompoundFile::NamesEqual(u"Деталь", u"ДЕТАЛЬ"));
  EXPECT_FALSE(CompoundFile::NamesEqual(u"RSeDb", u"RSeDb2"));
  EXPECT_FALSE(CompoundFile::NamesEqual(u"V1", u"V2"));
}

// Counts the bytes the reader asks for.
class CountingSource final : public ByteSource {
 public:
  // The counter is borrowed: it belongs to the test and must outlive the source.
  explicit CountingSource(std::string_view bytes, std::uint64_t* read)
      : memory_(bytes), read_(read) {}
  std::uint64_t Size() const override { return memory_.Size(); }
  // Being const, the method can't change a plain member, but it may change the number that read_
  // points to. Bytes asked for twice count twice.
  void ReadAt(std::uint64_t offset, void* out, std::size_t n) const override {
    *read_ += n;
    memory_.ReadAt(offset, out, n);
  }

 private:
  MemoryByteSource memory_;
  std::uint64_t* read_;
};

TEST(CompoundFileTest, ReadsOnlyWhatTheFactsNeed) {
  // A document with two large streams beside the ones read.
  std::vector<test::StreamData> streams = test::DocumentStreams({});
  // The two added streams hold 4194304 bytes together, 64 times the limit checked below, so
  // reading either of them whole breaks it.
  streams.push_back({"RSeStorage/V3/Bulk", std::string(3 << 20, 'b')});
  streams.push_back({"Thumbnail", std::string(1 << 20, 't')});
  const std::string file = test::WriteCompoundFile(streams, test::PartClsid);
  std::uint64_t read = 0;
  // The file takes ownership of the source, while the count stays within the test's reach through
  // the pointer.
  CompoundFile compound(std::make_unique<CountingSource>(file, &read), "x.ipt");
  const InventorFacts facts = ReadInventorDocument(compound);
  EXPECT_EQ(facts.storedPath, "C:\\Work\\Doc.ipt");
  EXPECT_LT(read, 64u * 1024) << "of " << file.size();
}

// Gives each test a folder of its own, named after the process and the test so that tests running
// side by side don't meet, and removes it afterwards.
class NonRegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vellum-reader-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The description of the error reading path gives; fails when reading takes long or succeeds.
  std::string ErrorOf(const std::filesystem::path& path) {
    // Reads on another thread so that a read that never returns can be noticed. The path is
    // captured by copy, as the thread shouldn't depend on the caller's reference.
    auto reading = std::async(std::launch::async, [path] {
      try {
        ReadInventorFile(path.string());
      } catch (const Error& e) {
        return e.Description();
      }
      // Spelled as std::string because the returns of a lambda must deduce the same type.
      return std::string("read without error");
    });
    // Opening a FIFO for reading normally waits for a writer. The future of std::async waits for
    // its thread when destroyed, so simply returning after the timeout would hang the test.
    if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "reading " << path << " blocks";
      std::abort();  // the reading thread cannot be joined
    }
    return reading.get();
  }

  std::filesystem::path dir_;
};

// Nobody ever writes to this FIFO, so the file's type must be found out without a blocking open.
// Both names end in .ipt, so the name can't give the reason for the refusal.
TEST_F(NonRegularFileTest, FifoAndFolderAreRefusedAtOnce) {
  const std::filesystem::path fifo = dir_ / "x.ipt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ErrorOf(fifo), "Not a regular file: " + fifo.string());
  const std::filesystem::path folder = dir_ / "y.ipt";
  std::filesystem::create_directory(folder);
  EXPECT_EQ(ErrorOf(folder), "Not a regular file: " + folder.string());
}

TEST_F(NonRegularFileTest, MissingFileAndRealFile) {
  try {
    ReadInventorFile((dir_ / "none.ipt").string());
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), ErrorNumber::FileNotFound);
    EXPECT_EQ(e.Description(), (dir_ / "none.ipt").string() + ": No such file or directory");
  }
  const std::filesystem::path part = dir_ / "part.ipt";
  // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
  // before it is read.
  std::ofstream(part, std::ios::binary) << BigDocument();
  EXPECT_EQ(ReadInventorFile(part.string()).storedPath, "C:\\Work\\Doc.ipt");
  // The same path is tried while missing and again once it exists with no bytes: the first is a
  // system error, the second a file too short to be a compound file.
  EXPECT_EQ(ErrorOf(dir_ / "empty.ipt"),
            (dir_ / "empty.ipt").string() + ": No such file or directory");
  std::ofstream(dir_ / "empty.ipt");
  EXPECT_EQ(ErrorOf(dir_ / "empty.ipt"),
            "Not an Inventor document (not a compound file): " + (dir_ / "empty.ipt").string());
}

}  // namespace
}  // namespace vellum
