// The lazy compound-file reader (MS-CFB): header, FAT via DIFAT, directory, mini stream, all
// bounded.
//
// Deviations from MS-CFB that real writers produce and this reader tolerates:
// - version 3 files whose stream sizes carry garbage in the high 32 bits (the bits are dropped);
// - any major and minor version, and either sector size with either version, as long as the
//   sector shift is 9 or 12;
// - a directory sector count (header field of version 4) that is not exact, when it is possible;
// - directory trees that break the red-black order (a lookup falls back to a full walk) and
//   colour flags of any value;
// - a last sector cut short by the end of the file, when no stream needs its missing bytes;
// - reserved fields, the header CLSID and the transaction signature of any value.
// Everything else that is wrong is damage, raised with what was wrong.
#include "inventor/CompoundFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <numeric>
#include <vector>

#include "core/CaseFold.h"
#include "core/Error.h"
#include "core/FileSystemKind.h"
#include "core/LittleEndian.h"
#include "core/LongPath.h"
#include "core/Text.h"
#include "inventor/CompoundFileDetail.h"

namespace vellum {

namespace {

// ReadHeader compares these bytes before it decodes any other header field.
constexpr std::uint8_t Signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::uint16_t ByteOrderMark = 0xFFFE;
constexpr std::uint32_t HeaderSize = 512;
constexpr std::uint32_t EntrySize = 128;
constexpr std::uint32_t MiniSectorSize = 64;
constexpr std::uint32_t MiniSectorShift = 6;
// Streams shorter than this live in the mini stream, in 64-byte pieces; longer or equal ones have
// their own sectors. ReadHeader refuses a header that gives another value.
constexpr std::uint32_t MiniStreamCutoff = 4096;
constexpr std::uint64_t FirstPage = 4096;
// FAT sector locations held by the header itself; those from index 109 on are looked up through
// the DIFAT chain.
constexpr std::uint32_t HeaderDifat = 109;

// The header's fields (MS-CFB 2.2), decoded in one place.
struct Header {
  std::uint16_t majorVersion = 0;
  std::uint16_t byteOrder = 0;
  std::uint16_t sectorShift = 0;
  std::uint16_t miniSectorShift = 0;
  std::uint32_t directorySectors = 0;  // version 4 only; 0 in version 3
  std::uint32_t fatSectors = 0;
  std::uint32_t firstDirectorySector = 0;
  std::uint32_t miniStreamCutoff = 0;
  std::uint32_t firstMiniFatSector = 0;
  std::uint32_t miniFatSectors = 0;
  std::uint32_t firstDifatSector = 0;
  std::uint32_t difatSectors = 0;
  static constexpr std::size_t DifatOffset = 76;  // the first 109 FAT sector locations

  // Checks nothing: h must point to at least the 76 bytes before the DIFAT array, which ReadHeader
  // ensures by refusing files under 512 bytes, and judging the values is left to it as well.
  static Header Decode(const unsigned char* h) {
    Header r;
    r.majorVersion = LoadU16(h + 26);
    r.byteOrder = LoadU16(h + 28);
    r.sectorShift = LoadU16(h + 30);
    r.miniSectorShift = LoadU16(h + 32);
    r.directorySectors = LoadU32(h + 40);
    r.fatSectors = LoadU32(h + 44);
    r.firstDirectorySector = LoadU32(h + 48);
    r.miniStreamCutoff = LoadU32(h + 56);
    r.firstMiniFatSector = LoadU32(h + 60);
    r.miniFatSectors = LoadU32(h + 64);
    r.firstDifatSector = LoadU32(h + 68);
    r.difatSectors = LoadU32(h + 72);
    return r;
  }
};

// A directory entry's fields (MS-CFB 2.6), decoded in one place; null, or what is damaged.
const char* DecodeEntry(const unsigned char* e, std::uint16_t majorVersion, CompoundEntry& entry) {
  constexpr std::size_t NameLength = 64, Type = 66, Left = 68, Right = 72, Child = 76, Clsid = 80,
                        Start = 116, Size = 120;
  // The count covers the closing NUL, so 10 bytes mean 4 units and the largest count, 64, means
  // 31. A count of 0, as in an unused entry, also gives an empty name.
  const std::uint16_t nameBytes = LoadU16(e + NameLength);  // with the terminating NUL
  if (nameBytes > 64 || nameBytes % 2 != 0) return "directory entry name";
  entry.nameLength = static_cast<std::uint8_t>(nameBytes >= 2 ? nameBytes / 2 - 1 : 0);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(entry.nameUnits.data(), e, 2 * std::size_t{entry.nameLength});
  } else {
    for (std::size_t i = 0; i < entry.nameLength; ++i) {
      entry.nameUnits[i] = static_cast<char16_t>(LoadU16(e + 2 * i));
    }
  }
  entry.type = e[Type];
  entry.left = LoadU32(e + Left);
  entry.right = LoadU32(e + Right);
  entry.child = LoadU32(e + Child);
  std::memcpy(entry.clsid.data(), e + Clsid, 16);
  entry.start = LoadU32(e + Start);
  entry.size = LoadU64(e + Size);
  // Garbage left in the high half would otherwise make CheckStreamSize refuse a good stream as
  // larger than the file.
  if (majorVersion < 4) entry.size &= 0xFFFFFFFFull;
  if (entry.type != CompoundEntry::Unused && entry.type != CompoundEntry::Storage &&
      entry.type != CompoundEntry::Stream && entry.type != CompoundEntry::Root) {
    return "directory entry type";
  }
  return nullptr;
}

Error FormatError(const std::string& description) {
  return Error(ErrorNumber::InvalidFileFormat, description);
}

}  // namespace

// ---- Byte sources

