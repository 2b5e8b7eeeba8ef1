// The record's field order and its shared texts.
#include "records/File.h"

#include <algorithm>
#include <mutex>

#include "core/Error.h"

namespace vellum {
namespace {

// The texts given out last for one field. Records are filled folder by folder, so a short memory
// finds nearly every repeat; it is bounded, and holds few texts beyond the records' own.
class RecentTexts {
 public:
  File::Text Share(std::string value) {
    std::lock_guard lock(mutex_);  // records are filled on the reading threads
    for (const File::Text& text : recent_) {
      if (text && *text == value) return text;
    }
    File::Text text = std::make_shared<const std::string>(std::move(value));
    recent_[next_] = text;
    next_ = (next_ + 1) % recent_.size();
    return text;
  }

 private:
  std::mutex mutex_;
  std::array<File::Text, 8> recent_;
  std::size_t next_ = 0;
};

RecentTexts& RecentFor(File::SharedField field) {
  static std::array<RecentTexts, File::SharedCount> recent;
  return recent[field];
}

const std::string& EmptyText() {
  static const std::string empty;
  return empty;
}

}  // namespace

const std::string& File::Field(int index) const {
  // Record order: BrowserName, Name, Path, Dirty, HealthStatus, Compacted, the two versions,
  // InternalName.
  if (index == 0 || index == 1) return own_[index];
  if (index == 8) return own_[2];
  if (index > 1 && index < 8) return Shared(static_cast<SharedField>(index - 2));
  throw Error(ErrorNumber::SubscriptOutOfRange,
              "Field " + std::to_string(index) + " is outside 0 to 8.");
}

const std::string& File::Shared(SharedField field) const {
  return shared_[field] ? *shared_[field] : EmptyText();
}

void File::Share(SharedField field, std::string value) {
  if (value.empty()) {
    shared_[field] = nullptr;
    return;
  }
  // Each reading thread looks in its own last few texts first, so the shared memory's lock is
  // taken only for a text the thread has not seen lately, not for every field of every record.
  thread_local std::array<std::array<Text, 4>, SharedCount> own;
  std::array<Text, 4>& mine = own[field];
  for (const Text& text : mine) {
    if (text && *text == value) {
      shared_[field] = text;
      return;
    }
  }
  std::move_backward(mine.begin(), mine.end() - 1, mine.end());
  mine[0] = RecentFor(field).Share(std::move(value));
  shared_[field] = mine[0];
}

}  // namespace vellum
