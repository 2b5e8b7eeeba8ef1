// Fetching folder listings ahead: on a share each listing is a few round trips, which the walk
// would otherwise wait for one folder after another.
#include "listing/FolderPrefetch.h"

#include <cerrno>
#include <utility>

#include "core/Events.h"

namespace vellum {
// Serves folder listings that worker threads fetched ahead, and lists directly when a folder was
// not fetched. Each List call also tops up the fetches from the queue given to Follow, so that
// queue must be current at the call. Results wait in inFlight_ until asked for, and failures reach
// the caller through errno either way.
FolderPrefetch::FolderPrefetch(std::shared_ptr<DirectoryEnumerator> inner, std::size_t ahead,
                               std::function<void()> onWait)
    : inner_(std::move(inner)), ahead_(ahead), onWait_(std::move(onWait)), pool_(ahead) {}

// "a" and "a/" both become "a/", so either spelling finds the same fetch.
std::string FolderPrefetch::Key(const std::string& folder) {
  return folder.empty() || folder.back() != '/' ? folder + '/' : folder;
}

std::unique_ptr<DirectoryListing> FolderPrefetch::List(const std::string& folder) {
  std::unique_ptr<DirectoryListing> listing;
  auto found = inFlight_.find(Key(folder));
  if (found == inFlight_.end()) {
    listing = inner_->List(folder);
    // Saved because FetchAhead may overwrite the errno that explains a null listing.
    const int error = errno;
    FetchAhead();
    errno = error;
    return listing;
  }
  std::future<Fetched> pending = std::move(found->second);
  // Erased before FetchAhead, since even a finished fetch counts against ahead_ until it is taken.
  inFlight_.erase(found);
  FetchAhead();
  while (pending.wait_for(EventInterval) != std::future_status::ready) {
    if (onWait_) onWait_();
  }
  Fetched fetched = pending.get();
  if (!fetched.listed) {
    errno = fetched.error;
    return nullptr;
  }
  return std::make_unique<StoredListing>(std::move(fetched.entries), fetched.identity,
                                         fetched.error);
}

void FolderPrefetch::FetchAhead() {
  if (!queue_) return;
  // Entry 0 is the folder being listed now.
  for (std::size_t i = 1; i < queue_->size() && inFlight_.size() < ahead_; ++i) {
    std::string key = Key((*queue_)[i]);
    if (inFlight_.count(key)) continue;
    auto task = std::make_shared<std::packaged_task<Fetched()>>([inner = inner_, key] {
      Fetched fetched;
      std::unique_ptr<DirectoryListing> listing = inner->List(key);
      if (!listing) {
        // errno is per thread, so the worker's value travels in the result and List sets it again
        // for the caller.
        fetched.error = errno;
        return fetched;
      }
      fetched.listed = true;
      fetched.identity = listing->Identity();
      DirectoryEntry entry;
      while (listing->Next(entry)) fetched.entries.push_back(entry);
      fetched.error = listing->Failure();
      return fetched;
    });
    inFlight_.emplace(std::move(key), task->get_future());
    pool_.Post([task] { (*task)(); });
  }
}

}  // namespace vellum