namespace {

// Whether the file system behind fd answers each read with a round trip (a share, or a FUSE
// daemon). Asked once per device: on a share the question is a round trip of its own.
bool OverTheNetwork(int fd, dev_t device) {
  // Shared by all threads. The lock is held across fstatfs too, so two threads that open files on
  // a new device do not both ask. A failed fstatfs is remembered as false, like a local disk.
  static std::mutex mutex;
  static std::map<dev_t, bool> known;
  std::lock_guard lock(mutex);
  if (auto found = known.find(device); found != known.end()) return found->second;
  struct statfs fs {};
  const bool remote = ::fstatfs(fd, &fs) == 0 && RoundTripFileSystem(fs);
  known.emplace(device, remote);
  return remote;
}

}  // namespace

namespace {

// Span buffers of files closed on this thread, for the next file: a share's spans are large.
std::vector<std::unique_ptr<char[]>>& SpanPool() {
  thread_local std::vector<std::unique_ptr<char[]>> pool = [] {
    std::vector<std::unique_ptr<char[]>> v;
    v.reserve(1);  // one file open at a time is the rule on a reading thread
    return v;
  }();
  return pool;
}

}  // namespace

// The destructor does not run when a constructor throws, so each throw after the open closes fd_
// by hand first.
FileByteSource::FileByteSource(const std::string& path, Spans spans) : path_(path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused just below.
  fd_ = LongPath(path).Open(O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) throw ErrorFromErrno(errno, LocaleToUtf8(path));
  // The attributes the open's own lookup brought: on a share, asking the server again is a round
  // trip, and a size that has changed since is met as a file that ends early.
  struct statx sx {};
  mode_t mode = 0;
  dev_t device = 0;
  // A file system may leave fields out, so the mask is checked as well as the result; without both
  // type and size, fstat is asked instead.
  if (::statx(fd_, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_SIZE, &sx) == 0 &&
      (sx.stx_mask & (STATX_TYPE | STATX_SIZE)) == (STATX_TYPE | STATX_SIZE)) {
    mode = sx.stx_mode;
    size_ = sx.stx_size;
    device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  } else {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      // Saved before close, which may set errno itself and hide the real cause.
      const int e = errno;
      ::close(fd_);
      throw ErrorFromErrno(e, LocaleToUtf8(path));
    }
    mode = st.st_mode;
    size_ = static_cast<std::uint64_t>(st.st_size);
    device = st.st_dev;
  }
  if (!S_ISREG(mode)) {
    ::close(fd_);
    throw Error(ErrorNumber::PathFileAccess, "Not a regular file: " + LocaleToUtf8(path));
  }
  // Decides once, for the life of the object, whether ReadAt keeps spans in memory or passes each
  // request on to pread.
  inBlocks_ =
      spans == Spans::Always || (spans == Spans::ByFileSystem && OverTheNetwork(fd_, device));
}

FileByteSource::~FileByteSource() {
  if (fd_ >= 0) ::close(fd_);
  // The buffer goes to the pool of the thread that closes the file. It is pushed only while the
  // size is below the capacity, so the vector does not grow, and a destructor does not allocate.
  if (spans_ && SpanPool().size() < SpanPool().capacity()) SpanPool().push_back(std::move(spans_));
}

// Tries the cheapest source first: the span at the start of the file, then one aligned block, then
// a direct read. Requests that reach past the known size go straight to pread, which finds out
// whether the bytes exist and raises an error when they do not.
void FileByteSource::ReadAt(std::uint64_t offset, void* out, std::size_t n) const {
  if (!inBlocks_ || n == 0 || offset + n > size_) {
    ReadDirect(offset, out, n);
    return;
  }
  // Zero means the first span has not been read yet. It is set only after ReadDirect returns, so a
  // failed read is tried again by the next call. The request is not empty and lies within the
  // file, so the length read here is above zero.
  if (firstSpan_ == 0) {
    TakeSpans();
    const std::size_t first = static_cast<std::size_t>(std::min<std::uint64_t>(kFirstSpan, size_));
    ReadDirect(0, spans_.get(), first);
    firstSpan_ = first;
  }
  if (offset + n <= firstSpan_) {
    std::memcpy(out, spans_.get() + offset, n);
    return;
  }
  // Rounds down to a block boundary by masking, which needs kBlockSize to be a power of two.
  const std::uint64_t start = offset & ~std::uint64_t{kBlockSize - 1};
  // A request that crosses a block boundary is read directly instead of being joined from two
  // blocks.
  if (n > kBlockSize || offset + n - start > kBlockSize) {
    ReadDirect(offset, out, n);
    return;
  }
  std::memcpy(out, Block(start) + (offset - start), n);
}

// A buffer from the pool still holds another file's bytes, so every block is marked unknown with a
// start that no real block has. When spans_ is already there, after a failed first read, it is
// kept.
void FileByteSource::TakeSpans() const {
  if (spans_) return;
  auto& pool = SpanPool();
  if (!pool.empty()) {
    spans_ = std::move(pool.back());
    pool.pop_back();
  } else {
    spans_ = std::make_unique_for_overwrite<char[]>(kSpanBytes);
  }
  blockStart_.fill(UINT64_MAX);
}

// start must be block-aligned and below size_. Slots are replaced in turn, regardless of use, so
// the returned pointer holds only until its slot is filled again; ReadAt copies from it at once.
const char* FileByteSource::Block(std::uint64_t start) const {
  char* blocks = spans_.get() + kFirstSpan;
  for (std::size_t i = 0; i < kBlocks; ++i) {
    if (blockStart_[i] == start) return blocks + i * kBlockSize;
  }
  const std::size_t i = nextBlock_;
  nextBlock_ = (nextBlock_ + 1) % kBlocks;
  blockStart_[i] = UINT64_MAX;  // stays unknown if the read fails
  char* block = blocks + i * kBlockSize;
  // The last block of the file may be short: only the bytes up to size_ are asked for, as
  // ReadDirect takes a missing byte for a file that ended early.
  ReadDirect(start, block,
             static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, size_ - start)));
  blockStart_[i] = start;
  return block;
}

