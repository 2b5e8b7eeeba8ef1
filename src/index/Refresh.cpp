// The refresh of a folder's index: walk, look at every document, read what changed, resolve.
#include "index/Refresh.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <map>
#include <cstdlib>
#include <exception>
#include <functional>
#include <filesystem>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/DirectoryEnumerator.h"
#include "core/InOrderPool.h"
#include "core/ThreadPool.h"
#include "core/LongPath.h"
#include "core/Text.h"
#include "inventor/CompoundFile.h"
#include "inventor/InventorFile.h"
#include "inventor/PropertySet.h"
#include "inventor/ReferenceResolver.h"
#include "listing/Audit.h"
#include "listing/FolderPrefetch.h"

namespace vellum {
namespace {

constexpr std::uint32_t ThumbnailPid = 17;

std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

DiskIdentity IdentityOfStat(const struct stat& info) {
  return DiskIdentity{{static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino)},
                      static_cast<std::int64_t>(info.st_size),
                      Nanoseconds(info.st_mtim),
                      Nanoseconds(info.st_ctim)};
}

std::optional<FileKey> KeyOf(const std::string& path) {
  struct stat info;
  if (!LongPath(path).Stat(info)) return std::nullopt;
  return FileKey{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::string FolderPart(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// A walked file as seen now: its identity and, for a link, the folder what it leads to really
// lies in (as the project walk places documents); for the others their folder, looked at once.
struct Look {
  std::optional<DiskIdentity> identity;
  std::optional<FileKey> folder;
  bool link = false;
};

Look LookAt(const std::string& path) {
  Look look;
  struct stat info;
  if (!LongPath(path).Stat(info, false)) return look;
  if (S_ISLNK(info.st_mode)) {
    look.link = true;
    if (!LongPath(path).Stat(info)) return look;
    look.identity = IdentityOfStat(info);
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      look.folder = KeyOf(FolderPart(real) + ".");
      std::free(real);
    }
    return look;
  }
  look.identity = IdentityOfStat(info);
  return look;
}

// The folders a walk listed whole, by absolute path without a trailing "/": resolving the
// references lists none of them again. Others are listed by the system.
class KeptListings : public DirectoryEnumerator {
 public:
  struct Kept {
    std::vector<DirectoryEntry> entries;
    std::optional<FolderIdentity> identity;
  };

  KeptListings() {
    std::error_code ignored;
    here_ = std::filesystem::current_path(ignored);
  }

  // Keeps a listing that reached its end; returns it to be read.
  std::unique_ptr<DirectoryListing> Keep(const std::string& folder,
                                         std::vector<DirectoryEntry> entries,
                                         std::optional<FolderIdentity> identity) {
    std::filesystem::path path(folder);
    if (path.is_relative()) path = here_ / path;
    std::string key = path.lexically_normal().string();
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    const auto [kept, added] = kept_.try_emplace(std::move(key));
    if (!added) return std::make_unique<StoredListing>(std::move(entries), identity);
    kept->second = Kept{std::move(entries), identity};
    return std::make_unique<Listing>(kept->second);
  }

  std::unique_ptr<DirectoryListing> List(const std::string& folder) override {
    const auto kept = kept_.find(folder);
    if (kept == kept_.end()) return system_->List(folder);
    return std::make_unique<Listing>(kept->second);
  }

 private:
  class Listing : public DirectoryListing {
   public:
    explicit Listing(const Kept& kept) : kept_(kept) {}
    std::optional<FolderIdentity> Identity() const override { return kept_.identity; }
    bool Next(DirectoryEntry& entry) override {
      if (next_ >= kept_.entries.size()) return false;
      entry = kept_.entries[next_++];
      return true;
    }

   private:
    const Kept& kept_;
    std::size_t next_ = 0;
  };

  std::filesystem::path here_;
  std::shared_ptr<DirectoryEnumerator> system_ = SystemDirectoryEnumerator();
  std::unordered_map<std::string, Kept> kept_;
};

// Folders listed ahead, as many at once as the first listing (the walk's own folder) says are
// worth it: a warm local disk opens a folder in microseconds, so a few threads keep ahead of the
// walk and more only cost their start and wake-ups; a share's round trips want them all.
class PacedPrefetch : public DirectoryEnumerator {
 public:
  static constexpr std::size_t QuickAhead = 4;
  static constexpr std::int64_t SlowNs = 200000;  // a round trip; a warm local open takes a few us

  PacedPrefetch(std::shared_ptr<DirectoryEnumerator> inner, std::size_t most)
      : inner_(std::move(inner)), most_(most) {}

  void Follow(const std::deque<std::string>* queue) { queue_ = queue; }

  std::unique_ptr<DirectoryListing> List(const std::string& folder) override {
    if (ahead_) return ahead_->List(folder);
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<DirectoryListing> listing = inner_->List(folder);
    const int error = errno;
    const bool quick = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count() < SlowNs;
    ahead_ = std::make_shared<FolderPrefetch>(inner_, quick ? std::min(most_, QuickAhead) : most_);
    ahead_->Follow(queue_);
    errno = error;
    return listing;
  }

 private:
  std::shared_ptr<DirectoryEnumerator> inner_;
  std::size_t most_;
  const std::deque<std::string>* queue_ = nullptr;
  std::shared_ptr<FolderPrefetch> ahead_;  // made at the first listing
};

// Keeps the identity of each folder the walk lists, so its documents' folder costs no stat;
// with keep, also each listing that reached its end, for resolving.
class FolderIdentities : public DirectoryEnumerator {
 public:
  FolderIdentities(std::shared_ptr<DirectoryEnumerator> inner, std::shared_ptr<KeptListings> keep)
      : inner_(std::move(inner)), keep_(std::move(keep)) {}

  std::unique_ptr<DirectoryListing> List(const std::string& folder) override {
    std::unique_ptr<DirectoryListing> listing = inner_->List(folder);
    if (!listing) return listing;
    const std::optional<FolderIdentity> id = listing->Identity();
    if (id) {
      std::string key = folder;
      if (key.empty() || key.back() != '/') key += '/';
      known_[std::move(key)] = FileKey{static_cast<std::uint64_t>(id->device),
                                       static_cast<std::uint64_t>(id->inode)};
    }
    if (!keep_) return listing;
    std::vector<DirectoryEntry> entries;
    DirectoryEntry entry;
    while (listing->Next(entry)) entries.push_back(std::move(entry));
    if (const int failure = listing->Failure()) {
      return std::make_unique<StoredListing>(std::move(entries), id, failure);
    }
    return keep_->Keep(folder, std::move(entries), id);
  }

  const std::unordered_map<std::string, FileKey>& Known() const { return known_; }

 private:
  std::shared_ptr<DirectoryEnumerator> inner_;
  std::shared_ptr<KeptListings> keep_;
  std::unordered_map<std::string, FileKey> known_;  // folder with its "/"
};

struct Outcome {
  std::optional<std::string> failure;
  std::string internalName;
};

struct KeyHash {
  std::size_t operator()(const FileKey& key) const {
    return std::hash<std::uint64_t>()(key.inode * 0x9E3779B97F4A7C15ull ^ key.device);
  }
};

}  // namespace

bool IsIndexedPath(std::string_view path) {
  return IsPartFilePath(path) || IsProjectDocumentPath(path);
}

std::optional<DiskIdentity> IdentityOf(const std::string& path) {
  struct stat info;
  if (!LongPath(path).Stat(info)) return std::nullopt;
  return IdentityOfStat(info);
}

void ReadForIndex(const std::string& path, IndexedDocument& into) {
  into.failure.reset();
  into.facts = InventorFacts();
  into.streamProblems = {};
  into.thumbnail = false;
  try {
    CompoundFile file = CompoundFile::OpenFile(path);
    into.facts = ReadInventorDocument(file);
    // Each stream apart: a damaged one costs only its own properties.
    DocumentProperties& properties = into.facts.properties.emplace();
    for (int s = 0; s < 4; ++s) {
      DocumentProperties one = ReadDocumentProperties(file, file.Name(), 1u << s);
      if (one.problem) {
        into.streamProblems[s] = std::move(one.problem);
        continue;
      }
      for (std::size_t k = 0; k < PredefinedCount; ++k) {
        if (one.predefined[k]) properties.predefined[k] = std::move(one.predefined[k]);
      }
      for (CustomProperty& custom : one.custom) properties.custom.push_back(std::move(custom));
    }
    try {
      const auto summary =
          file.FindChild(CompoundFile::RootId, PropertyStreamName(PropertyStream::Summary));
      into.thumbnail = summary && file.Entry(*summary).IsStream() &&
                       OpenPropertySet(file, *summary, file.Name()).Type(ThumbnailPid);
    } catch (const Error&) {
      // A damaged set stores no usable picture.
    }
  } catch (const std::exception&) {
    into.facts = InventorFacts();
    into.streamProblems = {};
    into.failure = ReadError(LocaleToUtf8(path)).Description();
  }
}

namespace {

// One refresh: the walk's documents as seen now against what the index holds of them.
class Refresher {
 public:
  Refresher(IndexStore& store, const RefreshOptions& options)
      : store_(store), options_(options) {}
  ~Refresher() {
    if (writer_) StopWriter();  // a refresh that failed: its error is on its way already
  }

  RefreshResult Run(const std::string& folder) {
    const auto start = std::chrono::steady_clock::now();
    RefreshResult result;
    store_.Begin();
    root_ = *store_.Root(options_.rootName.empty() ? folder : options_.rootName, folder, true);
    store_.Commit();
    Walk(folder, result);
    if (result.folderProblem) return result;
    Place();
    Compare(result);
    ReadChanged();
    Reorder();
    Remove(result);
    Resolve();
    Finish();
    result.root = root_;
    result.elapsedSeconds =
        std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
    return result;
  }

 private:
  static constexpr std::size_t None = static_cast<std::size_t>(-1);
  // Enough to keep a share's round trips overlapping; more only contend on a local disk.
  static constexpr std::size_t StatThreads = 32;

  struct Walked {
    std::string path;
    Look look;
    std::size_t state = None;  // in states_; None when the index holds no row of that path
    std::int64_t id = 0;       // in the index; 0 until stored
    bool shadowed = false;
    bool read = false;  // read now
    Outcome outcome;    // as read now, or as stored
    std::size_t references = 0;
    // Read now with references: what resolving them needs, so it is not loaded again.
    std::unique_ptr<InventorFacts> referencing;
  };

  void LoadStates() {
    states_ = store_.States(root_.id);
    seen_.assign(states_.size(), false);
    unlistedBefore_ = store_.UnlistedFolders(root_.id);
  }

  // Whether a look at a file costs a round trip (a share, a cold disk): then the looks go to
  // the stat threads. On a warm local disk a thread would cost more than the stat it takes.
  struct LookCost {
    static constexpr std::int64_t SlowNs = 50000;  // a warm local stat takes a few microseconds
    std::int64_t spentNs = 0;
    std::size_t looked = 0;
    bool slow = false;
    void Add(std::int64_t ns) {
      spentNs += ns;
      ++looked;
      slow = looked >= 4 && spentNs > static_cast<std::int64_t>(looked) * SlowNs;
    }
  };

  // The walk, while the index's states are loaded; each document is looked at as the walk goes
  // on: on the walking thread while that is quick, else on the stat threads, a run of them a
  // task, so a share's round trips overlap with the listing.
  void Walk(const std::string& folder, RefreshResult& result) {
    std::exception_ptr loadFailed;
    std::thread loading([&] {
      try {
        LoadStates();
      } catch (...) {
        loadFailed = std::current_exception();
      }
    });
    try {
      WalkFolders(folder, result);
    } catch (...) {
      loading.join();
      throw;
    }
    loading.join();
    if (loadFailed) std::rethrow_exception(loadFailed);
  }

  void WalkFolders(const std::string& folder, RefreshResult& result) {
    const std::size_t threads = std::max<std::size_t>(options_.readThreads, 1);
    ThreadPool pool(std::min<std::size_t>(threads, StatThreads));
    std::mutex mutex;
    std::condition_variable done;
    std::size_t pending = 0;
    std::vector<Walked*> run;
    auto post = [&] {
      if (run.empty()) return;
      {
        std::lock_guard lock(mutex);
        ++pending;
      }
      pool.Post([&, files = std::move(run)] {
        for (Walked* w : files) w->look = LookAt(w->path);
        std::lock_guard lock(mutex);
        if (--pending == 0) done.notify_all();
      });
      run.clear();
    };
    FolderScanSettings settings;
    settings.fileRule = IsIndexedPath;
    settings.onProgress = options_.onProgress;
    settings.onUnlistedFolder = [this](const UnlistedFolder& unlisted) {
      std::string below = unlisted.folder;
      if (below.empty() || below.back() != '/') below += '/';
      unlisted_.push_back(below);
      unlistedFound_.push_back(unlisted);
      if (options_.onUnlistedFolder) options_.onUnlistedFolder(unlisted);
    };
    LookCost cost;
    settings.partFile = [&](const std::string& path) {
      Walked& w = walked_.emplace_back();
      w.path = path;
      if (!cost.slow) {
        const auto before = std::chrono::steady_clock::now();
        w.look = LookAt(w.path);
        cost.Add(std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now() - before)
                     .count());
        return;
      }
      run.push_back(&w);
      if (run.size() >= 32) post();
    };
    auto enumerator = options_.enumerator ? options_.enumerator : SystemDirectoryEnumerator();
    // Folders listed ahead keep a slow share's round trips overlapping; the system's enumeration
    // is paced by its first listing, another (a test's) gets the full count at once.
    std::shared_ptr<PacedPrefetch> paced;
    std::shared_ptr<FolderPrefetch> prefetch;
    const std::size_t ahead = std::min<std::size_t>(threads, StatThreads);
    std::shared_ptr<DirectoryEnumerator> listing;
    if (options_.enumerator) {
      listing = prefetch = std::make_shared<FolderPrefetch>(enumerator, ahead);
    } else {
      listing = paced = std::make_shared<PacedPrefetch>(enumerator, ahead);
    }
    // A refresh that will resolve every document keeps the listings for it.
    if (!options_.enumerator && !root_.complete) listings_ = std::make_shared<KeptListings>();
    folders_ = std::make_shared<FolderIdentities>(listing, listings_);
    settings.enumerator = folders_;
    FolderScan scan(std::move(settings));
    if (paced) paced->Follow(&scan.ListBoxDirs);
    if (prefetch) prefetch->Follow(&scan.ListBoxDirs);
    scan.RunFolderQueue(folder, [&](const std::string& next) {
      post();
      if (options_.onGathering) options_.onGathering(next);
    });
    post();
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return pending == 0; });
    result.folderProblem = scan.SearchFolderProblem();
    result.unlistedFolders = scan.UnlistedFolders();
  }

