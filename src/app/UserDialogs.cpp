#include "UserDialogs.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

namespace app {

namespace {

// Modal to the window they belong to, not to the whole program: the tray
// icon and its menu stay usable, so the window and an open dialog can come
// back from the tray.
template <typename Dialog>
int RunWindowModal(Dialog& dialog) {
  if (dialog.parentWidget()) dialog.setWindowModality(Qt::WindowModal);
  return dialog.exec();
}

}  // namespace

void QtUserDialogs::ShowMessage(QWidget* parent, MessageKind kind, const QString& caption, const QString& text) {
  QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::Warning, caption, text,
                  QMessageBox::Ok, parent);
  RunWindowModal(box);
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
  return RunWindowModal(box) == QMessageBox::Yes;
}

RetryAnswer QtUserDialogs::AskRetry(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Critical, caption, ShownText(text),
                  QMessageBox::Cancel | QMessageBox::Retry | QMessageBox::Ignore, parent);
  box.setEscapeButton(QMessageBox::Cancel);
  switch (RunWindowModal(box)) {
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
  }
  dialog.setOption(QFileDialog::ReadOnly, false);
  if (!options.fileName.isEmpty()) {
    const QFileInfo last(options.fileName);
    if (last.isAbsolute()) dialog.setDirectory(last.absolutePath());
    dialog.selectFile(last.fileName());
  }
  if (RunWindowModal(dialog) != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

void QtUserDialogs::RunModal(QDialog& dialog) { RunWindowModal(dialog); }

void QtUserDialogs::OpenUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

}  // namespace app