// Fills all n bytes or throws. pread may return fewer bytes than asked, so the loop goes on from
// where it stopped; an interrupted call is repeated, and a return of 0 means the end of the file
// came before the wanted bytes.
void FileByteSource::ReadDirect(std::uint64_t offset, void* out, std::size_t n) const {
  auto* p = static_cast<char*>(out);
  while (n > 0) {
    ++readCalls_;
    const ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw ErrorFromErrno(errno, LocaleToUtf8(path_));
    }
    if (got == 0) throw FormatError("File ended early: " + LocaleToUtf8(path_));
    p += got;
    n -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
}

void MemoryByteSource::ReadAt(std::uint64_t offset, void* out, std::size_t n) const {
  // Compared in two steps because offset + n could wrap around and pass a single test.
  if (offset > bytes_.size() || n > bytes_.size() - offset) {
    throw FormatError("Read beyond the end of the bytes");
  }
  std::memcpy(out, bytes_.data() + offset, n);
}

// ---- Compound file

bool CompoundFile::LoopGuard::AddMarked(std::uint32_t sector,
                                        const std::vector<std::uint32_t>& before,
                                        std::uint32_t bound) {
  // While a chain only ascends it cannot repeat a sector, so no marks are kept. The first call
  // here ends that state and marks everything in before, which must therefore hold the whole chain
  // so far.
  if (ascending_) {
    ascending_ = false;
    useSparse_ = bound > MaxBitMapSectors;
    if (useSparse_) {
      sparse_.insert(before.begin(), before.end());
    } else {
      // One bit per sector, rounded up to whole words: a bound of 130 takes 3 words, and sector 70
      // is bit 6 of word 1. Sectors must be below bound, or the index leaves the vector; callers
      // check this before adding.
      bits_.assign((static_cast<std::size_t>(bound) + 63) / 64, 0);
      for (std::uint32_t s : before) bits_[s / 64] |= 1ull << (s % 64);
    }
  }
  if (useSparse_) return sparse_.insert(sector).second;
  std::uint64_t& word = bits_[sector / 64];
  const std::uint64_t bit = 1ull << (sector % 64);
  if ((word & bit) != 0) return false;
  word |= bit;
  return true;
}

// Open addressing with linear probing. The mask works because the table size is a power of two,
// and the search ends because Insert keeps at least half of the cells empty. None marks an empty
// cell, so it cannot serve as a key.
std::uint32_t CompoundFile::SlotMap::Find(std::uint32_t key) const {
  if (cells_.empty()) return None;
  const std::size_t mask = cells_.size() - 1;
  for (std::size_t i = (key * 0x9E3779B1u) & mask;; i = (i + 1) & mask) {
    if (cells_[i].first == key) return cells_[i].second;
    if (cells_[i].first == None) return None;
  }
}

void CompoundFile::SlotMap::Clear() {
  // A large table from a large file is let go rather than cleared for every small file after it.
  if (cells_.size() > 1024) {
    cells_ = {};
  } else {
    std::fill(cells_.begin(), cells_.end(), std::pair{None, None});
  }
  used_ = 0;
}

namespace {

// Buffers larger than these go back to the heap instead of the pool.
constexpr std::size_t KeepBytes = 256 * 1024;
constexpr std::size_t KeepItems = 4096;
// How many sets of buffers may wait on each thread. Pool reserves room for this many, so
// ReturnBuffers can add one without allocating.
constexpr std::size_t PoolSize = 4;
constexpr std::size_t KeepChunks = 16;

template <typename T>
void ClearOrRelease(std::vector<T>& v) {
  if (v.capacity() > KeepItems) {
    // Swapped with an empty vector because clear() would keep the capacity and so the memory.
    std::vector<T>().swap(v);
  } else {
    v.clear();
  }
}

}  // namespace

// Makes the buffers ready for another file while keeping modest allocations. sectorSlot and
// sectorData lead to memory in the arena and in sectorBlocks, so they are emptied together with
// them; otherwise the next file would be served sectors of this one. The first page stays
// allocated, as ReadHeader overwrites it.
void CompoundFile::Buffers::Reset() {
  if (arenaCapacity > KeepBytes) {
    arena.reset();
    arenaCapacity = 0;
  }
  if (streamCapacity > KeepBytes) {
    stream.reset();
    streamCapacity = 0;
  }
  sectorBlocks.clear();
  ClearOrRelease(sectorData);
  sectorSlot.Clear();
  difatChain.clear();
  fatLocations = {};
  directory.Reset();
  miniFat.Reset();
  miniStream.Reset();
  ranged.Reset();
  for (LoopGuard* guard :
       {&directory.guard, &miniFat.guard, &miniStream.guard, &ranged.guard, &scratchGuard}) {
    guard->Trim(KeepItems);
  }
  ClearOrRelease(directory.sectors);
  ClearOrRelease(miniFat.sectors);
  ClearOrRelease(miniStream.sectors);
  ClearOrRelease(ranged.sectors);
  ClearOrRelease(scratch);
  scratchGuard.Reset();
  if (entryChunks.size() > KeepChunks) entryChunks.resize(KeepChunks);
  entrySlot.Clear();
  ClearOrRelease(stack);
}

std::vector<std::unique_ptr<CompoundFile::Buffers>>& CompoundFile::Pool() {
  // Reserved up front: giving buffers back happens in destructors and must not allocate.
  thread_local std::vector<std::unique_ptr<Buffers>> pool = [] {
    std::vector<std::unique_ptr<Buffers>> v;
    v.reserve(PoolSize);
    return v;
  }();
  return pool;
}

std::unique_ptr<CompoundFile::Buffers, CompoundFile::ReturnBuffers> CompoundFile::TakeBuffers() {
  auto& pool = Pool();
  if (pool.empty()) return std::unique_ptr<Buffers, ReturnBuffers>(new Buffers);
  // Released and wrapped again because the pool's pointers delete, while the returned one gives
  // the buffers back through ReturnBuffers.
  std::unique_ptr<Buffers, ReturnBuffers> b(pool.back().release());
  pool.pop_back();
  return b;
}

