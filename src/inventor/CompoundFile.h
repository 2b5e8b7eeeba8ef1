// A lazy, bounded reader of OLE2 compound files (MS-CFB) over a file or a byte buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Error.h"
#include "core/ErrorName.h"
#include "core/LittleEndian.h"

namespace vellum {

// Raised when the bytes are no compound file at all (signature or header wrong), so that a caller
// can say what the file was expected to be.
class NotACompoundFile : public Error {
 public:
  explicit NotACompoundFile(const std::string& name)
      : Error(ErrorNumber::InvalidFileFormat, "Not a compound file: " + name) {}
};

// Random-access bytes: a file read with pread, or memory. Reads past the end raise the error type.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t Size() const = 0;
  // Fills out with n bytes from offset; raises the error type on a short read.
  virtual void ReadAt(std::uint64_t offset, void* out, std::size_t n) const = 0;
};

// A regular file opened read-only. Anything else (FIFO, device, socket, folder) is refused before
// a byte is read, so a FIFO or device named like a document never blocks.
class FileByteSource final : public ByteSource {
 public:
  // How small reads are served: in spans where the file system answers each read with a round
  // trip (a share), or always, or never.
  enum class Spans { ByFileSystem, Always, Never };
  explicit FileByteSource(const std::string& path, Spans spans = Spans::ByFileSystem);
  ~FileByteSource() override;
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;

  std::uint64_t Size() const override { return size_; }
  void ReadAt(std::uint64_t offset, void* out, std::size_t n) const override;
  const std::string& Path() const { return path_; }
  // The reads made of the file so far: on a share, each one a round trip.
  std::size_t ReadCalls() const { return readCalls_; }

 private:
  // On a share every read is a round trip, so reads are served from a few large spans, each read
  // whole: first the file's first kFirstSpan bytes, which hold all a typical part needs (its
  // writers scatter the directory and the mini stream over the whole file), then aligned blocks
  // around what is asked. A local disk reads only what is asked: copying whole spans from its
  // cache would cost more than the calls saved.
  static constexpr std::size_t kFirstSpan = 256 * 1024;
  static constexpr std::size_t kBlockSize = 64 * 1024;
  static constexpr std::size_t kBlocks = 4;
  static constexpr std::size_t kSpanBytes = kFirstSpan + kBlocks * kBlockSize;
  void ReadDirect(std::uint64_t offset, void* out, std::size_t n) const;
  const char* Block(std::uint64_t start) const;
  void TakeSpans() const;

  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  bool inBlocks_ = false;
  // The first span, then kBlocks blocks: from a small per-thread pool, made on first use.
  mutable std::unique_ptr<char[]> spans_;
  mutable std::uint64_t firstSpan_ = 0;  // bytes of the first span read, 0 before
  mutable std::array<std::uint64_t, kBlocks> blockStart_;
  mutable std::size_t nextBlock_ = 0;
  mutable std::size_t readCalls_ = 0;
};

// Bytes owned by the caller; they must outlive the source.
class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  void ReadAt(std::uint64_t offset, void* out, std::size_t n) const override;

 private:
  std::string_view bytes_;
};

// One directory entry.
struct CompoundEntry {
  enum Type : std::uint8_t { Unused = 0, Storage = 1, Stream = 2, Root = 5 };

  std::uint32_t id = 0;
  std::uint8_t type = Unused;
  std::uint8_t nameLength = 0;  // UTF-16 units, without the terminating NUL
  std::array<char16_t, 32> nameUnits{};
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  std::uint32_t child = 0;
  std::array<std::uint8_t, 16> clsid{};
  std::uint32_t start = 0;
  std::uint64_t size = 0;

  std::u16string_view Name() const { return {nameUnits.data(), nameLength}; }
  bool IsStorage() const { return type == Storage || type == Root; }
  bool IsStream() const { return type == Stream; }
};

