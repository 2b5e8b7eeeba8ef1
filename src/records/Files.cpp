// The record collection, its storage of the records' texts and the reset of the shared one.
#include "records/Files.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "core/Error.h"

namespace vellum {
namespace {

// Keeps a listing's records in a deque and the data they point at in shared stores. Add goes
// through Store, which puts a record's own bytes into a TextStore block and its folder and facts
// into sets that keep one copy of each, then appends a record pointing at all three; its property
// cells follow. Arranged builds a second collection whose records point into the first one's
// stores. Item, Arranged and the removals check their 1-based positions first, so 0 raises an
// error just as Count() + 1 does.
void CheckPosition(std::size_t index, std::size_t count) {
  if (index < 1 || index > count) {
    throw Error(ErrorNumber::SubscriptOutOfRange, "Record position " + std::to_string(index) +
                                                      " is outside 1 to " + std::to_string(count) +
                                                      ".");
  }
}

}  // namespace

// The records' own texts one after another in blocks that never move; a block grows with the
// listing so that a short one costs little.
class Files::TextStore {
 public:
  char* Allocate(std::size_t size) {
    // A text that does not fit starts a new block, and the rest of the old one stays unused.
    // Blocks run 4096, 8192 and so on up to MaxBlock; a larger request gets a block of just its
    // size.
    if (size > left_) {
      next_ = std::min(next_ * 2, MaxBlock);
      const std::size_t block = std::max(next_, size);
      blocks_.push_back(std::make_unique<char[]>(block));
      free_ = blocks_.back().get();
      left_ = block;
    }
    char* at = free_;
    free_ += size;
    left_ -= size;
    return at;
  }

 private:
  static constexpr std::size_t MaxBlock = std::size_t{1} << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t left_ = 0;
  std::size_t next_ = 2048;
};

std::size_t Files::TextHash::operator()(std::string_view text) const {
  return std::hash<std::string_view>()(text);
}

std::size_t Files::FactsHash::operator()(const FileFacts& facts) const {
  const std::hash<std::string_view> hash;
  std::size_t h = 0;
  for (const std::string* text : {&facts.dirty, &facts.health, &facts.compacted, &facts.created,
                                  &facts.lastSaved}) {
    // Multiplying before each step makes the order count, so the same two texts swapped between
    // fields hash differently as a rule.
    h = h * 1000003 ^ hash(*text);
  }
  return h;
}

Files::Files() : texts_(std::make_unique<TextStore>()) {}

Files::Files(Files&& other) noexcept { *this = std::move(other); }

Files& Files::operator=(Files&& other) noexcept {
  if (this == &other) return *this;
  items_ = std::move(other.items_);
  shared_ = std::move(other.shared_);
  texts_ = std::move(other.texts_);
  // Moving a set hands over its nodes, so the folder and facts pointers in the moved records,
  // lastFolder_ and recentFacts_ stay good.
  folders_ = std::move(other.folders_);
  facts_ = std::move(other.facts_);
  lastFolder_ = std::exchange(other.lastFolder_, nullptr);
  recentFacts_ = std::exchange(other.recentFacts_, {});
  propertyColumns_ = std::move(other.propertyColumns_);
  leading_ = std::exchange(other.leading_, 0);
  other.Clear();  // empty and usable, whatever the moves left
  return *this;
}
Files::~Files() = default;

const std::string* Files::ShareFolder(const std::string& folder) {
  if (lastFolder_ && *lastFolder_ == folder) return lastFolder_;
  // insert gives the node already there when the folder is known, so equal folders share one
  // address.
  lastFolder_ = &*folders_.insert(folder).first;
  return lastFolder_;
}

const FileFacts* Files::ShareFacts(const FileFacts& facts) {
  // A compare of a few short texts costs less than hashing all five.
  for (std::size_t k = 0; k < recentFacts_.size() && recentFacts_[k]; ++k) {
    if (*recentFacts_[k] == facts) {
      const FileFacts* found = recentFacts_[k];
      // Shifts the entries before the hit one place back and puts the hit in front: with k = 2, A
      // B C D becomes C A B D. The hit is read out first because the shift overwrites its place.
      std::move_backward(recentFacts_.begin(), recentFacts_.begin() + k, recentFacts_.begin() + k + 1);
      recentFacts_[0] = found;
      return found;
    }
  }
  const FileFacts* shared = &*facts_.insert(facts).first;
  // The oldest entry drops off the end of the array but stays in facts_, where records may still
  // point at it.
  std::move_backward(recentFacts_.begin(), recentFacts_.end() - 1, recentFacts_.end());
  recentFacts_[0] = shared;
  return shared;
}

File& Files::Store(const File& record) {
  // Everything is kept before the record is appended: a failure adds nothing.
  const std::string* folder = ShareFolder(record.Path());
  const FileFacts* facts = ShareFacts(*record.facts_);
  if (!texts_) texts_ = std::make_unique<TextStore>();  // cleared or moved from
  const std::size_t size = record.PackedSize();
  char* texts = texts_->Allocate(size);
  record.PackTo(texts);
  File& stored = items_.emplace_back();
  stored.texts_ = texts;
  stored.folder_ = folder;
  stored.facts_ = facts;
  return stored;
}

File* Files::Add(const File& record) {
  File& stored = Store(record);
  stored.SetProperties(record.Properties());
  return &stored;
}

File* Files::Add(File&& record) {
  // The cells are taken out first because Store reads the record as const and does not carry them
  // over.
  PropertyCells cells = record.TakeProperties();
  File& stored = Store(record);
  stored.SetProperties(std::move(cells));
  return &stored;
}

std::shared_ptr<Files> Files::Arranged(std::shared_ptr<const Files> source,
                                       const std::vector<std::size_t>& positions) {
  // Every position is checked before anything is built. Positions 3, 1, 1 then give the third
  // record followed by the first one twice.
  for (std::size_t p : positions) CheckPosition(p, source->Count());
  auto arranged = std::make_shared<Files>();
  arranged->SetPropertyColumns(source->PropertyColumns(), source->LeadingColumns());
  for (std::size_t p : positions) {
    const File& from = source->items_[p - 1];
    File& to = arranged->items_.emplace_back();
    // A record of its own in source keeps its texts in its Extra, which is not shared.
    if (from.texts_) {
      to.texts_ = from.texts_;
      to.folder_ = from.folder_;
      to.facts_ = from.facts_;
    } else {
      to = from;
    }
    to.SetProperties(from.Properties());
  }
  // Holding source keeps the borrowed texts alive, and through its own shared_ those of a
  // collection it was arranged from. It is moved last because the loop still reads it.
  arranged->shared_ = std::move(source);
  return arranged;
}

// Scans from the front. The result is 0-based while Item counts from 1, so a hit r is Item(r + 1).
long Files::Search(std::string_view name) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].Name() == name) return static_cast<long>(i);
  }
  return -1;
}

