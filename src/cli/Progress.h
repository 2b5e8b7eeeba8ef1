// The one-line display of a walk under way on a terminal; at most ten updates a second.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <iostream>
#include <string>

#include "cli/Commands.h"

namespace vellum::cli {

class Progress {
 public:
  // found counts what the walk has found so far, shown as "1 <noun>", "2 <noun>s".
  Progress(bool quiet, std::string noun, std::function<std::size_t()> found)
      : enabled_(!quiet && isatty(STDERR_FILENO) != 0),
        noun_(std::move(noun)),
        found_(std::move(found)) {}

  void FolderStarted() {
    ++folders_;
    Tick();
  }

  void Tick() {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    drawn_ = true;
    shown_ = true;
    std::cerr << "\r\033[K" << ProgressLine(folders_, found_(), noun_) << std::flush;
  }

  // Takes the line off the terminal before other output or at the end.
  void Clear() {
    if (!enabled_ || !shown_) return;
    std::cerr << "\r\033[K" << std::flush;
    shown_ = false;
  }

 private:
  bool enabled_;
  std::string noun_;
  std::function<std::size_t()> found_;
  bool drawn_ = false;  // drawn at least once: later draws wait their turn
  bool shown_ = false;  // on the terminal now
  std::size_t folders_ = 0;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace vellum::cli
