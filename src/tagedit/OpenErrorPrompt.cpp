#include "OpenErrorPrompt.h"

#include <QApplication>
#include <QFile>

#include "MPEGAudio.h"
#include "UserDialogs.h"

namespace tagedit {

void InstallOpenErrorPrompt(app::UserDialogs& dialogs) {
  MpegUnit::SetOpenErrorPrompt([&dialogs](const std::string& fileName) -> std::uint16_t {
    const QString text = QStringLiteral("Error openning file: ") + QFile::decodeName(QByteArray::fromStdString(fileName));
    switch (dialogs.AskRetry(QApplication::activeWindow(), QStringLiteral("Error"), text)) {
      case app::RetryAnswer::Retry:
        return MpegUnit::mrRetry;
      case app::RetryAnswer::Ignore:
        return MpegUnit::mrIgnore;
      case app::RetryAnswer::Cancel:
        break;
    }
    return MpegUnit::mrCancel;
  });
}

void RemoveOpenErrorPrompt() { MpegUnit::SetOpenErrorPrompt(nullptr); }

}  // namespace tagedit
