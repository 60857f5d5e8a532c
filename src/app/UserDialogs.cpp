#include "UserDialogs.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

namespace app {

void QtUserDialogs::ShowMessage(QWidget* parent, MessageKind kind, const QString& caption, const QString& text) {
  QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::Warning, caption, text,
                  QMessageBox::Ok, parent);
  box.exec();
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
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

void QtUserDialogs::RunModal(QDialog& dialog) { dialog.exec(); }

void QtUserDialogs::OpenUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

}  // namespace app