  // The folder of each document that is no link, each folder looked at once; then the places
  // the project answers check once.
  void Place() {
    std::unordered_map<std::string_view, std::optional<FileKey>> folders;
    std::vector<const std::optional<FileKey>*> folderOf(walked_.size(), nullptr);
    {
      // The walk gives a folder's documents one after another: a folder is looked up once a run.
      std::string_view last;
      std::optional<FileKey>* slot = nullptr;
      for (std::size_t i = 0; i < walked_.size(); ++i) {
        const Walked& w = walked_[i];
        if (w.look.link) continue;
        const std::string_view folder = std::string_view(w.path).substr(0, w.path.rfind('/') + 1);
        if (!slot || folder != last) {
          slot = &folders.try_emplace(folder).first->second;
          last = folder;
        }
        folderOf[i] = slot;
      }
    }
    std::vector<std::pair<const std::string_view, std::optional<FileKey>>*> slots;
    slots.reserve(folders.size());
    for (auto& entry : folders) {
      // The folders the walk listed are known; only others (none, normally) are looked at.
      const auto listed = folders_->Known().find(std::string(entry.first));
      if (listed != folders_->Known().end()) {
        entry.second = listed->second;
      } else {
        slots.push_back(&entry);
      }
    }
    ParallelFor(slots.size(), std::min<std::size_t>(options_.readThreads, StatThreads), [&](std::size_t i) {
      slots[i]->second = KeyOf(std::string(slots[i]->first) + ".");
    });
    // The places met so far: one open-addressing table of walk indexes, not a node a document.
    std::size_t capacity = 16;
    while (capacity < 2 * walked_.size()) capacity *= 2;
    std::vector<std::size_t> places(capacity, None);
    for (std::size_t i = 0; i < walked_.size(); ++i) {
      Walked& w = walked_[i];
      if (folderOf[i]) w.look.folder = *folderOf[i];
      if (!IsProjectDocumentPath(w.path) || !w.look.identity || !w.look.folder) continue;
      const FileKey& key = w.look.identity->key;
      const FileKey& folder = *w.look.folder;
      for (std::size_t at = PlaceSlot(key, folder, capacity);; at = (at + 1) & (capacity - 1)) {
        if (places[at] == None) {
          places[at] = i;
          break;
        }
        const Look& earlier = walked_[places[at]].look;
        if (earlier.identity->key == key && *earlier.folder == folder) {
          w.shadowed = true;
          break;
        }
      }
    }
  }