// Uses the pool of the thread that destroys the file, which need not be the one that opened it.
// Buffers are reset on the way in, so those taken from the pool need no further cleaning.
void CompoundFile::ReturnBuffers::operator()(Buffers* b) const {
  auto& pool = Pool();
  if (pool.size() < PoolSize) {
    b->Reset();
    pool.emplace_back(b);
  } else {
    delete b;
  }
}

void CompoundFile::SlotMap::Insert(std::uint32_t key, std::uint32_t slot) {
  // Keeps the table at most half full: with 32 cells the 17th key doubles it to 64. The first
  // insertion makes the 32 cells. Keys are not checked for duplicates, so callers insert only
  // after Find has returned None.
  if (2 * (used_ + 1) > cells_.size()) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> old(
        cells_.empty() ? 32 : 2 * cells_.size(), {None, None});
    // After the swap cells_ is the larger empty table and old holds the former cells. Each key has
    // to be inserted anew, since its place depends on the table size.
    old.swap(cells_);
    used_ = 0;
    for (const auto& [k, v] : old) {
      if (k != None) Insert(k, v);
    }
  }
  const std::size_t mask = cells_.size() - 1;
  std::size_t i = (key * 0x9E3779B1u) & mask;
  while (cells_[i].first != None) i = (i + 1) & mask;
  cells_[i] = {key, slot};
  ++used_;
}

CompoundFile::CompoundFile(std::unique_ptr<ByteSource> source, std::string nameForErrors)
    : source_(std::move(source)), name_(std::move(nameForErrors)), b_(TakeBuffers()) {
  ReadHeader();
}

// The raw pointer is taken before source is moved from. It lets Name() convert the path to UTF-8
// only when an error message needs it, so files that open well do not pay for the conversion.
CompoundFile::CompoundFile(std::unique_ptr<FileByteSource> source)
    : unnamedFile_(source.get()), b_(TakeBuffers()) {
  source_ = std::move(source);
  ReadHeader();
}

const std::string& CompoundFile::Name() const {
  if (unnamedFile_) {
    name_ = LocaleToUtf8(unnamedFile_->Path());
    unnamedFile_ = nullptr;
  }
  return name_;
}

// Up to the check of the fixed header fields, a mismatch means the file is of another kind and
// raises NotACompoundFile; from there on it is a compound file, and what is wrong is raised as
// damage. The counts are checked here because later code uses them as bounds.
void CompoundFile::ReadHeader() {
  fileSize_ = source_->Size();
  if (fileSize_ < HeaderSize) throw NotACompoundFile(Name());
  // The first page holds the header and, with 512-byte sectors, the first seven sectors, where
  // writers usually put the first FAT and directory sectors: one read instead of several.
  firstPageSize_ = std::min<std::uint64_t>(fileSize_, FirstPage);
  if (!b_->firstPage) b_->firstPage = std::make_unique_for_overwrite<unsigned char[]>(FirstPage);
  source_->ReadAt(0, b_->firstPage.get(), firstPageSize_);
  const unsigned char* h = b_->firstPage.get();
  if (std::memcmp(h, Signature, sizeof Signature) != 0) {
    throw NotACompoundFile(Name());
  }
  const Header header = Header::Decode(h);
  majorVersion_ = header.majorVersion;
  sectorShift_ = header.sectorShift;
  if (header.byteOrder != ByteOrderMark || (sectorShift_ != 9 && sectorShift_ != 12) ||
      header.miniSectorShift != MiniSectorShift || header.miniStreamCutoff != MiniStreamCutoff) {
    throw NotACompoundFile(Name());
  }
  sectorSize_ = 1u << sectorShift_;
  if (fileSize_ <= sectorSize_) Damaged("no sectors");
  // Counts a last, partial sector too: with 512-byte sectors, 1536 bytes give 2 sectors and 1537
  // give 3. Reads check separately whether the bytes they need are there.
  const std::uint64_t sectors = (fileSize_ - 1) / sectorSize_;  // the header takes one
  sectorCount_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(sectors, MAXREGSECT + 1ull));

  fatSectorCount_ = header.fatSectors;
  b_->directory.start = header.firstDirectorySector;
  miniStreamCutoff_ = header.miniStreamCutoff;
  b_->miniFat.start = header.firstMiniFatSector;
  miniFatSectorCount_ = header.miniFatSectors;
  firstDifatSector_ = header.firstDifatSector;
  difatSectorCount_ = header.difatSectors;

  // The directory's own count is not needed, but an impossible one is damage.
  if (header.directorySectors > sectorCount_) Damaged("directory sector count");
  if (fatSectorCount_ == 0 || fatSectorCount_ > sectorCount_) Damaged("FAT sector count");
  if (miniFatSectorCount_ > sectorCount_) Damaged("mini FAT sector count");
  if (difatSectorCount_ > sectorCount_) Damaged("DIFAT sector count");
  // Each DIFAT sector gives up its last word to the link, so a 512-byte one holds 127 locations;
  // two of them allow 109 + 254 = 363 FAT sectors.
  const std::uint64_t difatCapacity =
      HeaderDifat + static_cast<std::uint64_t>(difatSectorCount_) * (sectorSize_ / 4 - 1);
  if (fatSectorCount_ > difatCapacity) Damaged("FAT sector count");
  // A compound file needs a directory, so its start is checked at once. The mini FAT and the DIFAT
  // may be absent, and their starts are checked when first followed.
  CheckSector(b_->directory.start);
}

CompoundFile CompoundFile::OpenFile(const std::string& path) {
  return CompoundFile(std::make_unique<FileByteSource>(path));
}

CompoundFile CompoundFile::FromBytes(std::string_view bytes, const std::string& nameForErrors) {
  return CompoundFile(std::make_unique<MemoryByteSource>(bytes), nameForErrors);
}

void CompoundFile::Damaged(const char* what) const {
  throw FormatError(std::string("Damaged compound file (") + what + "): " + Name());
}

// The same comparison steers the descent in FindChild, so both ways of searching agree on which
// names are equal.
bool CompoundFile::NamesEqual(std::u16string_view a, std::u16string_view b) {
  return CompareUpperUnits(a, b) == 0;
}

