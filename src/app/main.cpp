// The player's entry: one instance per user, the application title, the
// windows in their order, the event loop, and the closing path on SIGTERM,
// SIGINT and the end of the desktop session.
#include <QApplication>

#include <filesystem>
#include <system_error>

#include "CommandLine.h"
#include "MainForm.h"
#include "MusicOptionsForm.h"
#include "QuitSignals.h"
#include "SingleInstance.h"
#include "TagForm.h"
#include "OpenErrorPrompt.h"
#include "UserDialogs.h"

namespace {

// Closes every modal window, then the main window through its own path.
void CloseEverything(app::TMainForm& mainForm) {
  for (int guard = 0; guard < 16 && QApplication::activeModalWidget(); ++guard)
    QApplication::activeModalWidget()->close();
  mainForm.close();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Korvalen"));
  QApplication::setApplicationName(QStringLiteral("Music player"));
  QApplication::setDesktopFileName(QStringLiteral("korvalen-player"));

  // The handlers go in first; a signal that comes before the window exists
  // waits in the pipe until the event loop runs.
  app::QuitSignals quitSignals;
  app::SingleInstance instance;
  if (instance.ActivateRunningInstance()) return 0;

  app::QtUserDialogs dialogs;
  std::error_code error;
  const std::filesystem::path workingFolder = std::filesystem::current_path(error);
  app::TMainForm mainForm(dialogs, app::CommandLineNames(argc, argv, workingFolder));
  app::TMusicOptionsForm musicOptionsForm(dialogs, &mainForm);
  mainForm.SetMusicOptionsForm(&musicOptionsForm);
  tagedit::TTagForm tagForm(dialogs, &mainForm);
  tagedit::InstallOpenErrorPrompt(dialogs);
  tagForm.errorSink = [&mainForm](const QString& message) { mainForm.Actions().ReportError(message); };
  mainForm.SetTagEditor([&tagForm, &dialogs](const std::string& path) {
    tagForm.TagFileName = path;
    dialogs.RunModal(tagForm);
  });

  QObject::connect(&instance, &app::SingleInstance::activationRequested, &mainForm, &app::TMainForm::BringToFront);
  QObject::connect(&quitSignals, &app::QuitSignals::quitRequested, &mainForm, [&mainForm] { CloseEverything(mainForm); });
  // The session manager closes the windows; this catches a quit that did not.
  QObject::connect(&application, &QCoreApplication::aboutToQuit, &mainForm, [&mainForm] {
    if (!mainForm.IsClosed()) mainForm.close();
  });

  mainForm.show();
  return QApplication::exec();
}