// Reads only the header, the FAT, directory and mini FAT sectors along the chains it follows
// and the sectors of the streams asked for. Every damage raises the error type naming the file.
class CompoundFile {
 public:
  // Sector numbers with a meaning (MS-CFB 2.1).
  static constexpr std::uint32_t MAXREGSECT = 0xFFFFFFFA;
  static constexpr std::uint32_t DIFSECT = 0xFFFFFFFC;
  static constexpr std::uint32_t FATSECT = 0xFFFFFFFD;
  static constexpr std::uint32_t ENDOFCHAIN = 0xFFFFFFFE;
  static constexpr std::uint32_t FREESECT = 0xFFFFFFFF;
  // Directory entry id meaning "no entry".
  static constexpr std::uint32_t NOSTREAM = 0xFFFFFFFF;
  static constexpr std::uint32_t RootId = 0;

  // Reads and checks the header. Raises NotACompoundFile when the signature or the
  // header is wrong, and "Damaged compound file (<what>): <name>" for impossible counts.
  CompoundFile(std::unique_ptr<ByteSource> source, std::string nameForErrors);

  static CompoundFile OpenFile(const std::string& path);
  static CompoundFile FromBytes(std::string_view bytes, const std::string& nameForErrors);

  std::uint16_t MajorVersion() const { return majorVersion_; }
  std::uint32_t SectorSize() const { return sectorSize_; }
  // The name errors give, UTF-8; a file's path is converted on first use.
  const std::string& Name() const;
  ErrorName NameForErrors() const { return ErrorName::Of(*this); }

  // The entry with that id; raises the error type when there is none. References stay valid
  // for the life of the object.
  const CompoundEntry& Entry(std::uint32_t id);
  const CompoundEntry& RootEntry() { return Entry(RootId); }

  // The child of a storage with that name, compared the compound-file way (upper-cased UTF-16).
  std::optional<std::uint32_t> FindChild(std::uint32_t storageId, std::u16string_view name);

  // A child that match accepts. Children whose names are longer than maxNameLength are not
  // looked at while the tree is ordered (siblings sort by length first); when that finds none,
  // every child is tried.
  std::optional<std::uint32_t> FindChildIf(std::uint32_t storageId, std::size_t maxNameLength,
                                           bool (*match)(const CompoundEntry&));

  // The ids of a storage's children, in tree order.
  std::vector<std::uint32_t> Children(std::uint32_t storageId);

  // The size a stream's entry claims, once checked against the file.
  std::uint64_t StreamSize(std::uint32_t streamId);

  // The whole content of a stream, or its first maxBytes bytes.
  std::string ReadStream(std::uint32_t streamId, std::uint64_t maxBytes = UINT64_MAX);
  // The same bytes in a buffer of this object, valid until the next ReadStreamView.
  std::string_view ReadStreamView(std::uint32_t streamId, std::uint64_t maxBytes = UINT64_MAX);
  // At least n bytes of a stream from offset (more when the stream has them, up to a few KB
  // beyond n), in the buffer ReadStreamView uses; raises the error type when the n bytes lie
  // beyond the stream. Only the sectors of those bytes are read, so a large stream costs memory
  // only for what is asked of it.
  std::string_view ReadStreamAt(std::uint32_t streamId, std::uint64_t offset, std::uint64_t n);

  // Raises "Damaged compound file (<what>): <name>".
  [[noreturn]] void Damaged(const char* what) const;

  // Compound-file name equality: lengths equal and code units equal once upper-cased.
  static bool NamesEqual(std::u16string_view a, std::u16string_view b);

 private:
  // The chain guard, the slot maps and the pooled buffers live in CompoundFileDetail.h.
  class LoopGuard;
  class SlotMap;
  struct CachedEntry;
  struct Chain;
  struct Buffers;
  struct ReturnBuffers {
    void operator()(Buffers* b) const;
  };
  static std::unique_ptr<Buffers, ReturnBuffers> TakeBuffers();
  static std::vector<std::unique_ptr<Buffers>>& Pool();