  // Where a place starts looking in a table of capacity slots (a power of two).
  static std::size_t PlaceSlot(const FileKey& key, const FileKey& folder, std::size_t capacity) {
    std::uint64_t h = key.inode * 0x9E3779B97F4A7C15ull ^ key.device;
    h = (h ^ (h >> 31)) * 0xBF58476D1CE4E5B9ull + (folder.inode * 0x94D049BB133111EBull ^ folder.device);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<std::size_t>(h) & (capacity - 1);
  }

  void Compare(RefreshResult& result) {
    // The rows mostly come in the order the last walk stored them: the row after the last one
    // matched is tried first, and the paths are mapped only once that misses.
    std::size_t next = 0;
    for (std::size_t i = 0; i < walked_.size(); ++i) {
      Walked& w = walked_[i];
      if (next < states_.size() && states_[next].path == w.path) {
        w.state = next;
      } else {
        w.state = StateAt(w.path);
      }
      if (w.state != None) {
        seen_[w.state] = true;
        next = w.state + 1;
      }
      const IndexedState* state = w.state == None ? nullptr : &states_[w.state];
      if (state && state->identity && w.look.identity && *state->identity == *w.look.identity) {
        w.id = state->id;
        // Taken: the state's name is not looked at again once its document is walked.
        w.outcome = {state->failure, std::move(states_[w.state].internalName)};
        w.references = state->references;
        ++result.unchanged;
      } else {
        changed_.push_back(i);
      }
    }
    result.read = changed_.size();
  }

