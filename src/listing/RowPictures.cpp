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

Picture ReadPicture(const std::string& path, std::uint32_t size) {
  Picture out;
  try {
    const ThumbnailReading reading = ReadThumbnailFile(Utf8ToLocale(path));
    out.problem = reading.problem;
    if (reading.picture) out.png = ThumbnailPng(*reading.picture, size, path);
  } catch (const Error& e) {
    // The listing names a document it cannot read already; a damaged picture is news.
    if (e.Description().starts_with("Damaged picture")) out.problem = e.Description();
  } catch (const std::exception&) {
    // Out of memory for one picture: that row goes without one.
  }
  return out;
}

class PictureReader {
 public:
  PictureReader(std::uint32_t size, std::size_t threads, PictureProblem onProblem,
                std::size_t ahead)
      : size_(size),
        threads_(std::min<std::size_t>(std::max<std::size_t>(threads, 1),
                                       std::max(1u, std::thread::hardware_concurrency()))),
        ahead_(ahead),
        onProblem_(std::move(onProblem)) {}

  std::vector<std::string> Block(const Files& files, std::size_t first, std::size_t count) {
    std::vector<Picture> block;
    {
      std::lock_guard serve(callers_);
      if (first < 1 || first > files.Count()) return {};
      count = std::min(count, files.Count() - first + 1);
      if (&files != files_ || first != next_) Restart(files, first);
      PostUpTo(files, std::min(files.Count(), first + count - 1 + ahead_));
      std::unique_lock lock(mutex_);
      finished_.wait(lock, [&] { return done_ >= count; });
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
  struct Row {
    Picture picture;
    bool done = false;
  };

  // Drops what an earlier page left (its threads finish the pictures they are on).
  void Restart(const Files& files, std::size_t first) {
    pool_.reset();
    rows_.clear();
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
        pool_->Post([this, row, path] { Finish(*row, ReadPicture(path, size_)); });
      } catch (const std::exception&) {
        // No room to queue it: read here, so that the row is done all the same.
        Finish(*row, ReadPicture(path, size_));
      }
    }
  }

  // Rows are done in any order; done_ counts the leading run of them.
  void Finish(Row& row, Picture picture) {
    std::lock_guard lock(mutex_);
    row.picture = std::move(picture);
    row.done = true;
    const std::size_t before = done_;
    while (done_ < rows_.size() && rows_[done_].done) ++done_;
    if (done_ != before) finished_.notify_all();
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

}  // namespace vellum
