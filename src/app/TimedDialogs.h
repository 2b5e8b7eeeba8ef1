// The dialogs seam that counts how long its dialogs were up, so a run's time leaves them out.
#pragma once

#include <chrono>
#include <functional>

#include "core/Dialogs.h"

namespace vellum {

class TimedDialogs : public Dialogs {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  TimedDialogs(Dialogs& shown, Clock now) : shown_(shown), now_(std::move(now)) {}

  // The time every dialog and message was up since this was made.
  std::chrono::steady_clock::duration TimeShown() const { return timeShown_; }

  void ShowMessage(const std::string& text, MessageIcon icon) override;
  void ShowMessageWithDetails(const std::string& text, const std::string& details) override;
  bool AskYesNo(const std::string& text, const std::string& title) override;
  Answer AskYesNoCancel(const std::string& text, const std::string& title) override;
  std::string AskOpenFileName(const OpenFileRequest& request) override;
  void SetSaveFilter(const std::string& filter, int filterIndex) override {
    shown_.SetSaveFilter(filter, filterIndex);
  }
  std::optional<std::string> AskSaveFileName(const std::string& initialFolder,
                                             const std::string& fileName) override;
  int SaveFilterIndex() const override { return shown_.SaveFilterIndex(); }
  std::string AskFolder(const std::string& title, const std::string& startFolder) override;
  std::string AskText(const std::string& title, const std::string& label) override;
  void SetWaitCursor(bool busy) override { shown_.SetWaitCursor(busy); }

 private:
  template <typename Show>
  auto Timed(Show show);

  Dialogs& shown_;
  Clock now_;
  std::chrono::steady_clock::duration timeShown_{};
};

}  // namespace vellum
