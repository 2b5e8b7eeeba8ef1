// The in-order pool: results come back in the order the paths went out, whatever order the
// workers finish in, and a pool let go early neither hangs nor reads on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/InOrderPool.h"

namespace vellum {
namespace {

void SleepSomeMicroseconds(const std::string& path, int most) {
  std::mt19937 random(static_cast<unsigned>(std::hash<std::string>()(path)));
  std::this_thread::sleep_for(
      std::chrono::microseconds(std::uniform_int_distribution<int>(0, most)(random)));
}

TEST(InOrderPool, CommitsInTheOrderOfAddOnTheHandingThread) {
  // More paths than slots, so the slots go round and the handing thread waits when all are taken.
  // Slots given (a walk widened on a share keeps its caller's count), even fewer than the threads.
  struct Case {
    std::size_t threads, slots;
  };
  for (const Case c : {Case{1, 0}, Case{3, 0}, Case{16, 0}, Case{64, 40}, Case{8, 1024}}) {
    const std::size_t threads = c.threads;
    const std::size_t slots = c.slots != 0 ? c.slots : InOrderPool::Capacity(threads);
    const std::size_t count = 3 * slots + 7;
    std::vector<std::string> results(slots);
    std::vector<std::string> committed;
    bool offThread = false;
    std::atomic<bool> slotOutside{false};
    const std::thread::id handing = std::this_thread::get_id();
    InOrderPool pool(
        threads,
        [&](std::size_t slot, const std::string& path) {
          if (slot >= slots) {
            slotOutside = true;
            return;
          }
          SleepSomeMicroseconds(path, 40);
          results[slot] = "read " + path;
        },
        [&](std::size_t slot, const std::string& path) {
          offThread = offThread || std::this_thread::get_id() != handing;
          committed.push_back(path + ": " + (slot < slots ? results[slot] : "outside"));
        },
        {}, c.slots);
    EXPECT_EQ(pool.Capacity(), slots);
    for (std::size_t i = 0; i < count; ++i) pool.Add(std::to_string(i));
    pool.Finish();
    EXPECT_FALSE(slotOutside.load());
    ASSERT_EQ(committed.size(), count) << threads << " threads";
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(committed[i], std::to_string(i) + ": read " + std::to_string(i));
    }
    EXPECT_FALSE(offThread);
  }
}

TEST(InOrderPool, ReadsThatWaitStartThreadsBeyondTheCoresThoughAllPathsWentOutAtOnce) {
  // A share: every read waits and hardly computes. All paths are handed out before the first read
  // ends (fewer than the slots), so only the workers and the waiting handing thread see it.
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads = cores + 16;
  const std::size_t count = std::min<std::size_t>(8 * threads, InOrderPool::Capacity(threads) - 1);
  std::atomic<std::size_t> reading{0}, most{0};
  std::size_t committed = 0;
  InOrderPool pool(
      threads,
      [&](std::size_t, const std::string&) {
        const std::size_t now = ++reading;
        for (std::size_t m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --reading;
      },
      [&](std::size_t, const std::string&) { ++committed; });
  for (std::size_t i = 0; i < count; ++i) pool.Add(std::to_string(i));
  pool.Finish();
  EXPECT_EQ(committed, count);
  EXPECT_GT(pool.Threads(), cores);
  EXPECT_LE(pool.Threads(), threads);
  EXPECT_GT(most.load(), cores);  // and they read side by side
}

TEST(InOrderPool, LetGoWithPathsInFlightItEndsAndReadsNoMore) {
  std::atomic<int> reads{0};
  std::atomic<bool> gone{false};
  std::atomic<bool> readAfterwards{false};
  int commits = 0;
  {
    InOrderPool pool(
        4,
        [&](std::size_t, const std::string&) {
          if (gone) readAfterwards = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          ++reads;
        },
        [&](std::size_t, const std::string&) { ++commits; });
    for (int i = 0; i < 200; ++i) pool.Add("p" + std::to_string(i));
  }
  gone = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(readAfterwards);
  EXPECT_LT(reads.load(), 200);  // the paths no worker had taken were dropped
  EXPECT_LE(commits, reads.load());
}

}  // namespace
}  // namespace vellum
