// Folder listings fetched on worker threads ahead of the walk, in the order of its queue.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/DirectoryEnumerator.h"
#include "core/ThreadPool.h"

namespace vellum {

class FolderPrefetch : public DirectoryEnumerator {
 public:
  // Lists through inner, keeping up to ahead folders of the queue in flight; onWait (may be
  // empty) is called every EventInterval while the walk waits for a listing.
  FolderPrefetch(std::shared_ptr<DirectoryEnumerator> inner, std::size_t ahead,
                 std::function<void()> onWait = {});

  // The walk's queue (its first entry the folder being listed), looked at on every List.
  void Follow(const std::deque<std::string>* queue) { queue_ = queue; }

  // A fetched listing when there is one, else the inner listing; then fetches what follows.
  std::unique_ptr<DirectoryListing> List(const std::string& folder) override;

 private:
  struct Fetched {
    bool listed = false;
    int error = 0;  // errno when not listed, or when the listing broke off
    std::optional<FolderIdentity> identity;
    std::vector<DirectoryEntry> entries;
  };
  static std::string Key(const std::string& folder);
  void FetchAhead();

  std::shared_ptr<DirectoryEnumerator> inner_;
  std::size_t ahead_;
  std::function<void()> onWait_;
  const std::deque<std::string>* queue_ = nullptr;
  std::map<std::string, std::future<Fetched>> inFlight_;  // by folder text ending in "/"
  ThreadPool pool_;                                       // last: joined before the futures go
};

}  // namespace vellum
