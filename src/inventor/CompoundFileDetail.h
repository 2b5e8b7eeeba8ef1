// The private parts of the compound-file reader: chain guards, slot maps and pooled buffers.
#pragma once

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "inventor/CompoundFile.h"

namespace vellum {

// Remembers the sectors of one chain. Chains are mostly ascending runs, which cannot repeat
// a sector, so the bit map is only filled once the chain first jumps back.
class CompoundFile::LoopGuard {
 public:
  // Every sector added is below bound.
  bool Add(std::uint32_t sector, const std::vector<std::uint32_t>& before, std::uint32_t bound) {
    if (ascending_ && (before.empty() || sector > before.back())) return true;
    return AddMarked(sector, before, bound);
  }
  void Reset() {
    ascending_ = true;
    sparse_.clear();
  }
  // Lets go of a bit map larger than words.
  void Trim(std::size_t words) {
    if (bits_.capacity() > words) std::vector<std::uint64_t>().swap(bits_);
  }
  // Above this many sectors a bit map would cost more than the chain itself: a set of the
  // sectors seen takes its place, so a huge sparse file cannot claim a huge map.
  static constexpr std::uint32_t MaxBitMapSectors = 1u << 21;
  bool Ascending() const { return ascending_; }

 private:
  bool AddMarked(std::uint32_t sector, const std::vector<std::uint32_t>& before,
                 std::uint32_t bound);

  bool ascending_ = true;
  std::vector<std::uint64_t> bits_;
  std::unordered_set<std::uint32_t> sparse_;
  bool useSparse_ = false;
};

// Open addressing from sector numbers or entry ids (never 0xFFFFFFFF) to slots.
class CompoundFile::SlotMap {
 public:
  static constexpr std::uint32_t None = 0xFFFFFFFF;
  std::uint32_t Find(std::uint32_t key) const;
  void Insert(std::uint32_t key, std::uint32_t slot);
  void Clear();

 private:
  std::vector<std::pair<std::uint32_t, std::uint32_t>> cells_;
  std::size_t used_ = 0;
};

// A directory entry as cached, with the mark of the last tree walk that met it.
struct CompoundFile::CachedEntry {
  CompoundEntry entry;
  std::uint32_t walk = 0;
};

// A chain followed as far as needed so far.
struct CompoundFile::Chain {
  std::uint32_t start = ENDOFCHAIN;
  std::vector<std::uint32_t> sectors;
  LoopGuard guard;
  void Reset() {
    start = ENDOFCHAIN;
    sectors.clear();
    guard.Reset();
  }
};

// The buffers of one open file. They go back to a small per-thread pool when the file is
// closed, so reading one file after another allocates next to nothing.
struct CompoundFile::Buffers {
  // The first page of the file, read with the header.
  std::unique_ptr<unsigned char[]> firstPage;
  // Every other FAT, DIFAT, mini FAT and directory sector read so far: the blocks read, and
  // where each sector lies in them.
  std::unique_ptr<unsigned char[]> arena;
  std::size_t arenaCapacity = 0;
  std::vector<std::unique_ptr<unsigned char[]>> sectorBlocks;
  std::vector<const unsigned char*> sectorData;
  SlotMap sectorSlot;
  std::vector<std::uint32_t> difatChain;
  std::unordered_map<std::uint32_t, std::uint32_t> fatLocations;  // beyond the header's 109
  Chain directory;
  Chain miniFat;
  Chain miniStream;
  Chain ranged;                        // the stream ReadStreamAt reads, followed as far as asked
  std::vector<std::uint32_t> scratch;  // the chain of the stream being read
  LoopGuard scratchGuard;
  std::vector<std::unique_ptr<CachedEntry[]>> entryChunks;
  SlotMap entrySlot;
  std::unique_ptr<char[]> stream;  // the bytes ReadStreamView hands out
  std::size_t streamCapacity = 0;
  std::vector<std::uint32_t> stack;  // tree walks

  void Reset();
};

}  // namespace vellum
