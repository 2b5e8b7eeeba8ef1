// A lazy, bounded reader of OLE2 compound files (MS-CFB) over a file or a byte buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vellum {

// Random-access bytes: a file read with pread, or memory. Reads past the end raise the error type.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t Size() const = 0;
  // Fills out with n bytes from offset; raises the error type on a short read.
  virtual void ReadAt(std::uint64_t offset, void* out, std::size_t n) const = 0;
};

// A regular file opened read-only. Anything else (FIFO, device, socket, folder) is refused before
// a byte is read, so a special file named like a document never blocks.
class FileByteSource final : public ByteSource {
 public:
  explicit FileByteSource(const std::string& path);
  ~FileByteSource() override;
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;

  std::uint64_t Size() const override { return size_; }
  void ReadAt(std::uint64_t offset, void* out, std::size_t n) const override;

 private:
  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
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
  std::u16string name;
  std::uint8_t type = Unused;
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  std::uint32_t child = 0;
  std::array<std::uint8_t, 16> clsid{};
  std::uint32_t start = 0;
  std::uint64_t size = 0;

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

  // Reads and checks the header. Raises "Not a compound file: <name>" when the signature or the
  // header is wrong, and the damage errors below.
  CompoundFile(std::unique_ptr<ByteSource> source, std::string nameForErrors);

  static CompoundFile OpenFile(const std::string& path);
  static CompoundFile FromBytes(std::string_view bytes, const std::string& nameForErrors);

  std::uint16_t MajorVersion() const { return majorVersion_; }
  std::uint32_t SectorSize() const { return sectorSize_; }
  const std::string& Name() const { return name_; }

  // The entry with that id; raises the error type when there is none.
  const CompoundEntry& Entry(std::uint32_t id);
  const CompoundEntry& RootEntry() { return Entry(RootId); }

  // The child of a storage with that name, compared the compound-file way (upper-cased UTF-16).
  std::optional<std::uint32_t> FindChild(std::uint32_t storageId, std::u16string_view name);
  std::optional<std::uint32_t> FindChild(std::uint32_t storageId, std::string_view asciiName);

  // The ids of a storage's children, in tree order.
  std::vector<std::uint32_t> Children(std::uint32_t storageId);

  // The whole content of a stream.
  std::string ReadStream(std::uint32_t streamId);

  // "Damaged compound file (<what>): <name>".
  [[noreturn]] void Damaged(const char* what) const;

  // Compound-file name equality: lengths equal and code units equal once upper-cased.
  static bool NamesEqual(std::u16string_view a, std::u16string_view b);

 private:
  struct Sector {
    std::vector<std::uint32_t> words;
  };

  std::uint32_t FatEntry(std::uint32_t sector);
  std::uint32_t FatSectorLocation(std::uint32_t fatIndex);
  std::uint32_t MiniFatEntry(std::uint32_t miniSector);
  std::uint64_t SectorOffset(std::uint32_t sector) const;
  void CheckSector(std::uint32_t sector) const;
  // The chain's sector at position index, extending the cached chain as far as needed.
  std::uint32_t ChainAt(std::vector<std::uint32_t>& chain, std::uint32_t start, std::size_t index,
                        std::vector<bool>* seen);
  std::vector<std::uint32_t> StreamChain(std::uint32_t start, std::size_t count);
  void ReadRuns(const std::vector<std::uint32_t>& sectors, std::uint64_t size, char* out);
  std::string ReadMiniStream(const CompoundEntry& entry);
  void LoadDirectorySector(std::size_t index);

  std::unique_ptr<ByteSource> source_;
  std::string name_;
  std::uint64_t fileSize_ = 0;
  std::uint16_t majorVersion_ = 0;
  std::uint32_t sectorShift_ = 9;
  std::uint32_t sectorSize_ = 512;
  std::uint32_t sectorCount_ = 0;  // sectors that begin inside the file
  std::uint32_t fatSectorCount_ = 0;
  std::uint32_t firstDirectorySector_ = ENDOFCHAIN;
  std::uint32_t miniStreamCutoff_ = 4096;
  std::uint32_t firstMiniFatSector_ = ENDOFCHAIN;
  std::uint32_t miniFatSectorCount_ = 0;
  std::uint32_t firstDifatSector_ = ENDOFCHAIN;
  std::uint32_t difatSectorCount_ = 0;
  std::array<std::uint32_t, 109> headerDifat_{};

  std::vector<std::uint32_t> difatChain_;  // DIFAT sectors found so far
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> fatSectors_;      // by FAT index
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> miniFatSectors_;  // by index
  std::vector<std::uint32_t> directoryChain_;
  std::vector<bool> directorySeen_;
  bool directoryEnded_ = false;
  std::vector<std::uint32_t> miniFatChain_;
  std::vector<bool> miniFatSeen_;
  std::vector<std::uint32_t> miniStreamChain_;
  std::vector<bool> miniStreamSeen_;
  std::unordered_map<std::uint32_t, CompoundEntry> entries_;
};

}  // namespace vellum
