#include "ErrorBoxes.h"

#include <algorithm>

#include "UserDialogs.h"

namespace app {

ErrorBoxes::ErrorBoxes(UserDialogs& dialogs, QWidget& parent, QString caption)
    : dialogs_(dialogs), parent_(parent), caption_(std::move(caption)) {}

QString ErrorBoxes::Counted(const QString& text, int times) {
  return times <= 1 ? text : text + QStringLiteral("\n(%1 times)").arg(times);
}

void ErrorBoxes::Report(const QString& text) {
  if (open_) {
    if (text == shown_) {
      const QString before = Counted(shown_, times_);
      dialogs_.RewordMessage(before, Counted(shown_, ++times_));
    } else if (std::find(waiting_.begin(), waiting_.end(), text) == waiting_.end()) {
      waiting_.push_back(text);
    }
    return;
  }
  // The box's own event loop runs what may report the next messages.
  open_ = true;
  waiting_.push_back(text);
  while (!waiting_.empty()) {
    shown_ = waiting_.front();
    waiting_.pop_front();
    times_ = 1;
    dialogs_.ShowMessage(&parent_, MessageKind::Error, caption_, shown_);
  }
  open_ = false;
  shown_.clear();
}

}  // namespace app
