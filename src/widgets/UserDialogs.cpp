#include "UserDialogs.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

namespace app {

// Modal to the window they belong to, not to the whole program: the tray
// icon and its menu stay usable, so the window and an open dialog can come
// back from the tray.
int QtUserDialogs::Run(QDialog& dialog) {
  if (closed_) return QDialog::Rejected;
  if (const QWidget* parent = dialog.parentWidget()) {
    dialog.setWindowModality(Qt::WindowModal);
    // A window kept above the others keeps its dialogs above with it, or
    // the window manager may stack the window over them.
    if (parent->window()->windowFlags() & Qt::WindowStaysOnTopHint)
      dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  }
  open_.push_back(&dialog);
  const int result = dialog.exec();
  std::erase(open_, &dialog);
  return closed_ ? int(QDialog::Rejected) : result;
}

// Each open dialog's own event loop ends once the code beneath it runs
// again; whatever it let go on finds every further dialog refused.
void QtUserDialogs::CloseAll() {
  closed_ = true;
  for (auto dialog = open_.rbegin(); dialog != open_.rend(); ++dialog) (*dialog)->done(QDialog::Rejected);
}

void QtUserDialogs::ShowMessage(QWidget* parent, MessageKind kind, const QString& caption, const QString& text) {
  if (closed_) return;
  QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::Warning, caption, text,
                  QMessageBox::Ok, parent);
  Run(box);
}

void QtUserDialogs::RewordMessage(const QString& text, const QString& newText) {
  for (QDialog* dialog : open_)
    if (auto* box = qobject_cast<QMessageBox*>(dialog); box && box->text() == text) {
      box->setText(newText);
      return;
    }
}

namespace {

// Texts may break lines with a lone CR, which a label does not show as a
// line break.
QString ShownText(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n'); }

}  // namespace

bool QtUserDialogs::Confirm(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Question, caption, ShownText(text), QMessageBox::Yes | QMessageBox::Cancel, parent);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::Cancel);
  return Run(box) == QMessageBox::Yes;
}

RetryAnswer QtUserDialogs::AskRetry(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Critical, caption, ShownText(text),
                  QMessageBox::Cancel | QMessageBox::Retry | QMessageBox::Ignore, parent);
  box.setEscapeButton(QMessageBox::Cancel);
  switch (Run(box)) {
    case QMessageBox::Retry:
      return RetryAnswer::Retry;
    case QMessageBox::Ignore:
      return RetryAnswer::Ignore;
    default:
      return RetryAnswer::Cancel;
  }
}

QStringList QtUserDialogs::ChooseFiles(QWidget* parent, const FileDialogOptions& options) {
  QFileDialog dialog(parent);
  dialog.setNameFilter(options.filter);
  if (!options.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(options.defaultSuffix);
  switch (options.mode) {
    case FileDialogOptions::Mode::OpenFiles:
      dialog.setFileMode(QFileDialog::ExistingFiles);
      break;
    case FileDialogOptions::Mode::OpenFile:
      dialog.setFileMode(QFileDialog::ExistingFile);
      break;
    case FileDialogOptions::Mode::Save:
      dialog.setFileMode(QFileDialog::AnyFile);
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      // Saving a list over an existing one replaces it without a question.
      dialog.setOption(QFileDialog::DontConfirmOverwrite);
      break;
    case FileDialogOptions::Mode::OpenFolder:
      dialog.setFileMode(QFileDialog::Directory);
      dialog.setOption(QFileDialog::ShowDirsOnly);
      break;
  }
  dialog.setOption(QFileDialog::ReadOnly, false);
  if (!options.fileName.isEmpty()) {
    const QFileInfo last(options.fileName);
    if (last.isAbsolute()) dialog.setDirectory(last.absolutePath());
    dialog.selectFile(last.fileName());
  }
  if (Run(dialog) != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

void QtUserDialogs::RunModal(QDialog& dialog) { Run(dialog); }

void QtUserDialogs::OpenUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

}  // namespace app