// The header takes the place of one sector, hence the 1: sector 3 of 512 bytes starts at 2048. The
// number is widened first so that the shift cannot overflow 32 bits.
std::uint64_t CompoundFile::SectorOffset(std::uint32_t sector) const {
  return (static_cast<std::uint64_t>(sector) + 1) << sectorShift_;
}

// Returns one whole sector, read at most once. The pointer holds as long as this object keeps its
// buffers, because neither the arena nor the single blocks move once handed out; lastFat_ and
// lastMiniFat_ depend on that.
const unsigned char* CompoundFile::SectorData(std::uint32_t sector) {
  CheckSector(sector);
  const std::uint64_t offset = SectorOffset(sector);
  // With 512-byte sectors this covers sectors 0 to 6, the last ending exactly at 4096; with
  // 4096-byte sectors it covers none.
  if (offset + sectorSize_ <= firstPageSize_) return b_->firstPage.get() + offset;
  if (const std::uint32_t slot = b_->sectorSlot.Find(sector); slot != SlotMap::None) {
    return b_->sectorData[slot];
  }
  // FAT, directory and similar sectors are needed whole, so a last sector cut short is refused
  // here, although sectorCount_ includes it.
  if (offset + sectorSize_ > fileSize_) Damaged("sector beyond the end of file");
  // Most files need a handful of sectors: they share one block, no larger than the file.
  unsigned char* block;
  const std::uint32_t arenaSectors = std::min(ArenaSectors, sectorCount_);
  if (arenaUsed_ < arenaSectors) {
    // The arena may be replaced only before its first sector is given out; later it would leave
    // the pointers in sectorData dangling.
    if (arenaUsed_ == 0 && b_->arenaCapacity < std::size_t{arenaSectors} * sectorSize_) {
      b_->arenaCapacity = std::size_t{arenaSectors} * sectorSize_;
      b_->arena = std::make_unique_for_overwrite<unsigned char[]>(b_->arenaCapacity);
    }
    block = b_->arena.get() + static_cast<std::size_t>(arenaUsed_) * sectorSize_;
    ++arenaUsed_;
  } else {
    b_->sectorBlocks.push_back(std::make_unique_for_overwrite<unsigned char[]>(sectorSize_));
    block = b_->sectorBlocks.back().get();
  }
  // Read before it is entered in the map, so a failed read leaves no sector that looks loaded.
  source_->ReadAt(offset, block, sectorSize_);
  b_->sectorSlot.Insert(sector, static_cast<std::uint32_t>(b_->sectorData.size()));
  b_->sectorData.push_back(block);
  return block;
}

// Finds which sector holds the given part of the FAT: from the header for the first 109, otherwise
// through the DIFAT. With 512-byte sectors, index 300 is 191 past the header's, so it is entry 64
// of the second DIFAT sector (191 = 127 + 64). The location is not checked here; SectorData does
// that.
std::uint32_t CompoundFile::FatSectorLocation(std::uint32_t fatIndex) {
  if (fatIndex >= fatSectorCount_) Damaged("sector number out of range");
  if (fatIndex < HeaderDifat) {
    return LoadU32(b_->firstPage.get() + Header::DifatOffset + 4 * fatIndex);
  }
  if (auto it = b_->fatLocations.find(fatIndex); it != b_->fatLocations.end()) return it->second;
  const std::uint32_t perDifat = sectorSize_ / 4 - 1;
  const std::uint32_t k = (fatIndex - HeaderDifat) / perDifat;
  if (k >= difatSectorCount_) Damaged("DIFAT too short");
  // The DIFAT chain is linked through the last word of each of its sectors.
  while (b_->difatChain.size() <= k) {
    const std::uint32_t next = b_->difatChain.empty()
                                   ? firstDifatSector_
                                   : LoadU32(SectorData(b_->difatChain.back()) + sectorSize_ - 4);
    CheckSector(next);
    if (std::find(b_->difatChain.begin(), b_->difatChain.end(), next) != b_->difatChain.end()) {
      Damaged("sector chain loops");
    }
    b_->difatChain.push_back(next);
  }
  const std::uint32_t location =
      LoadU32(SectorData(b_->difatChain[k]) + 4 * ((fatIndex - HeaderDifat) % perDifat));
  b_->fatLocations.emplace(fatIndex, location);
  return location;
}

// Both members are set after the calls that may throw, so the pointer and the index keep
// describing the same FAT sector.
void CompoundFile::LoadFat(std::uint32_t fatIndex) {
  const std::uint32_t location = FatSectorLocation(fatIndex);
  lastFat_ = SectorData(location);
  lastFatIndex_ = fatIndex;
}

void CompoundFile::LoadMiniFat(std::uint32_t index) {
  if (index >= miniFatSectorCount_) Damaged("mini sector number out of range");
  const std::uint32_t sector = ChainAt(b_->miniFat, index);
  if (sector == ENDOFCHAIN) Damaged("mini FAT too short");
  lastMiniFat_ = SectorData(sector);
  lastMiniFatIndex_ = index;
}

void CompoundFile::SectorOutOfRange() const { Damaged("sector number out of range"); }

