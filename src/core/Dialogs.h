// Every dialog, message box and the mouse pointer: the window supplies Qt's, tests script them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vellum {

enum class MessageIcon { None, Exclamation };

enum class Answer { Yes, No, Cancel };

// What the open dialog is shown with.
struct OpenFileRequest {
  std::string title;
  std::string initialFolder;
  std::vector<std::string> filters;  // captions such as "Assembly File (*.iam)", first preselected
  std::string defaultSuffix;         // without the dot
};

// Texts are in the locale's character set, like file names.
class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // A message box titled "Vellum" with one OK button.
  virtual void ShowMessage(const std::string& text, MessageIcon icon = MessageIcon::None) = 0;

  // The same with a Details button that shows `details`, selectable to copy. A seam without one
  // shows the text alone.
  virtual void ShowMessageWithDetails(const std::string& text, const std::string& details) {
    (void)details;
    ShowMessage(text);
  }

  // A question with the buttons Yes and No and no icon; true on Yes.
  virtual bool AskYesNo(const std::string& text, const std::string& title) = 0;

  // A question with the buttons Yes, No and Cancel and no icon; Esc or closing it is Cancel.
  // A seam without a Cancel button asks Yes or No.
  virtual Answer AskYesNoCancel(const std::string& text, const std::string& title) {
    return AskYesNo(text, title) ? Answer::Yes : Answer::No;
  }

  // The open dialog; the chosen file's full path, or empty when none was chosen.
  virtual std::string AskOpenFileName(const OpenFileRequest& request) = 0;

  // The save dialog's filter list ("caption|pattern|caption|pattern") and its 1-based index.
  virtual void SetSaveFilter(const std::string& filter, int filterIndex) = 0;

  // The save dialog, opening in initialFolder with fileName; nothing when it was cancelled.
  // A confirmed dialog keeps the filter the user picked as its new index.
  virtual std::optional<std::string> AskSaveFileName(const std::string& initialFolder,
                                                     const std::string& fileName) = 0;
  virtual int SaveFilterIndex() const = 0;

  // A chooser of existing folders, modal to the window, opening in startFolder; the folder's
  // path or empty.
  virtual std::string AskFolder(const std::string& title, const std::string& startFolder) = 0;

  // A one-line text question with OK and Cancel; the text typed, or empty when cancelled.
  virtual std::string AskText(const std::string& title, const std::string& label) = 0;

  // The mouse pointer over every window of the program: busy or the default.
  virtual void SetWaitCursor(bool busy) = 0;
};

}  // namespace vellum