  std::size_t StateAt(const std::string& path) {
    if (byPath_.empty() && !states_.empty()) {
      byPath_.reserve(states_.size());
      for (std::size_t i = 0; i < states_.size(); ++i) byPath_.emplace(states_[i].path, i);
    }
    const auto known = byPath_.find(path);
    return known == byPath_.end() ? None : known->second;
  }

  // Starts the changes: a refresh killed from here on leaves the root incomplete, so the next
  // one resolves every document again.
  void StartChanging() {
    if (changing_) return;
    changing_ = true;
    root_.complete = false;
    store_.Begin();
    store_.PutRootSummary(root_);
    store_.Commit();
  }

  // Runs the writes of one batch in one transaction, once the writer thread is done.
  template <typename Write>
  void Batch(Write write) {
    JoinWriter();
    RunBatch(write);
  }

  template <typename Write>
  void RunBatch(Write write) {
    StartChanging();
    store_.Begin();
    try {
      write();
      store_.Commit();
    } catch (...) {
      store_.Rollback();
      throw;
    }
    ++batches_;
    if (options_.afterBatch) options_.afterBatch(batches_);
  }

  using Batched = std::vector<std::pair<std::size_t, IndexedDocument>>;

  // What the writer thread is handed: documents read now, or other writes of one batch.
  struct Job {
    Batched documents;
    std::function<void()> write;  // when set, instead of documents
  };