// Gives the sector at position index of the chain, or ENDOFCHAIN when the chain is shorter.
// Sectors found are kept in chain.sectors, so later calls only follow the part not seen yet.
std::uint32_t CompoundFile::ChainAt(Chain& chain, std::size_t index) {
  auto add = [&](std::uint32_t sector) {
    CheckSector(sector);
    if (!chain.guard.Add(sector, chain.sectors, sectorCount_)) Damaged("sector chain loops");
    chain.sectors.push_back(sector);
  };
  if (chain.sectors.empty()) {
    if (chain.start == ENDOFCHAIN) return ENDOFCHAIN;
    add(chain.start);
  }
  while (chain.sectors.size() <= index) {
    const std::uint32_t last = chain.sectors.back();
    // Runs of consecutive sectors are the rule: while the chain ascends and stays within the FAT
    // sector at hand, its entries are taken directly, which neither repeat nor leave the file.
    // The whole run in that sector is taken at once, even past index: it costs no read.
    const std::uint32_t perFat = sectorSize_ / 4;
    // The shift turns a sector number into its FAT sector's index: with 128 entries per sector,
    // sector 130 belongs to FAT sector 1. The fast path needs that FAT sector to be the one
    // already loaded.
    if (chain.guard.Ascending() && (last >> (sectorShift_ - 2)) == lastFatIndex_) {
      const std::uint32_t end = std::min<std::uint32_t>((lastFatIndex_ + 1) * perFat, sectorCount_);
      std::uint32_t s = last;
      while (s + 1 < end && LoadU32(lastFat_ + 4 * (s & (perFat - 1))) == s + 1) ++s;
      // When sector 10 links to 11, 11 to 12, and 12 elsewhere, s stops at 12 and 11 and 12 are
      // appended. They bypass the guard, which is sound as they exceed all earlier sectors; should
      // the guard need marks later, it is given chain.sectors, which contains them.
      if (s != last) {
        const std::size_t from = chain.sectors.size();
        chain.sectors.resize(from + (s - last));
        std::iota(chain.sectors.begin() + static_cast<std::ptrdiff_t>(from), chain.sectors.end(),
                  last + 1);
        continue;
      }
    }
    const std::uint32_t next = FatEntry(last);
    if (next == ENDOFCHAIN) return ENDOFCHAIN;
    add(next);
  }
  return chain.sectors[index];
}

// Collects exactly count sectors, or throws when the chain ends, loops or leaves the file before
// that.
void CompoundFile::StreamChain(std::uint32_t start, std::size_t count,
                               std::vector<std::uint32_t>& chain) {
  chain.clear();
  if (count == 0) return;
  if (count > sectorCount_) Damaged("stream size beyond the file");
  // Room grows with the chain actually found, not with the size claimed.
  chain.reserve(std::min<std::size_t>(count, 4096));
  LoopGuard& guard = b_->scratchGuard;
  guard.Reset();
  std::uint32_t sector = start;
  for (std::size_t i = 0; i < count; ++i) {
    if (sector == ENDOFCHAIN) Damaged("stream size beyond its chain");
    CheckSector(sector);
    if (!guard.Add(sector, chain, sectorCount_)) Damaged("sector chain loops");
    chain.push_back(sector);
    // The link after the last needed sector is not followed, so a partial read does not touch the
    // rest of the FAT chain, and a chain longer than the stream's size is accepted.
    if (i + 1 < count) sector = FatEntry(sector);
  }
}

// With 512-byte sectors 5, 6, 7, 20 and a size of 1800, this reads 1536 bytes from sector 5 and
// then 264 from sector 20. Cutting the last read to the size lets a stream end in a sector that
// the file holds only in part.
void CompoundFile::ReadRuns(const std::vector<std::uint32_t>& sectors, std::uint64_t size,
                            char* out) {
  // One read per run of consecutive sectors.
  std::size_t i = 0;
  std::uint64_t done = 0;
  while (i < sectors.size() && done < size) {
    std::size_t j = i + 1;
    while (j < sectors.size() && sectors[j] == sectors[j - 1] + 1) ++j;
    const std::uint64_t want =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(j - i) << sectorShift_, size - done);
    const std::uint64_t offset = SectorOffset(sectors[i]);
    if (offset > fileSize_ || want > fileSize_ - offset) Damaged("stream beyond the end of file");
    source_->ReadAt(offset, out + done, want);
    done += want;
    i = j;
  }
}

const CompoundEntry& CompoundFile::Entry(std::uint32_t id) { return Cached(id).entry; }

// Decodes an entry once and keeps it. References stay valid while further entries load, since the
// chunks do not move when the list of chunks grows; callers hold one entry while fetching others.
CompoundFile::CachedEntry& CompoundFile::Cached(std::uint32_t id) {
  auto slotEntry = [&](std::uint32_t slot) -> CachedEntry& {
    return b_->entryChunks[slot / EntriesPerChunk][slot % EntriesPerChunk];
  };
  if (const std::uint32_t slot = b_->entrySlot.Find(id); slot != SlotMap::None)
    return slotEntry(slot);
  if (id == NOSTREAM) Damaged("directory entry out of range");
  // With 512-byte sectors there are 4 entries in each, so id 9 is entry 1 of the directory chain's
  // sector 2.
  const std::uint32_t perSector = sectorSize_ / EntrySize;
  const std::size_t index = id / perSector;
  const std::uint32_t sector = ChainAt(b_->directory, index);
  if (sector == ENDOFCHAIN) Damaged("directory entry out of range");
  const unsigned char* e = SectorData(sector) + (id % perSector) * EntrySize;

  // The slot is counted as used only after the entry has passed all checks, so a damaged entry is
  // not found in the map later. Chunks left by an earlier file are filled again before new ones
  // are made.
  const std::uint32_t slot = entrySlots_;
  if (slot / EntriesPerChunk == b_->entryChunks.size()) {
    b_->entryChunks.push_back(std::make_unique_for_overwrite<CachedEntry[]>(EntriesPerChunk));
  }
  CachedEntry& cached = slotEntry(slot);
  // The chunk's memory may be uninitialised or carry an earlier file's stamp, which could match a
  // walk number and be mistaken for a loop.
  cached.walk = 0;
  CompoundEntry& entry = cached.entry;
  entry.id = id;
  if (const char* what = DecodeEntry(e, majorVersion_, entry)) Damaged(what);
  // The root type and RootId must go together: a root elsewhere is as wrong as another type in the
  // root's place.
  if ((id == RootId) != (entry.type == CompoundEntry::Root)) Damaged("root entry");
  ++entrySlots_;
  b_->entrySlot.Insert(id, slot);
  return cached;
}