  // The bytes of a metadata sector, read once.
  const unsigned char* SectorData(std::uint32_t sector);
  // The FAT and mini FAT lookups stay inline while they stay in the sector at hand.
  std::uint32_t FatEntry(std::uint32_t sector) {
    CheckSector(sector);
    const std::uint32_t fatIndex = sector >> (sectorShift_ - 2);
    if (fatIndex != lastFatIndex_) LoadFat(fatIndex);
    return LoadU32(lastFat_ + 4 * (sector & (sectorSize_ / 4 - 1)));
  }
  std::uint32_t MiniFatEntry(std::uint32_t miniSector) {
    const std::uint32_t index = miniSector >> (sectorShift_ - 2);
    if (index != lastMiniFatIndex_) LoadMiniFat(index);
    return LoadU32(lastMiniFat_ + 4 * (miniSector & (sectorSize_ / 4 - 1)));
  }
  void LoadFat(std::uint32_t fatIndex);
  void LoadMiniFat(std::uint32_t index);
  std::uint32_t FatSectorLocation(std::uint32_t fatIndex);
  std::uint64_t SectorOffset(std::uint32_t sector) const;
  void CheckSector(std::uint32_t sector) const {
    if (sector > MAXREGSECT || sector >= sectorCount_) SectorOutOfRange();
  }
  [[noreturn]] void SectorOutOfRange() const;
  // The chain's sector at position index, or ENDOFCHAIN when the chain is shorter.
  std::uint32_t ChainAt(Chain& chain, std::size_t index);
  void StreamChain(std::uint32_t start, std::size_t count, std::vector<std::uint32_t>& chain);
  void ReadRuns(const std::vector<std::uint32_t>& sectors, std::uint64_t size, char* out);
  void ReadMiniStream(const CompoundEntry& entry, std::uint64_t size, char* out);
  void CheckStreamSize(const CompoundEntry& entry) const;
  // The checked size to read of a stream, at most maxBytes; a regular stream's chain is walked
  // into the scratch chain, which ReadStreamData then reads.
  std::uint64_t StreamReadSize(const CompoundEntry& entry, std::uint64_t maxBytes);
  void ReadStreamData(const CompoundEntry& entry, std::uint64_t size, char* out);
  char* StreamBuffer(std::uint64_t size);

  explicit CompoundFile(std::unique_ptr<FileByteSource> source);
  void ReadHeader();

  std::unique_ptr<ByteSource> source_;
  // Until a name is asked for, the path of the file read, in the locale's charset.
  mutable const FileByteSource* unnamedFile_ = nullptr;
  mutable std::string name_;
  std::uint64_t fileSize_ = 0;
  std::uint16_t majorVersion_ = 0;
  std::uint32_t sectorShift_ = 9;
  std::uint32_t sectorSize_ = 512;
  std::uint32_t sectorCount_ = 0;  // sectors that begin inside the file
  std::uint32_t fatSectorCount_ = 0;
  std::uint32_t miniStreamCutoff_ = 4096;
  std::uint32_t miniFatSectorCount_ = 0;
  std::uint32_t firstDifatSector_ = ENDOFCHAIN;
  std::uint32_t difatSectorCount_ = 0;

  std::unique_ptr<Buffers, ReturnBuffers> b_;
  std::uint64_t firstPageSize_ = 0;
  static constexpr std::uint32_t ArenaSectors = 16;
  std::uint32_t arenaUsed_ = 0;
  // The FAT and mini FAT sector used last: runs of lookups mostly stay in one.
  std::uint32_t lastFatIndex_ = FREESECT;
  const unsigned char* lastFat_ = nullptr;
  std::uint32_t lastMiniFatIndex_ = FREESECT;
  const unsigned char* lastMiniFat_ = nullptr;

  static constexpr std::uint32_t EntriesPerChunk = 16;
  std::uint32_t rangedStream_ = NOSTREAM;  // whose chain b_->ranged follows
  std::uint32_t entrySlots_ = 0;
  std::uint32_t walks_ = 0;
  CachedEntry& Cached(std::uint32_t id);
};

}  // namespace vellum