File* Files::Item(std::size_t index) {
  CheckPosition(index, items_.size());
  return &items_[index - 1];
}

const File* Files::Item(std::size_t index) const {
  CheckPosition(index, items_.size());
  return &items_[index - 1];
}

void Files::Remove(std::size_t index) {
  CheckPosition(index, items_.size());
  // Erasing shifts records within the deque, so pointers got earlier from Add or Item must not be
  // used afterwards. The record's text bytes stay in their block until Clear.
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index - 1));
}

void Files::RemovePositions(std::vector<std::size_t> positions) {
  for (std::size_t p : positions) CheckPosition(p, items_.size());
  std::sort(positions.begin(), positions.end());
  // Both lists are walked once in step. Of five records with positions 4, 2, 2, sorted to 2, 2, 4,
  // the first stays, the third moves to index 1 and the fifth to index 2; the repeated 2 is
  // skipped over.
  std::size_t next = 0;  // index into positions
  std::size_t kept = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    while (next < positions.size() && positions[next] < i + 1) ++next;
    if (next < positions.size() && positions[next] == i + 1) continue;
    if (kept != i) items_[kept] = std::move(items_[i]);
    ++kept;
  }
  // Cuts off the tail, whose records were moved forward or removed.
  items_.resize(kept);
}

void Files::Clear() {
  items_.clear();
  items_.shrink_to_fit();
  texts_.reset();  // made again by the next record
  folders_.clear();
  facts_.clear();
  shared_.reset();
  // Both shortcuts point into the sets just emptied; left as they were, the next Add would compare
  // against freed texts.
  lastFolder_ = nullptr;
  recentFacts_ = {};
}

std::vector<ColumnRef> ColumnOrder(const Files& files) {
  const std::size_t extra = files.PropertyColumns().size();
  const std::size_t leading = files.LeadingColumns();
  std::vector<ColumnRef> order;
  order.reserve(File::FieldCount + extra);
  // With three property columns and leading 1 the order is property 0, the fields, then properties
  // 1 and 2. SetPropertyColumns keeps leading within the number of names.
  for (std::size_t k = 0; k < leading; ++k) order.push_back({false, k});
  for (int k = 0; k < File::FieldCount; ++k) order.push_back({true, static_cast<std::size_t>(k)});
  for (std::size_t k = leading; k < extra; ++k) order.push_back({false, k});
  return order;
}

}  // namespace vellum