  // The thread that writes the documents read now, and the batches handed to it.
  struct Writer {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> queue;  // not yet written; two at most
    std::vector<Batched> spent;  // written: freed by the thread handing more, not this one
    bool closing = false;
    std::atomic<bool> failed{false};
    std::thread thread;
  };

  void StopWriter() {
    {
      std::lock_guard lock(writer_->mutex);
      writer_->closing = true;
    }
    writer_->changed.notify_all();
    writer_->thread.join();
    writer_.reset();
  }

  // Waits for the writer thread to write what it was handed; raises what it failed with.
  void JoinWriter() {
    if (!writer_) return;
    StopWriter();
    if (failed_) std::rethrow_exception(std::exchange(failed_, nullptr));
  }

  void StartWriter() {
    writer_ = std::make_unique<Writer>();
    Writer& writer = *writer_;
    writer.thread = std::thread([this, &writer] {
      for (;;) {
        Job job;
        {
          std::unique_lock lock(writer.mutex);
          writer.changed.wait(lock, [&] { return !writer.queue.empty() || writer.closing; });
          if (writer.queue.empty()) return;
          job = std::move(writer.queue.front());
          writer.queue.pop_front();
        }
        writer.changed.notify_all();
        try {
          if (job.write) {
            RunBatch(job.write);
          } else {
            Write(job.documents);
            std::lock_guard lock(writer.mutex);
            writer.spent.push_back(std::move(job.documents));
          }
        } catch (...) {
          failed_ = std::current_exception();
          writer.failed = true;
          std::lock_guard lock(writer.mutex);
          writer.queue.clear();
          writer.changed.notify_all();
          return;
        }
      }
    });
  }

  void Hand(Job job) {
    Writer& writer = *writer_;
    std::vector<Batched> spent;
    {
      std::unique_lock lock(writer.mutex);
      writer.changed.wait(lock, [&] { return writer.queue.size() < 2 || writer.failed; });
      if (!writer.failed) writer.queue.push_back(std::move(job));
      spent.swap(writer.spent);
    }
    writer.changed.notify_all();
  }

  void Hand(Batched& batch) {
    Hand(Job{std::exchange(batch, Batched()), {}});
  }

  // One batch of writes: on the writer thread while it runs (after what it was handed), else here.
  void WriteInTurn(std::function<void()> write) {
    if (writer_) {
      Hand(Job{{}, std::move(write)});
    } else {
      RunBatch(write);
    }
  }

