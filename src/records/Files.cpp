// The record collection and the reset of the shared one.
#include "records/Files.h"

#include <algorithm>

#include "core/Error.h"

namespace vellum {
namespace {

void CheckPosition(std::size_t index, std::size_t count) {
  if (index < 1 || index > count) {
    throw Error(ErrorNumber::SubscriptOutOfRange, "Record position " + std::to_string(index) +
                                                      " is outside 1 to " + std::to_string(count) +
                                                      ".");
  }
}

}  // namespace

std::shared_ptr<File> Files::Add(std::shared_ptr<File> itemName) {
  items_.push_back(itemName);
  return itemName;
}

long Files::Search(const std::string& name) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i]->Name() == name) return static_cast<long>(i);
  }
  return -1;
}

std::shared_ptr<File> Files::Item(std::size_t index) const {
  CheckPosition(index, items_.size());
  return items_[index - 1];
}

void Files::Remove(std::size_t index) {
  CheckPosition(index, items_.size());
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index - 1));
}

void Files::RemovePositions(std::vector<std::size_t> positions) {
  for (std::size_t p : positions) CheckPosition(p, items_.size());
  std::sort(positions.begin(), positions.end());
  std::size_t next = 0;  // index into positions
  std::size_t kept = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    while (next < positions.size() && positions[next] < i + 1) ++next;
    if (next < positions.size() && positions[next] == i + 1) continue;
    items_[kept++] = std::move(items_[i]);
  }
  items_.resize(kept);
}

void Files::Clear() { items_.clear(); }

std::vector<ColumnRef> ColumnOrder(const Files& files) {
  const std::size_t extra = files.PropertyColumns().size();
  const std::size_t leading = files.LeadingColumns();
  std::vector<ColumnRef> order;
  order.reserve(File::FieldCount + extra);
  for (std::size_t k = 0; k < leading; ++k) order.push_back({false, k});
  for (int k = 0; k < File::FieldCount; ++k) order.push_back({true, static_cast<std::size_t>(k)});
  for (std::size_t k = leading; k < extra; ++k) order.push_back({false, k});
  return order;
}

std::shared_ptr<Files> AllFiles;

void ResetFiles() {
  if (AllFiles) AllFiles->Clear();
  AllFiles = std::make_shared<Files>();
}

}  // namespace vellum