std::vector<std::uint32_t> CompoundFile::Children(std::uint32_t storageId) {
  const CompoundEntry& storage = Entry(storageId);
  std::vector<std::uint32_t> result;
  if (!storage.IsStorage()) return result;
  // In-order walk with an explicit stack; a node met twice means the tree loops.
  const std::uint32_t walk = ++walks_;
  std::vector<std::uint32_t> stack;
  std::uint32_t node = storage.child;
  while (node != NOSTREAM || !stack.empty()) {
    while (node != NOSTREAM) {
      CachedEntry& cached = Cached(node);
      if (cached.walk == walk) Damaged("directory tree loops");
      cached.walk = walk;
      const CompoundEntry& e = cached.entry;
      if (e.type == CompoundEntry::Unused || e.type == CompoundEntry::Root) {
        Damaged("directory tree");
      }
      stack.push_back(node);
      node = e.left;
    }
    node = stack.back();
    stack.pop_back();
    result.push_back(node);
    node = Entry(node).right;
  }
  return result;
}

std::optional<std::uint32_t> CompoundFile::FindChild(std::uint32_t storageId,
                                                     std::u16string_view name) {
  const CompoundEntry& storage = Entry(storageId);
  if (!storage.IsStorage()) return std::nullopt;
  // Descend the search tree first; fall back to a full walk for writers that left it unordered.
  std::uint32_t node = storage.child;
  // The step limit ends the descent in a tree that loops or has degenerated into a list. The full
  // walk below then finds the name or raises the damage, so a name that is absent costs that walk
  // too.
  for (std::uint32_t steps = 0; node != NOSTREAM && steps < 64; ++steps) {
    const CompoundEntry& e = Entry(node);
    if (e.type == CompoundEntry::Unused || e.type == CompoundEntry::Root) break;
    const int c = CompareUpperUnits(name, e.Name());
    if (c == 0) return node;
    node = c < 0 ? e.left : e.right;
  }
  for (std::uint32_t id : Children(storageId)) {
    if (NamesEqual(Entry(id).Name(), name)) return id;
  }
  return std::nullopt;
}

// Looks for the first entry that match accepts, skipping subtrees that can hold only longer names.
// match should accept no name above maxNameLength; one that it does accept is found only by the
// full walk.
std::optional<std::uint32_t> CompoundFile::FindChildIf(std::uint32_t storageId,
                                                       std::size_t maxNameLength,
                                                       bool (*match)(const CompoundEntry&)) {
  const CompoundEntry& storage = Entry(storageId);
  if (!storage.IsStorage()) return std::nullopt;
  const std::uint32_t walk = ++walks_;
  std::vector<std::uint32_t>& stack = b_->stack;
  stack.clear();
  if (storage.child != NOSTREAM) stack.push_back(storage.child);
  while (!stack.empty()) {
    const std::uint32_t node = stack.back();
    stack.pop_back();
    CachedEntry& cached = Cached(node);
    if (cached.walk == walk) Damaged("directory tree loops");
    cached.walk = walk;
    const CompoundEntry& e = cached.entry;
    if (e.type == CompoundEntry::Unused || e.type == CompoundEntry::Root) Damaged("directory tree");
    if (e.nameLength <= maxNameLength && match(e)) return node;
    // The format sorts shorter names before longer ones, so everything to the right of a name that
    // is too long is too long as well. The left is pushed last and so visited first.
    if (e.right != NOSTREAM && e.nameLength <= maxNameLength) stack.push_back(e.right);
    if (e.left != NOSTREAM) stack.push_back(e.left);
  }
  // In an unordered tree the skipped subtrees may hold the match, so all children are tried before
  // giving up.
  for (std::uint32_t id : Children(storageId)) {
    if (match(Entry(id))) return id;
  }
  return std::nullopt;
}

std::uint64_t CompoundFile::StreamSize(std::uint32_t streamId) {
  const CompoundEntry& entry = Entry(streamId);
  CheckStreamSize(entry);
  return entry.size;
}

void CompoundFile::CheckStreamSize(const CompoundEntry& entry) const {
  if (!entry.IsStream()) Damaged("not a stream");
  if (entry.size > fileSize_) Damaged("stream size beyond the file");
}

// For a stream with its own sectors this leaves the chain in b_->scratch, where ReadStreamData
// expects it; whatever runs between the two calls must not use scratch.
std::uint64_t CompoundFile::StreamReadSize(const CompoundEntry& entry, std::uint64_t maxBytes) {
  CheckStreamSize(entry);
  const std::uint64_t size = std::min(entry.size, maxBytes);
  // The chain first, so the caller allocates only for sectors that exist: a size that only the
  // holes of a sparse file stand behind costs no memory.
  if (entry.size >= miniStreamCutoff_) {
    StreamChain(entry.start, static_cast<std::size_t>((size + sectorSize_ - 1) >> sectorShift_),
                b_->scratch);
  }
  return size;
}

void CompoundFile::ReadStreamData(const CompoundEntry& entry, std::uint64_t size, char* out) {
  if (entry.size < miniStreamCutoff_) {
    ReadMiniStream(entry, size, out);
    return;
  }
  ReadRuns(b_->scratch, size, out);
}

std::string CompoundFile::ReadStream(std::uint32_t streamId, std::uint64_t maxBytes) {
  const CompoundEntry& entry = Entry(streamId);
  const std::uint64_t size = StreamReadSize(entry, maxBytes);
  std::string data(static_cast<std::size_t>(size), '\0');
  ReadStreamData(entry, size, data.data());
  return data;
}

// The one buffer behind ReadStreamView and ReadStreamAt. Growing drops the old contents, and reuse
// overwrites them, so a view from either method holds only until the next call of one of them.
char* CompoundFile::StreamBuffer(std::uint64_t size) {
  if (size > b_->streamCapacity) {
    const std::size_t capacity = std::max<std::size_t>(static_cast<std::size_t>(size), 8192);
    b_->stream = std::make_unique_for_overwrite<char[]>(capacity);
    b_->streamCapacity = capacity;
  }
  return b_->stream.get();
}