  // The changed documents read on the reading threads and written in walk order, a batch at a
  // time, on a writer thread of their own: the reads go on while a batch is written, and the
  // resolution starts while the last ones are.
  void ReadChanged() {
    if (changed_.empty()) return;
    const std::size_t size = std::max<std::size_t>(options_.batchSize, 1);
    const std::size_t threads = std::max<std::size_t>(options_.readThreads, 1);
    StartChanging();
    StartWriter();
    Batched batch;
    std::size_t next = 0;  // the changed document the pool commits next
    try {
      std::vector<IndexedDocument> slots(InOrderPool::Capacity(threads));
      InOrderPool pool(
          threads,
          [&](std::size_t slot, const std::string& path) {
            IndexedDocument& document = slots[slot];
            document = IndexedDocument();
            ReadForIndex(path, document);
          },
          [&](std::size_t slot, const std::string&) {
            const std::size_t i = changed_[next++];
            Walked& w = walked_[i];
            IndexedDocument& document = slots[slot];
            document.path = w.path;
            document.fresh = w.state == None;
            document.walkOrder = static_cast<std::int64_t>(i);
            document.shadowed = w.shadowed;
            document.identity = w.look.identity;
            document.folder = w.look.folder;
            w.read = true;
            w.outcome = {document.failure, document.facts.internalName};
            w.references = document.facts.references.size();
            if (w.references > 0) {
              w.referencing = std::make_unique<InventorFacts>();
              w.referencing->storedPath = document.facts.storedPath;
              w.referencing->references = document.facts.references;
            }
            if (batch.empty()) batch.reserve(size);
            batch.emplace_back(i, std::move(document));
            // Commits cannot raise: a failed write ends the reads, and is raised later.
            if (batch.size() >= size) Hand(batch);
          },
          options_.onProgress);
      for (const std::size_t i : changed_) {
        if (writer_->failed) break;
        pool.Add(walked_[i].path);
      }
      pool.Finish();
      if (!batch.empty()) Hand(batch);
    } catch (...) {
      StopWriter();
      throw;
    }
  }

  // One batch of documents read now, in one transaction, on the writer thread.
  void Write(Batched& batch) {
    RunBatch([&] {
      for (auto& [i, document] : batch) {
        Walked& w = walked_[i];
        w.id = store_.PutDocument(root_.id, document);
        if (options_.onRead) options_.onRead(w.path);
      }
    });
  }

  // Unchanged documents keep their rows; only a new place in the walk is written.
  void Reorder() {
    std::vector<std::size_t> moved;
    for (std::size_t i = 0; i < walked_.size(); ++i) {
      const Walked& w = walked_[i];
      if (w.read) continue;
      const IndexedState& state = states_[w.state];
      if (state.walkOrder != static_cast<std::int64_t>(i) || state.shadowed != w.shadowed) {
        moved.push_back(i);
      }
    }
    for (std::size_t from = 0; from < moved.size(); from += 4096) {
      Batch([&] {
        for (std::size_t k = from; k < std::min(moved.size(), from + 4096); ++k) {
          const Walked& w = walked_[moved[k]];
          store_.PutWalkOrder(w.id, static_cast<std::int64_t>(moved[k]), w.shadowed);
        }
      });
    }
  }

  bool BelowUnlisted(const std::string& path) const {
    for (const std::string& folder : unlisted_) {
      if (path.compare(0, folder.size(), folder) == 0) return true;
    }
    return false;
  }

  void Remove(RefreshResult& result) {
    std::vector<std::int64_t> gone;
    for (std::size_t i = 0; i < states_.size(); ++i) {
      const IndexedState& state = states_[i];
      if (!state.walkOrder || seen_[i] || BelowUnlisted(state.path)) continue;
      gone.push_back(state.id);
    }
    result.removed = gone.size();
    for (std::size_t from = 0; from < gone.size(); from += 4096) {
      Batch([&] {
        for (std::size_t k = from; k < std::min(gone.size(), from + 4096); ++k) {
          store_.RemoveDocument(gone[k]);
        }
      });
    }
  }

  // Who asks for an outcome: the resolution's place in its batch and its count of asks, so the
  // files outside the walk are written in the order one thread resolving would meet them.
  using Asker = std::pair<std::size_t, std::size_t>;

  // The outcome of the file at path as the index holds it now, read (and kept) when it does not.
  // Resolving threads ask at once: one at a time.
  Outcome OutcomeOf(const std::string& path, Asker asker) {
    // A walked file was looked at moments ago: it is not looked at again.
    const Walked* walked = WalkedAt(path);
    const std::optional<DiskIdentity> identity =
        walked && walked->look.identity ? walked->look.identity : IdentityOf(path);
    std::lock_guard lock(outcomes_);
    if (identity) {
      if (auto known = byKey_.find(identity->key); known != byKey_.end()) {
        if (const auto pending = pendingAt_.find(identity->key); pending != pendingAt_.end()) {
          pendingAskers_[pending->second] = std::min(pendingAskers_[pending->second], asker);
        }
        return *known->second;
      }
    }
    // A file no walked document is: kept apart from the walk, read once.
    IndexedDocument document;
    ReadForIndex(path, document);
    if (options_.onRead) options_.onRead(path);
    document.path = path;
    document.identity = identity;
    Outcome outcome{document.failure, document.facts.internalName};
    pendingTargets_.push_back(std::move(document));
    pendingAskers_.push_back(asker);
    if (!identity) return outcome;
    pendingAt_.emplace(identity->key, pendingTargets_.size() - 1);
    return *byKey_.emplace(identity->key, &kept_.emplace_back(std::move(outcome))).first->second;
  }

