// The reading pipeline with one thread against many: same records, log, failures and stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "ScanTestSupport.h"
#include "core/Error.h"
#include "listing/Listing.h"
#include "core/InOrderPool.h"
#include "records/Files.h"

namespace vellum {
namespace {

using test::TempTree;
using Strings = std::vector<std::string>;

// Opens like the scan tests' server, after sleeping a time drawn from the seed and the path, so
// the workers finish in a different order for every seed. "null" files give no document.
class SleepyServer : public ApprenticeServerComponent {
 public:
  SleepyServer(unsigned seed, int maxMicroseconds) : seed_(seed), max_(maxMicroseconds) {}
  std::shared_ptr<Document> Open(const std::string& path) override {
    std::seed_seq seq{seed_, static_cast<unsigned>(std::hash<std::string>()(path))};
    std::mt19937 random(seq);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, max_)(random)));
    if (test::ReadAll(path) == "null") return nullptr;
    std::lock_guard lock(mutex_);  // the inner server keeps a list of what it opened
    return inner_->Open(path);
  }
  StartFolderObject StartFolder() override { return StartFolderObject("/"); }

 private:
  unsigned seed_;
  int max_;
  std::mutex mutex_;
  std::shared_ptr<test::FakeServer> inner_ = test::FileReadingServer();
};

// A tree of several levels with every kind of outcome: records, damaged files, files whose facts
// fail, no document at all, other files and a link back up.
struct Tree {
  TempTree tree;
  Tree() {
    for (int folder = 0; folder < 6; ++folder) {
      const std::string f = (folder < 3 ? "" : "L" + std::to_string(folder % 3) + "/") + "F" +
                            std::to_string(folder) + "/";
      for (int i = 0; i < 12; ++i) {
        const std::string name = f + "p" + std::to_string(i) + ".ipt";
        const char* contents = i == 3   ? test::UnreadableContents
                               : i == 7 ? test::BadFactsContents
                               : i == 9 ? "null"
                                        : nullptr;
        tree.Add(name, contents ? contents : name);
      }
      tree.Add(f + "notes.txt");
    }
    tree.Add("top.IPT", "top");
    tree.Link("F1/up", tree.Root());
  }
};

// Everything a gathering leaves behind that a user or a report can see.
struct Gathered {
  Strings records;  // every field of every record
  Strings failures;
  Strings folders;
  std::string log;
  std::string currentDocument;
  Strings newFile;
  bool operator==(const Gathered&) const = default;
};

Strings Fields(const File& f) {
  Strings out;
  for (int i = 0; i < File::FieldCount; ++i) out.emplace_back(f.Field(i));
  return out;
}

// One search run over tree with the given thread count and server; stopAtFolder > 0 requests a
// stop when that folder (counted from 1) is about to be gathered, -1 when events are first
// handled (in the middle of the root folder).
Gathered Gather(const Tree& t, std::size_t threads,
                std::shared_ptr<ApprenticeServerComponent> server, int stopAtFolder = 0,
                std::shared_ptr<DirectoryEnumerator> enumerator = nullptr) {
  test::ScanFixture globals;
  const std::string log = t.tree.Path("Error.log");
  std::remove(log.c_str());
  Gathered g;
  ListingOptions options = globals.Options();
  options.server = std::move(server);
  StopFlag stop{false};
  options.stop = &stop;
  options.readThreads = threads;
  options.errorLogPath = log;
  options.onFailure = [&](const ScanFailure& f) {
    g.failures.push_back(f.path + ": " + f.description);
  };
  // Told among the failures, where the walk met the folder.
  options.onUnlistedFolder = [&](const UnlistedFolder& u) {
    g.failures.push_back("unlisted " + u.folder + ": " + u.problem);
  };
  options.enumerator = std::move(enumerator);
  options.onGathering = [&](const std::string& folder) {
    g.folders.push_back(folder);
    if (static_cast<int>(g.folders.size()) == stopAtFolder) stop = true;
  };
  if (stopAtFolder < 0) options.onProgress = [&stop] { stop = true; };
  const ListingResult result = RunGathering(ListingMode::Search, t.tree.Root(), options);
  for (std::size_t i = 1; i <= result.files->Count(); ++i) {
    for (const std::string& field : Fields(*result.files->Item(i))) g.records.push_back(field);
  }
  g.log = t.tree.Read("Error.log");
  g.currentDocument = result.currentDocument ? result.currentDocument->FullFileName() : "(none)";
  if (result.newFile) g.newFile = Fields(*result.newFile);
  return g;
}

TEST(ReadAhead, GivesTheSequentialListingForAnyFinishingOrder) {
  Tree t;
  const Gathered sequential = Gather(t, 1, std::make_shared<SleepyServer>(0, 0));
  ASSERT_EQ(sequential.records.size(), (6u * 9 + 1) * File::FieldCount);
  ASSERT_EQ(sequential.failures.size(), 6u * 3);
  for (unsigned seed = 0; seed < 24; ++seed) {
    for (std::size_t threads : {2, 5, 32}) {
      const Gathered ahead = Gather(t, threads, std::make_shared<SleepyServer>(seed, 400));
      EXPECT_EQ(ahead, sequential) << "seed " << seed << ", " << threads << " threads";
    }
  }
}

