// Row pictures: each document's thumbnail read, decoded, scaled and encoded, rows in parallel on
// a pool that stays for the whole page.
#include "listing/RowPictures.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/Error.h"
#include "core/Text.h"
#include "inventor/HealthStatus.h"
#include "inventor/Thumbnail.h"
#include "pictures/Picture.h"
#include "records/Files.h"

namespace vellum {

namespace {

struct Picture {
  std::string png;
  std::optional<std::string> problem;
};

// Into picture, the thumbnail's PNG at size, or the problem of a damaged picture.
void MakePng(Picture& picture, const Thumbnail& thumbnail, std::uint32_t size,
             const std::string& path) {
  try {
    picture.png = ThumbnailPng(thumbnail, size, path);
  } catch (const Error& e) {
    if (e.Description().starts_with("Damaged picture")) picture.problem = e.Description();
  } catch (const std::exception&) {
    // Out of memory for one picture: that row goes without one.
  }
}

// The document's thumbnail as stored; none when it has none or cannot be read.
std::optional<Thumbnail> ReadStored(const std::string& path, std::optional<std::string>& problem) {
  try {
    ThumbnailReading reading = ReadThumbnailFile(Utf8ToLocale(path));
    problem = std::move(reading.problem);
    return std::move(reading.picture);
  } catch (const Error& e) {
    // The listing names a document it cannot read already; a damaged picture is news.
    if (e.Description().starts_with("Damaged picture")) problem = e.Description();
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

class PictureReader {
 public:
  PictureReader(std::uint32_t size, std::size_t threads, PictureProblem onProblem,
                std::size_t ahead)
      : size_(size),
        threads_(std::min(std::max<std::size_t>(threads, 1), MostThreads())),
        ahead_(ahead),
        onProblem_(std::move(onProblem)) {}

  // The records gathered so far, before any block: the first rows are handed out already, more
  // of them than the writer keeps ahead, as nothing is written yet.
  void Gathered(const Files& files) {
    std::lock_guard serve(callers_);
    if (&files != files_ || next_ != 1) Restart(files, 1);
    PostUpTo(files, std::min(files.Count(), 4 * ahead_));
  }

  std::vector<std::string> Block(const Files& files, std::size_t first, std::size_t count) {
    std::vector<Picture> block;
    {
      std::lock_guard serve(callers_);
      if (first < 1 || first > files.Count()) return {};
      count = std::min(count, files.Count() - first + 1);
      if (&files != files_ || first != next_) Restart(files, first);
      PostUpTo(files, std::min(files.Count(), first + count - 1 + ahead_));
      std::unique_lock lock(mutex_);
      wanted_ = count;
      finished_.wait(lock, [&] { return done_ >= count; });
      wanted_ = 0;
      for (std::size_t i = 0; i < count; ++i) {
        block.push_back(std::move(rows_.front().picture));
        rows_.pop_front();
      }
      done_ -= count;
      next_ += count;
      lock.unlock();
      // The page's last block: the threads are not kept waiting for another.
      if (next_ > files.Count()) pool_.reset();
    }
    std::vector<std::string> pngs;
    pngs.reserve(block.size());
    for (std::size_t i = 0; i < block.size(); ++i) {
      if (block[i].problem && onProblem_) {
        const File& record = *files.Item(first + i);
        onProblem_(record.FullName(), *block[i].problem);
      }
      pngs.push_back(std::move(block[i].png));
    }
    return pngs;
  }

 private:
  // Three for every four processors: the rest are left to the writer and the system, as more
  // threads only wait longer for one another's memory (the address space's lock).
  static std::size_t MostThreads() {
    const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    return processors - processors / 4;
  }

  struct Row {
    Picture picture;
    bool done = false;
  };

  // Drops what an earlier page left (its threads finish the pictures they are on).
  void Restart(const Files& files, std::size_t first) {
    pool_.reset();
    rows_.clear();
    made_.clear();
    madeOrder_.clear();
    madeBytes_ = 0;
    done_ = 0;
    files_ = &files;
    next_ = first;
    posted_ = first - 1;
  }

  // Hands rows up to last out to the threads, each with its document's path read here: the
  // threads never touch the records.
  void PostUpTo(const Files& files, std::size_t last) {
    if (!pool_) pool_ = std::make_unique<ThreadPool>(threads_);
    const std::string deleted = HealthStatusName(HealthCode::Deleted);
    for (; posted_ < last; ++posted_) {
      const File& record = *files.Item(posted_ + 1);
      Row* row;
      {
        std::lock_guard lock(mutex_);
        row = &rows_.emplace_back();
      }
      // A missing reference has no document to read.
      if (record.HealthStatus() == deleted) {
        Finish(*row, {});
        continue;
      }
      std::string path = record.FullName();
      try {
        pool_->Post([this, row, path] { Read(*row, path); });
      } catch (const std::exception&) {
        // No room to queue it: read here, so that the row is done all the same.
        Read(*row, path);
      }
    }
  }

  // A picture made once for all the rows whose documents store the same bytes while it is kept:
  // the rows asking while it is being made wait on it, not on their own. Keyed by the bytes
  // themselves, not a hash alone, which a document could be made to collide with.
  struct Made {
    std::string stored;
    bool done = false;
    std::string png;  // empty when it could not be made: each row then tries with its own name
    struct Waiting {
      Row* row;
      std::string path;
      std::optional<std::string> problem;
    };
    std::vector<Waiting> waiting;
  };

  // Out of memory on the way, the row goes without a picture, and the rows waiting on it are
  // done all the same.
  void Read(Row& row, const std::string& path) {
    Picture picture;
    std::optional<Thumbnail> thumbnail;
    std::shared_ptr<Made> made;
    try {
      thumbnail = ReadStored(path, picture.problem);
      if (thumbnail && !Share(row, path, *thumbnail, picture, made)) return;
      if (thumbnail && picture.png.empty()) MakePng(picture, *thumbnail, size_, path);
    } catch (const std::exception&) {
      picture.png.clear();
    }
    if (made) Deliver(*made, *thumbnail, picture.png);
    Finish(row, std::move(picture));
  }

  // The picture made already for the same bytes into picture, or this row made the one to make
  // them (made), or false: the row waits for another's. A large picture is rare and would be
  // held twice: it is not shared.
  bool Share(Row& row, const std::string& path, const Thumbnail& thumbnail, Picture& picture,
             std::shared_ptr<Made>& made) {
    if (thumbnail.stored.size() > MaxShared) return true;
    const std::size_t hash = std::hash<std::string_view>{}(thumbnail.stored);
    auto entry = std::make_shared<Made>();
    entry->stored = thumbnail.stored;
    std::lock_guard lock(mutex_);
    const auto [from, to] = made_.equal_range(hash);
    for (auto it = from; it != to; ++it) {
      const Made& found = *it->second;
      if (found.stored != thumbnail.stored) continue;
      if (!found.done) {
        it->second->waiting.push_back({&row, path, picture.problem});
        return false;
      }
      // Empty when it failed: this row tries again, under its own name.
      picture.png = found.png;
      return true;
    }
    const auto at = made_.emplace(hash, entry);
    try {
      madeOrder_.emplace_back(hash, entry);
    } catch (const std::exception&) {
      made_.erase(at);
      throw;
    }
    madeBytes_ += entry->stored.size();
    made = std::move(entry);
    return true;
  }

  // The shared picture is made (png; empty when it could not be): kept, and given to the rows
  // that waited for it.
  void Deliver(Made& made, const Thumbnail& thumbnail, const std::string& png) {
    std::string kept;
    try {
      kept = png;
    } catch (const std::exception&) {
      // Each waiting row makes its own.
    }
    std::vector<Made::Waiting> waiting;
    {
      std::lock_guard lock(mutex_);
      made.done = true;
      made.png.swap(kept);
      madeBytes_ += made.png.size();
      waiting.swap(made.waiting);
      Forget();
    }
    for (Made::Waiting& w : waiting) {
      Picture theirs;
      theirs.problem = std::move(w.problem);
      try {
        if (!made.png.empty()) {
          theirs.png = made.png;
        } else {
          MakePng(theirs, thumbnail, size_, w.path);
        }
      } catch (const std::exception&) {
        theirs.png.clear();
      }
      Finish(*w.row, std::move(theirs));
    }
  }

  // Drops the oldest pictures made beyond the bytes kept (with the lock held).
  void Forget() {
    while (madeBytes_ > MadeBytesKept && !madeOrder_.empty() && madeOrder_.front().second->done) {
      const auto& [hash, oldest] = madeOrder_.front();
      const auto [from, to] = made_.equal_range(hash);
      for (auto it = from; it != to; ++it) {
        if (it->second == oldest) {
          made_.erase(it);
          break;
        }
      }
      madeBytes_ -= oldest->stored.size() + oldest->png.size();
      madeOrder_.pop_front();
    }
  }

  // The bytes of a few hundred pictures: copies of a document mostly lie near one another.
  static constexpr std::size_t MadeBytesKept = 8u << 20;
  static constexpr std::size_t MaxShared = 1u << 20;

  // Rows are done in any order; done_ counts the leading run of them.
  void Finish(Row& row, Picture picture) {
    std::lock_guard lock(mutex_);
    row.picture = std::move(picture);
    row.done = true;
    const std::size_t before = done_;
    while (done_ < rows_.size() && rows_[done_].done) ++done_;
    // The writer is woken once, when its block is whole.
    if (wanted_ != 0 && before < wanted_ && done_ >= wanted_) finished_.notify_all();
  }

  const std::uint32_t size_;
  const std::size_t threads_;
  const std::size_t ahead_;
  const PictureProblem onProblem_;
  std::mutex callers_;  // one block served at a time
  const Files* files_ = nullptr;
  std::size_t next_ = 0;    // the row the next block should start at
  std::size_t posted_ = 0;  // rows handed to the threads, through this one
  std::mutex mutex_;        // the rows and done_, with the threads
  std::condition_variable finished_;
  std::deque<Row> rows_;              // from next_ on; an element stays put while the deque grows
  std::size_t done_ = 0;              // rows from the front that are done
  std::size_t wanted_ = 0;            // the rows the writer waits for; 0 when it does not
  std::unordered_multimap<std::size_t, std::shared_ptr<Made>> made_;  // by the bytes' hash
  std::deque<std::pair<std::size_t, std::shared_ptr<Made>>> madeOrder_;  // oldest first
  std::size_t madeBytes_ = 0;  // stored and made bytes of made_
  std::unique_ptr<ThreadPool> pool_;  // last: its threads go before the rows they fill
};

}  // namespace

std::vector<std::string> ReadRowPictures(const Files& files, std::size_t first, std::size_t count,
                                         std::uint32_t size, std::size_t threads,
                                         const PictureProblem& onProblem) {
  PictureReader reader(size, threads, onProblem, 0);
  return reader.Block(files, first, count);
}

RowPictureBlocks ReadRowPicturesAhead(std::uint32_t size, std::size_t threads,
                                      PictureProblem onProblem, std::size_t ahead) {
  auto reader = std::make_shared<PictureReader>(size, threads, std::move(onProblem), ahead);
  return [reader](const Files& files, std::size_t first, std::size_t count) {
    return reader->Block(files, first, count);
  };
}

EarlyRowPictures ReadRowPicturesEarly(std::uint32_t size, std::size_t threads,
                                      PictureProblem onProblem, std::size_t ahead) {
  auto reader = std::make_shared<PictureReader>(size, threads, std::move(onProblem), ahead);
  return {[reader](const Files& files) { reader->Gathered(files); },
          [reader](const Files& files, std::size_t first, std::size_t count) {
            return reader->Block(files, first, count);
          }};
}

}  // namespace vellum
