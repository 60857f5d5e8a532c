// What the GUI tests share: dialogs that the test answers, a temporary
// settings and runtime folder, and small files of known sizes.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "UserDialogs.h"

namespace fixtures {

// Answers every dialog from a script and records what was asked.
class ScriptedDialogs final : public app::UserDialogs {
 public:
  struct Message {
    app::MessageKind kind;
    QString caption, text;
  };

  // A Yes/Cancel or Cancel/Retry/Ignore question as it was asked.
  struct Question {
    QString caption, text;
  };

  std::vector<Message> messages;
  std::function<void(const Message&)> onMessage;  // runs while the message "is open"
  std::vector<std::size_t> openMessages;          // indexes in `messages`, innermost last
  std::vector<Question> confirmations;
  std::deque<bool> confirmAnswers;  // true answers Yes; none left answers Cancel
  std::vector<Question> retryQuestions;
  std::deque<app::RetryAnswer> retryAnswers;  // none left answers Cancel
  std::vector<app::FileDialogOptions> fileRequests;
  std::deque<QStringList> fileAnswers;  // an empty answer (or none left) cancels
  std::vector<QDialog*> modalRuns;
  std::function<void(QDialog&)> onModal;  // runs while the dialog "is open"
  std::vector<QUrl> openedUrls;

  void ShowMessage(QWidget*, app::MessageKind kind, const QString& caption, const QString& text) override {
    if (closedAll) return;
    messages.push_back({kind, caption, text});
    // The message "is open" while the hook runs.
    if (onMessage) {
      openMessages.push_back(messages.size() - 1);
      const Message shown = messages.back();  // the hook may add more
      onMessage(shown);
      openMessages.pop_back();
    }
  }
  void RewordMessage(const QString& text, const QString& newText) override {
    for (const std::size_t index : openMessages)
      if (messages[index].text == text) {
        messages[index].text = newText;
        return;
      }
  }
  bool Confirm(QWidget*, const QString& caption, const QString& text) override {
    if (closedAll) return false;
    confirmations.push_back({caption, text});
    if (confirmAnswers.empty()) return false;
    const bool answer = confirmAnswers.front();
    confirmAnswers.pop_front();
    return answer;
  }
  app::RetryAnswer AskRetry(QWidget*, const QString& caption, const QString& text) override {
    if (closedAll) return app::RetryAnswer::Cancel;
    retryQuestions.push_back({caption, text});
    if (retryAnswers.empty()) return app::RetryAnswer::Cancel;
    const app::RetryAnswer answer = retryAnswers.front();
    retryAnswers.pop_front();
    return answer;
  }
  QStringList ChooseFiles(QWidget*, const app::FileDialogOptions& options) override {
    if (closedAll) return {};
    fileRequests.push_back(options);
    if (fileAnswers.empty()) return {};
    QStringList answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
  }
  void RunModal(QDialog& dialog) override {
    if (closedAll) return;
    modalRuns.push_back(&dialog);
    open.push_back(&dialog);
    dialog.show();
    if (onModal) onModal(dialog);
    if (dialog.isVisible()) dialog.close();
    std::erase(open, &dialog);
  }
  void OpenUrl(const QUrl& url) override { openedUrls.push_back(url); }
  // As the real dialogs: the open ones close, no other opens.
  void CloseAll() override {
    closedAll = true;
    for (QDialog* dialog : open) dialog->close();
  }
  std::vector<QDialog*> OpenDialogs() const override { return open; }
  bool closedAll = false;
  std::vector<QDialog*> open;
};

// Points the per-user settings, cache, state and runtime folders at a temporary folder and
// uses the offscreen platform and SDL's silent audio driver. Call before the
// QApplication is made.
inline QTemporaryDir& PrepareTestEnvironment() {
  static QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
  qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
  qputenv("XDG_STATE_HOME", QFile::encodeName(home.filePath(QStringLiteral("state"))));
  QDir().mkpath(home.filePath(QStringLiteral("runtime")));
  QFile::setPermissions(home.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.filePath(QStringLiteral("runtime"))));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("SDL_AUDIODRIVER", "dummy");
  return home;
}

// The folder of the session the player keeps between starts.
inline QString SessionFolder() { return QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME")) + QStringLiteral("/korvalen"); }
// The next window starts as the first one did: no session of an earlier one.
inline void ForgetSession() { QDir(SessionFolder()).removeRecursively(); }

// The settings file that the player writes.
inline QString SettingsFilePath() {
  return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/Korvalen/Music player.conf");
}

inline QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes `size` bytes to `path`; returns the path as file-system bytes.
inline std::string WriteSized(const QString& path, qint64 size) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
  file.write(QByteArray(size, 'x'));
  return QFile::encodeName(path).toStdString();
}

inline void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
  file.write(bytes);
}

}  // namespace fixtures

// A Qt Test main that prepares the environment first.
#define KORVALEN_GUI_TEST_MAIN(TestClass)                 \
  int main(int argc, char** argv) {                       \
    fixtures::PrepareTestEnvironment();                   \
    QApplication application(argc, argv);                 \
    QApplication::setQuitOnLastWindowClosed(false);       \
    TestClass test;                                       \
    return QTest::qExec(&test, argc, argv);               \
  }