  // The files outside the walk read for a batch, in the order of their first askers.
  std::vector<IndexedDocument> TakePendingTargets() {
    std::vector<std::size_t> order(pendingTargets_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return pendingAskers_[a] < pendingAskers_[b];
    });
    std::vector<IndexedDocument> targets;
    targets.reserve(order.size());
    for (const std::size_t i : order) targets.push_back(std::move(pendingTargets_[i]));
    pendingTargets_.clear();
    pendingAskers_.clear();
    pendingAt_.clear();
    return targets;
  }

  const Walked* WalkedAt(const std::string& path) const {
    const auto found = walkedAt_.find(path);
    return found == walkedAt_.end() ? nullptr : found->second;
  }

  std::optional<FileKey> KeyNow(const std::string& path) const {
    if (const Walked* walked = WalkedAt(path); walked && walked->look.identity) {
      return walked->look.identity->key;
    }
    return KeyOf(path);
  }

  // Whether the answers could differ from what the index holds: anything read, moved or gone, a
  // refresh that did not finish, or a file a reference leads to outside the walk that changed.
  bool ResolutionNeeded() {
    if (changing_ || !root_.complete) return true;
    for (const IndexedState& state : states_) {
      if (state.walkOrder) {
        if (!state.resolved && !state.failure && state.references > 0) return true;
        continue;
      }
      if (IdentityOf(state.path) != state.identity) return true;
    }
    return false;
  }

  void Resolve() {
    if (!ResolutionNeeded()) return;
    // What the walk knows of each file: unchanged rows as stored, the others as read now.
    walkedAt_.reserve(walked_.size());
    byKey_.reserve(walked_.size());
    for (const Walked& w : walked_) {
      walkedAt_.emplace(w.path, &w);
      if (w.look.identity) byKey_.emplace(w.look.identity->key, &w.outcome);
    }
    // Files outside the walk as stored, while they are as they were; the others go.
    std::vector<std::pair<std::string, std::int64_t>> stale;
    for (std::size_t i = 0; i < states_.size(); ++i) {
      const IndexedState& state = states_[i];
      if (state.walkOrder || seen_[i]) continue;
      if (state.identity && IdentityOf(state.path) == state.identity) {
        byKey_.emplace(state.identity->key,
                       &kept_.emplace_back(Outcome{state.failure, state.internalName}));
      } else {
        stale.emplace_back(state.path, state.id);
      }
    }

    auto indexes = std::make_shared<ReferenceResolver::NameIndexes>();
    indexes->enumerator = listings_;
    struct Resolution {
      const Walked* walked;  // its id is known once the writer thread is done
      std::vector<ReferenceTarget> targets;
      std::optional<std::string> failure;
    };
    std::vector<Resolution> done;
    std::set<std::string> reread;
    // The writer thread, still writing the last documents read, writes these after them (their
    // ids are known by then); reread is looked at once it is done.
    auto flush = [&] {
      if (done.empty() && pendingTargets_.empty()) return;
      WriteInTurn([this, &reread, done = std::move(done), targets = TakePendingTargets()] {
        for (const IndexedDocument& target : targets) {
          // A walked document keeps its row and place in the walk.
          if (walkedAt_.count(target.path)) continue;
          store_.PutDocument(root_.id, target);
          reread.insert(target.path);
        }
        for (const Resolution& r : done) {
          store_.PutResolution(r.walked->id, r.targets, r.failure);
        }
      });
      done.clear();
    };
    auto resolve = [&](const Walked& w, const InventorFacts& facts, std::size_t place) {
      Resolution resolution{&w, {}, std::nullopt};
      Asker asker{place, 0};
      try {
        ReferenceResolver resolver(
            w.path, facts.storedPath,
            [&](const std::string& candidate) {
              const Outcome outcome = OutcomeOf(candidate, asker);
              ++asker.second;
              if (outcome.failure) throw Error(ErrorNumber::PathFileAccess, *outcome.failure);
              return outcome.internalName;
            },
            ReferenceResolver::DefaultMaxIndexedEntries, indexes);
        for (const StoredReference& reference : facts.references) {
          const ResolvedReference resolved = resolver.Resolve(reference);
          ReferenceTarget target{resolved.found, resolved.path, std::nullopt};
          if (resolved.found) {
            target.key = KeyNow(resolved.path);
            // The answers judge a file found by its outcome: have it in the index.
            OutcomeOf(resolved.path, asker);
            ++asker.second;
          }
          resolution.targets.push_back(std::move(target));
        }
      } catch (const std::exception& e) {
        resolution.targets.clear();
        resolution.failure = e.what();
      }
      return resolution;
    };
    // A batch at a time: the documents not read now loaded here (the store is one connection),
    // then resolved on the reading threads, then written in walk order.
    std::vector<const Walked*> batch;
    std::vector<std::optional<IndexedDocument>> loaded;
    const std::size_t threads = std::max<std::size_t>(options_.readThreads, 1);
    auto resolveBatch = [&] {
      done.resize(batch.size());
      ParallelFor(batch.size(), threads, [&](std::size_t k) {
        done[k] = resolve(*batch[k], loaded[k] ? loaded[k]->facts : *batch[k]->referencing, k);
      });
      flush();
      batch.clear();
      loaded.clear();
    };
    for (const Walked& w : walked_) {
      if (w.shadowed || w.outcome.failure || w.references == 0) continue;
      std::optional<IndexedDocument> document;
      if (!w.referencing) {
        JoinWriter();
        document = store_.Document(w.id);
        if (!document) continue;
      }
      batch.push_back(&w);
      loaded.push_back(std::move(document));
      if (batch.size() >= options_.batchSize) resolveBatch();
    }
    resolveBatch();
    flush();
    if (!stale.empty()) {
      Batch([&] {
        for (const auto& [path, id] : stale) {
          if (!reread.count(path)) store_.RemoveDocument(id);
        }
      });
    }
  }

  void Finish() {
    JoinWriter();
    const IndexRoot before = root_;
    root_.documents = 0;
    root_.unreadable = 0;
    for (const Walked& w : walked_) {
      if (!IsCheckedDocumentPath(w.path) || w.shadowed) continue;
      ++(w.outcome.failure ? root_.unreadable : root_.documents);
    }
    root_.complete = true;
    const auto same = [](const UnlistedFolder& a, const UnlistedFolder& b) {
      return a.folder == b.folder && a.problem == b.problem && a.partly == b.partly;
    };
    const bool unlistedSame = std::equal(unlistedFound_.begin(), unlistedFound_.end(),
                                         unlistedBefore_.begin(), unlistedBefore_.end(), same);
    if (!changing_ && before.complete && before.documents == root_.documents &&
        before.unreadable == root_.unreadable && unlistedSame) {
      return;
    }
    store_.Begin();
    store_.PutRootSummary(root_);
    if (!unlistedSame) store_.PutUnlistedFolders(root_.id, unlistedFound_);
    store_.Commit();
  }

  IndexStore& store_;
  const RefreshOptions& options_;
  IndexRoot root_;
  std::vector<IndexedState> states_;
  std::unordered_map<std::string_view, std::size_t> byPath_;  // into states_, made on a miss
  std::vector<bool> seen_;                                    // by states_, walked now
  std::shared_ptr<FolderIdentities> folders_;
  std::shared_ptr<KeptListings> listings_;  // the walk's, when kept
  std::deque<Walked> walked_;  // a deque: the stat threads hold its documents while it grows
  std::vector<std::string> unlisted_;  // folders not listed, or only in part, with a "/"
  std::vector<UnlistedFolder> unlistedFound_;   // as the walk told them
  std::vector<UnlistedFolder> unlistedBefore_;  // as the last refresh stored them
  std::vector<std::size_t> changed_;   // into walked_
  std::unordered_map<std::string_view, const Walked*> walkedAt_;  // by path, for resolving
  std::unordered_map<FileKey, const Outcome*, KeyHash> byKey_;    // by file, as the resolver asks
  std::deque<Outcome> kept_;  // outcomes of files outside the walk, for byKey_
  std::mutex outcomes_;  // over byKey_, kept_ and the pending targets, while resolving
  std::vector<IndexedDocument> pendingTargets_;
  std::vector<Asker> pendingAskers_;                                // by pendingTargets_
  std::unordered_map<FileKey, std::size_t, KeyHash> pendingAt_;  // into pendingTargets_
  std::exception_ptr failed_;  // the writer thread's
  std::unique_ptr<Writer> writer_;
  bool changing_ = false;
  std::size_t batches_ = 0;
};

}  // namespace

RefreshResult RefreshIndex(IndexStore& store, const std::string& folder,
                           const RefreshOptions& options) {
  auto refresher = std::make_shared<Refresher>(store, options);
  RefreshResult result = refresher->Run(folder);
  if (options.keepRows) result.rows = std::move(refresher);
  return result;
}

}  // namespace vellum
