// The dialogs seam with Qt's message boxes and file dialogs, owned by the main window. Each file
// dialog is made anew for every showing, so none keeps a typed path or a completion pop-up.
#pragma once

#include <QStringList>

#include "core/Dialogs.h"

class QWidget;

namespace vellum {

class QtDialogs : public Dialogs {
 public:
  explicit QtDialogs(QWidget* window);

  void ShowMessage(const std::string& text, MessageIcon icon) override;
  void ShowMessageWithDetails(const std::string& text, const std::string& details) override;
  bool AskYesNo(const std::string& text, const std::string& title) override;
  Answer AskYesNoCancel(const std::string& text, const std::string& title) override;
  std::string AskOpenFileName(const OpenFileRequest& request) override;
  void SetSaveFilter(const std::string& filter, int filterIndex) override;
  std::optional<std::string> AskSaveFileName(const std::string& initialFolder,
                                             const std::string& fileName) override;
  int SaveFilterIndex() const override { return saveFilterIndex_; }
  std::string AskFolder(const std::string& title, const std::string& startFolder) override;
  std::string AskText(const std::string& title, const std::string& label) override;
  void SetWaitCursor(bool busy) override;

 private:
  QWidget* window_;
  QStringList saveFilters_;
  int saveFilterIndex_ = 1;
  int waitCursors_ = 0;
};

}  // namespace vellum