std::string_view CompoundFile::ReadStreamView(std::uint32_t streamId, std::uint64_t maxBytes) {
  const CompoundEntry& entry = Entry(streamId);
  const std::uint64_t size = StreamReadSize(entry, maxBytes);
  char* out = StreamBuffer(size);
  ReadStreamData(entry, size, out);
  return {out, static_cast<std::size_t>(size)};
}

// The view starts at offset and holds at least n bytes, often more: up to 4096 or the rest of the
// stream, so callers must not take its length for n. A short stream is read whole and returned
// from offset on.
std::string_view CompoundFile::ReadStreamAt(std::uint32_t streamId, std::uint64_t offset,
                                            std::uint64_t n) {
  // Small reads are served from one block, so a walk over many small fields costs few reads.
  constexpr std::uint64_t Block = 4096;
  const CompoundEntry& entry = Entry(streamId);
  CheckStreamSize(entry);
  if (offset > entry.size || n > entry.size - offset) Damaged("read beyond the stream");
  if (entry.size < miniStreamCutoff_) return ReadStreamView(streamId).substr(offset);
  // For a 10000-byte stream, offset 9000 and n 10 give 1000 bytes, all that is left; offset 0 and
  // n 10 give 4096.
  const std::uint64_t size = std::min(entry.size - offset, std::max(n, Block));
  if (size == 0) return {};
  Chain& chain = b_->ranged;
  // The chain is kept between calls on the same stream, so reads further on extend it instead of
  // following it from the start again.
  if (rangedStream_ != streamId) {
    chain.Reset();
    chain.start = entry.start;
    rangedStream_ = streamId;
  }
  const std::size_t first = static_cast<std::size_t>(offset >> sectorShift_);
  const std::size_t last = static_cast<std::size_t>((offset + size - 1) >> sectorShift_);
  // Also fills chain.sectors up to last, which the loop below indexes without further checks.
  if (ChainAt(chain, last) == ENDOFCHAIN) Damaged("stream size beyond its chain");
  char* out = StreamBuffer(size);
  // One read per run of consecutive sectors.
  std::uint64_t done = 0;
  std::size_t i = first;
  while (i <= last) {
    std::size_t j = i + 1;
    while (j <= last && chain.sectors[j] == chain.sectors[j - 1] + 1) ++j;
    // Only the first run can start inside a sector: with 512-byte sectors, offset 1000 lies 488
    // bytes into sector 1 of the chain.
    const std::uint64_t skip = i == first ? offset & (sectorSize_ - 1) : 0;
    const std::uint64_t want = std::min<std::uint64_t>(
        (static_cast<std::uint64_t>(j - i) << sectorShift_) - skip, size - done);
    const std::uint64_t at = SectorOffset(chain.sectors[i]) + skip;
    if (at > fileSize_ || want > fileSize_ - at) Damaged("stream beyond the end of file");
    source_->ReadAt(at, out + done, static_cast<std::size_t>(want));
    done += want;
    i = j;
  }
  return {out, static_cast<std::size_t>(size)};
}

// Follows two chains at once: the mini FAT gives the stream's 64-byte pieces, and the root entry's
// own chain gives the sectors that contain them.
void CompoundFile::ReadMiniStream(const CompoundEntry& entry, std::uint64_t size, char* out) {
  if (entry.size == 0) return;
  const CompoundEntry& root = RootEntry();
  const std::uint64_t containerSize = root.size;
  const std::size_t count =
      static_cast<std::size_t>((size + MiniSectorSize - 1) >> MiniSectorShift);
  if (containerSize > fileSize_ || entry.size > containerSize) {
    Damaged("stream size beyond the mini stream");
  }
  b_->miniStream.start = root.start;
  // Pieces that follow each other in the file are read at once.
  std::vector<std::uint32_t>& minis = b_->scratch;
  minis.clear();
  minis.reserve(count);
  LoopGuard& guard = b_->scratchGuard;
  guard.Reset();
  std::uint32_t mini = entry.start;
  std::uint64_t done = 0;
  std::uint64_t runOffset = 0;
  std::uint64_t runLength = 0;
  // Reads the run collected so far. done already counts the run's bytes, so the run belongs at
  // done - runLength in the output.
  auto flush = [&] {
    if (runLength == 0) return;
    source_->ReadAt(runOffset, out + (done - runLength), runLength);
    runLength = 0;
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (mini == ENDOFCHAIN) Damaged("stream size beyond its chain");
    if (mini > MAXREGSECT) Damaged("mini sector number out of range");
    const std::uint64_t at = static_cast<std::uint64_t>(mini) << MiniSectorShift;
    if (at + MiniSectorSize > containerSize) Damaged("mini sector number out of range");
    // The bound is the number of whole pieces in the container. The check above keeps mini below
    // it, as the guard's marks require.
    if (!guard.Add(mini, minis, static_cast<std::uint32_t>(containerSize >> MiniSectorShift)))
      Damaged("sector chain loops");
    minis.push_back(mini);
    const std::size_t index = static_cast<std::size_t>(at >> sectorShift_);
    const std::uint32_t sector = index < b_->miniStream.sectors.size()
                                     ? b_->miniStream.sectors[index]
                                     : ChainAt(b_->miniStream, index);
    if (sector == ENDOFCHAIN) Damaged("mini stream too short");
    // Piece 20 starts at byte 1280 of the mini stream; with 512-byte sectors that is 256 bytes
    // into the sector at index 2 of its chain.
    const std::uint64_t offset = SectorOffset(sector) + (at & (sectorSize_ - 1));
    const std::uint64_t length = std::min<std::uint64_t>(MiniSectorSize, size - done);
    if (offset + length > fileSize_) Damaged("stream beyond the end of file");
    // A run ends when the next piece does not follow directly in the file. It may cross a sector
    // boundary when the mini stream's sectors are themselves adjacent.
    if (runLength != 0 && runOffset + runLength != offset) flush();
    if (runLength == 0) runOffset = offset;
    runLength += length;
    done += length;
    if (i + 1 < count) mini = MiniFatEntry(mini);
  }
  // The loop reads a run only when a gap follows it, so the last one is still waiting here.
  flush();
}

}  // namespace vellum
