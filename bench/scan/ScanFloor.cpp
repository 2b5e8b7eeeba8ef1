// The floor of a folder scan: a breadth-first walk that reads eight sectors of each part file,
// on one thread or, with --threads N, with folders and files shared out to N threads. With
// --stat it only looks at each part file (lstat), the least an index refresh must do.
#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FloorIo.h"

namespace {

// Compares the last three characters without regard to ASCII case, so "bolt.IPT" and "bolt.ipt"
// both count. The dot is not part of the test.
bool IsPart(const std::string& path) {
  if (path.size() < 3) return false;
  auto up = [](char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
  const char* t = path.data() + path.size() - 3;
  return up(t[0]) == 'I' && up(t[1]) == 'P' && up(t[2]) == 'T';
}

struct Item {
  std::string path;
  bool folder;
};

// Folders and part files waiting, shared by the threads; ends when all are done.
class Work {
 public:
  void Push(Item item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    // Counts items queued and items being worked on, so it falls only in Done, not in Pop.
    ++unfinished_;
    ready_.notify_one();
  }
  bool Pop(Item& item) {
    std::unique_lock lock(mutex_);
    // An empty queue alone is not the end: a thread still listing a folder may push more. False
    // comes back only when nothing is unfinished either.
    ready_.wait(lock, [&] { return !items_.empty() || unfinished_ == 0; });
    if (items_.empty()) return false;
    item = std::move(items_.front());
    items_.pop_front();
    return true;
  }
  // Call once per popped item, after pushing what it led to. A root with three entries takes the
  // count from 1 to 4, then Done makes it 3; calling Done first would reach 0 and end the other
  // threads early.
  void Done() {
    std::lock_guard lock(mutex_);
    if (--unfinished_ == 0) ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Item> items_;
  long unfinished_ = 0;
};

std::atomic<long> parts{0}, folders{0};
std::atomic<std::int64_t> sum{0};

void ListFolder(std::string folder, const std::function<void(Item)>& found) {
  if (folder.back() != '/') folder += '/';
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  ++folders;
  while (const dirent* e = readdir(dir)) {
    bool isFolder = e->d_type == DT_DIR;
    // A link or an unknown type needs a stat. Flag 0 follows links, so a link to a folder is
    // walked like a folder.
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st;
      isFolder = fstatat(dirfd(dir), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    std::string path = folder + e->d_name;
    if (isFolder) {
      // Skips "." and "..", which would make the walk endless, and with them hidden folders.
      if (e->d_name[0] != '.') found({std::move(path), true});
    } else if (IsPart(path)) {
      found({std::move(path), false});
    }
  }
  closedir(dir);
}

// Set while reading the arguments, before any thread starts, and only read afterwards.
bool statOnly = false;

void ReadPart(const std::string& path) {
  if (statOnly) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) sum += st.st_size;
  } else {
    sum += vellum::bench::ReadEightSectors(path.c_str());
  }
  ++parts;
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 1;
  bool usage = argc < 2;
  for (int i = 2; i < argc && !usage; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--stat") == 0) {
      statOnly = true;
    } else {
      usage = true;
    }
  }
  if (usage || threads < 1) {
    std::fprintf(stderr, "usage: scan_floor FOLDER [--threads N] [--stat]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  // One thread needs no locks: folders queue up, while parts are read as soon as they are found.
  if (threads == 1) {
    std::deque<std::string> queue{argv[1]};
    while (!queue.empty()) {
      const std::string folder = queue.front();
      queue.pop_front();
      ListFolder(folder, [&](Item item) {
        if (item.folder) {
          queue.push_back(std::move(item.path));
        } else {
          ReadPart(item.path);
        }
      });
    }
  } else {
    Work work;
    // Pushed before the threads start, as a thread that found nothing unfinished would end at
    // once.
    work.Push({argv[1], true});
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
      pool.emplace_back([&] {
        Item item;
        while (work.Pop(item)) {
          if (item.folder) {
            ListFolder(item.path, [&](Item found) { work.Push(std::move(found)); });
          } else {
            ReadPart(item.path);
          }
          work.Done();
        }
      });
    }
    // The threads use work by reference, and the totals are complete only after the last join.
    for (std::thread& t : pool) t.join();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("floor: %ld folders, %ld part files, %d threads, %.3f s (checksum %lld)\n",
              folders.load(), parts.load(), threads, seconds, static_cast<long long>(sum.load()));
  return 0;
}
