// Message boxes, file dialogs, modal windows and the web browser, behind one
// interface: the program shows them through it, and tests answer them.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class QDialog;
class QUrl;
class QWidget;

namespace app {

enum class MessageKind { Error, Warning };

// The buttons of a Cancel / Retry / Ignore question.
enum class RetryAnswer { Cancel, Retry, Ignore };

struct FileDialogOptions {
  enum class Mode { OpenFiles, OpenFile, Save, OpenFolder };
  Mode mode = Mode::OpenFile;
  QString filter;         // Qt filter syntax, ";;" between filters
  QString defaultSuffix;  // without the dot; empty for none
  QString fileName;       // the name the dialog starts with
};

class UserDialogs {
 public:
  virtual ~UserDialogs() = default;
  // A message with an OK button.
  virtual void ShowMessage(QWidget* parent, MessageKind kind, const QString& caption, const QString& text) = 0;
  // The open message whose text is `text` shows `newText` from now on;
  // nothing when no such message is open.
  virtual void RewordMessage(const QString& text, const QString& newText) = 0;
  // A question with Yes and Cancel: true for Yes. Closing the box cancels.
  virtual bool Confirm(QWidget* parent, const QString& caption, const QString& text) = 0;
  // An error with Cancel, Retry and Ignore. Closing the box cancels.
  virtual RetryAnswer AskRetry(QWidget* parent, const QString& caption, const QString& text) = 0;
  // The chosen files, in the dialog's order; empty when cancelled. Open
  // dialogs return existing files only.
  virtual QStringList ChooseFiles(QWidget* parent, const FileDialogOptions& options) = 0;
  // Shows `dialog` modally and returns when it has closed.
  virtual void RunModal(QDialog& dialog) = 0;
  // Opens a web address or folder in the desktop's own program.
  virtual void OpenUrl(const QUrl& url) = 0;
  // The program is closing: every dialog still open closes as if
  // cancelled, and none opens from now on (each call answers as a cancel).
  virtual void CloseAll() {}
  // The dialogs open now, in the order they opened (the innermost last).
  virtual std::vector<QDialog*> OpenDialogs() const { return {}; }
};

// The real dialogs: QMessageBox, QFileDialog, QDialog::exec, QDesktopServices.
class QtUserDialogs final : public UserDialogs {
 public:
  void ShowMessage(QWidget* parent, MessageKind kind, const QString& caption, const QString& text) override;
  void RewordMessage(const QString& text, const QString& newText) override;
  bool Confirm(QWidget* parent, const QString& caption, const QString& text) override;
  RetryAnswer AskRetry(QWidget* parent, const QString& caption, const QString& text) override;
  QStringList ChooseFiles(QWidget* parent, const FileDialogOptions& options) override;
  void RunModal(QDialog& dialog) override;
  void OpenUrl(const QUrl& url) override;
  void CloseAll() override;
  std::vector<QDialog*> OpenDialogs() const override { return open_; }

 private:
  // Shows `dialog` modal to its window and returns its result; a cancel
  // once closing has begun.
  int Run(QDialog& dialog);

  std::vector<QDialog*> open_;  // innermost last
  bool closed_ = false;
};

}  // namespace app