// A folder that cannot be listed, or only in part, is told after the failures of the files the
// walk met before it, as when each file is read in turn.
TEST(ReadAhead, AnUnlistedFolderIsToldInWalkOrder) {
  Tree t;
  auto enumerator = std::make_shared<test::ChosenOrderEnumerator>();
  enumerator->unlistable.insert(t.tree.Path("F2") + "/");
  enumerator->breakOffAfter[t.tree.Path("L1/F4") + "/"] = 5;
  const Gathered sequential = Gather(t, 1, std::make_shared<SleepyServer>(0, 0), 0, enumerator);
  ASSERT_EQ(std::count_if(sequential.failures.begin(), sequential.failures.end(),
                          [](const std::string& f) { return f.starts_with("unlisted "); }),
            2);
  for (unsigned seed = 0; seed < 6; ++seed) {
    for (std::size_t threads : {3, 16}) {
      // Reads slower than the listings: the walk is folders ahead of the commits.
      const Gathered ahead =
          Gather(t, threads, std::make_shared<SleepyServer>(seed, 3000), 0, enumerator);
      EXPECT_EQ(ahead, sequential) << "seed " << seed << ", " << threads << " threads";
    }
  }
}

TEST(ReadAhead, AStopRecordsWhatTheSequentialStepRecords) {
  Tree t;
  // Folder 1 is the root, 2 to 7 its folders, 8 and later the deeper ones.
  for (int stopAt : {-1, 1, 2, 5, 8, 9}) {
    const Gathered sequential = Gather(t, 1, std::make_shared<SleepyServer>(0, 0), stopAt);
    for (unsigned seed = 0; seed < 8; ++seed) {
      const Gathered ahead = Gather(t, 8, std::make_shared<SleepyServer>(seed, 400), stopAt);
      EXPECT_EQ(ahead, sequential) << "stop at folder " << stopAt << ", seed " << seed;
    }
  }
  // Stopped once the root was listed: its own part file is recorded, no folder below it is.
  const Gathered stopped = Gather(t, 8, std::make_shared<SleepyServer>(1, 400), 2);
  EXPECT_EQ(stopped.records.size(), std::size_t{File::FieldCount});
  EXPECT_EQ(stopped.folders.size(), 7u);
}

TEST(ReadAhead, MoreFilesThanAreEverInFlightKeepTheirOrder) {
  // The slots of the files in flight go round several times; the walk waits when all are taken.
  const std::size_t perFolder = InOrderPool::Capacity(4) + 100;
  Tree t;
  for (const std::string folder : {"F0/", "F2/", "L1/F4/"}) {
    for (std::size_t i = 0; i < perFolder; ++i) {
      const std::string name = folder + "many" + std::to_string(i) + ".ipt";
      t.tree.Add(name, i % 97 == 5 ? test::UnreadableContents : name);
    }
  }
  const Gathered sequential = Gather(t, 1, std::make_shared<SleepyServer>(0, 0));
  for (unsigned seed = 0; seed < 3; ++seed) {
    EXPECT_EQ(Gather(t, 4, std::make_shared<SleepyServer>(seed, 30)), sequential) << seed;
  }
  EXPECT_EQ(Gather(t, 4, std::make_shared<SleepyServer>(7, 30), 3),
            Gather(t, 1, std::make_shared<SleepyServer>(0, 0), 3));
}

TEST(ReadAhead, WithoutAServerEveryPartFileFailsInWalkOrder) {
  Tree t;
  const Gathered sequential = Gather(t, 1, nullptr);
  const Gathered ahead = Gather(t, 16, nullptr);
  EXPECT_EQ(ahead, sequential);
  EXPECT_TRUE(ahead.records.empty());
  EXPECT_EQ(ahead.failures.size(), 6u * 12 + 1);
}

TEST(ReadAhead, TheWindowHandlesEventsWhileItWaitsForASlowFile) {
  test::ScanFixture globals;
  TempTree tree({"a.ipt", "b.ipt"});
  struct SlowFirst : SleepyServer {
    SlowFirst() : SleepyServer(0, 0) {}
    std::shared_ptr<Document> Open(const std::string& path) override {
      if (path.ends_with("a.ipt")) std::this_thread::sleep_for(std::chrono::milliseconds(400));
      return SleepyServer::Open(path);
    }
  };
  int calls = 0;
  ListingOptions options = globals.Options();
  options.server = std::make_shared<SlowFirst>();
  options.onProgress = [&] { ++calls; };
  options.readThreads = 4;
  RunGathering(ListingMode::Search, tree.Root(), options);
  EXPECT_EQ(globals.files->Count(), 2u);
  // About eight intervals pass while a.ipt is read; a frozen wait would give at most the one or
  // two calls of the walk itself.
  EXPECT_GE(calls, 4);
}

}  // namespace
}  // namespace vellum
