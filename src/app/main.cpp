// The player's entry: one instance per user, the application title, the
// windows in their order, the event loop, and the closing path on SIGTERM,
// SIGINT and the end of the desktop session.
#include <QApplication>
#include <QDBusConnection>
#include <QFile>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "CommandLine.h"
#include "FormStorage.h"
#include "HandedFiles.h"
#include "Handover.h"
#include "LocalFile.h"
#include "MainForm.h"
#include "MediaControls.h"
#include "MprisService.h"
#include "MusicOptionsForm.h"
#include "QuitSignals.h"
#include "SingleInstance.h"
#include "SongNotifier.h"
#include "TagForm.h"
#include "OpenErrorPrompt.h"
#include "UserDialogs.h"

namespace {

// The main window closes through its own path, which closes every dialog
// first.
void CloseEverything(app::TMainForm& mainForm) { mainForm.close(); }

// What this start asks of a player that already runs: the files of its
// names (a file:// address decoded once, here), those that are no file of
// this machine's told on stderr and left out; the running one checks the
// others again. --enqueue adds, and never brings the window forward.
app::Handover RequestOf(const app::CommandLine& line) {
  app::Handover request;
  for (const std::string& name : line.names) {
    if (std::optional<std::string> file = app::LocalFile(name))
      request.names.push_back(std::move(*file));
    else
      std::fprintf(stderr, "%s: '%s' is no file of this machine's, left out\n", app::ProgramName, name.c_str());
  }
  if (!line.names.empty()) request.kind = line.enqueue ? app::Handover::Kind::Enqueue : app::Handover::Kind::Play;
  return request;
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version need no display and leave a running player alone.
  const auto settingsFile = [] { return QFile::encodeName(app::FormStorage::FileName()).toStdString(); };
  if (const std::optional<int> exitCode = app::HandleInformationalOptions(argc, argv, stdout, settingsFile))
    return *exitCode;

  // The window changes a few pixels ten times a second while a song plays.
  // Sent to the X server through shared memory, each change comes back as a
  // completion event that wakes the program once more; sent over the X
  // connection, a change that small costs nothing after it. Only X reads
  // this, while the application starts; the user's own setting stays, and
  // the programs the player starts (the file manager) do not inherit it.
  const bool quietDrawing = !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
  if (quietDrawing) qputenv("QT_XCB_NO_MITSHM", "1");
  // Qt sees none of the file names: it would take one named like its
  // options for an option.
  std::vector<char*> qtArguments = app::QtArguments(argc, argv);
  int qtArgumentCount = int(qtArguments.size());
  qtArguments.push_back(nullptr);
  QApplication application(qtArgumentCount, qtArguments.data());
  if (quietDrawing) qunsetenv("QT_XCB_NO_MITSHM");
  QApplication::setOrganizationName(QStringLiteral("Korvalen"));
  QApplication::setApplicationName(QStringLiteral("Music player"));
  QApplication::setDesktopFileName(QStringLiteral("korvalen-player"));

  std::error_code error;
  const std::filesystem::path workingFolder = std::filesystem::current_path(error);
  const std::optional<app::CommandLine> line = app::LineToRun(argc, argv, workingFolder, stderr);
  if (!line) return app::ExitUsage;
  const app::Handover request = RequestOf(*line);

  // The handlers go in first; a signal that comes before the window exists
  // waits in the pipe until the event loop runs.
  app::QuitSignals quitSignals;
  app::SingleInstance instance;
  switch (instance.HandOver(request)) {
    case app::SingleInstance::Start::HandedOver: return 0;
    case app::SingleInstance::Start::NoAnswer:
      std::fprintf(stderr, "%s: the running player did not answer\n", app::ProgramName);
      return 1;
    case app::SingleInstance::Start::Alone: break;
  }

  app::QtUserDialogs dialogs;
  // A signal while a box of the window's making is open closes it, and the
  // program ends without showing its window. (The sound output's box comes
  // once the window shows; a signal then closes both.)
  bool quitAtStart = false;
  const QMetaObject::Connection startQuit = QObject::connect(&quitSignals, &app::QuitSignals::quitRequested, [&] {
    quitAtStart = true;
    dialogs.CloseAll();
  });
  app::TMainForm mainForm(dialogs, request.names);
  QObject::disconnect(startQuit);
  if (quitAtStart) return 0;  // the window's closing steps run as it goes

  // The notice is made when it is first shown: at start unless its check box
  // was cleared, or from Options.
  std::unique_ptr<app::TMusicOptionsForm> musicOptionsForm;
  mainForm.SetMusicOptionsMaker([&musicOptionsForm, &dialogs, &mainForm] {
    if (!musicOptionsForm) musicOptionsForm = std::make_unique<app::TMusicOptionsForm>(dialogs, &mainForm);
    return musicOptionsForm.get();
  });
  tagedit::InstallOpenErrorPrompt(dialogs);
  // The tag editor is made the first time it is asked for, and kept for the
  // rest of the run: most runs never show it, and its fields and genre list
  // would only weigh on the start.
  std::unique_ptr<tagedit::TTagForm> tagForm;
  mainForm.SetTagEditor([&tagForm, &dialogs, &mainForm](const std::string& path) {
    if (!tagForm) {
      tagForm = std::make_unique<tagedit::TTagForm>(dialogs, &mainForm);
      tagForm->errorSink = [&mainForm](const QString& message) { mainForm.Actions().ReportError(message); };
    }
    tagForm->TagFileName = path;
    dialogs.RunModal(*tagForm);
  });

  QObject::connect(&quitSignals, &app::QuitSignals::quitRequested, &mainForm, [&mainForm] { CloseEverything(mainForm); });
  // The session manager closes the windows; this catches a quit that did not.
  QObject::connect(&application, &QCoreApplication::aboutToQuit, &mainForm, [&mainForm] {
    if (!mainForm.IsClosed()) mainForm.close();
  });
  // The program ends when its window has closed. Qt ends it by itself only
  // when the last visible window closes, and a window away in the tray is
  // hidden.
  QObject::connect(&mainForm, &app::TMainForm::closed, &application, &QCoreApplication::quit, Qt::QueuedConnection);

  mainForm.show();

  // The desktop's media controls; without a session bus the player goes on
  // without them. Quit closes once its reply has gone out.
  app::MediaControls mediaControls(mainForm);
  app::MprisService mpris(mediaControls);
  QObject::connect(&mediaControls, &app::MediaControls::quitRequested, &mainForm,
                   [&mainForm] { CloseEverything(mainForm); }, Qt::QueuedConnection);
  QObject::connect(&mainForm, &app::TMainForm::closed, &mpris, &app::MprisService::Release);
  mpris.Register(QDBusConnection::sessionBus());
  // A notification as each song starts, when the window's setting asks.
  app::SongNotifier notifier(mediaControls, mainForm.NotifyAction(), QDBusConnection::sessionBus());
  // Later starts are heard once the window can play what they hand over.
  app::HandedFiles handedFiles(mainForm, mediaControls);
  QObject::connect(&instance, &app::SingleInstance::handedOver, &handedFiles, &app::HandedFiles::Take);
  instance.Accept();

  return QApplication::exec();
}
