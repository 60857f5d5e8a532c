#include "SongNotifier.h"

#include <QAction>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

#include "MediaControls.h"

namespace app {

namespace {

// The desktop entry's name, which is also its icon's.
const QString DesktopEntry = QStringLiteral("korvalen-player");
// No standard category names music; this vendor one is what desktops that
// group a player's song notifications look for.
const QString MusicCategory = QStringLiteral("x-gnome.music");
// The server's own choice of how long a notification stays.
constexpr int ServerTimeout = -1;

}  // namespace

SongNotifier::SongNotifier(MediaControls& controls, const QAction& setting, QDBusConnection bus, QObject* parent)
    : QObject(parent), controls_(controls), setting_(setting), bus_(std::move(bus)) {
  // Once the event loop is back: the command or list play's step that
  // started the song has then finished.
  // A picture is taken in the same order: one found before the start is
  // taken (from the cache, at once) is the new song's.
  connect(&controls_, &MediaControls::songStarted, this, &SongNotifier::SongStarted, Qt::QueuedConnection);
  connect(&controls_, &MediaControls::pictureFound, this, &SongNotifier::PictureFound, Qt::QueuedConnection);
}

SongNotifier::Notice SongNotifier::NoticeOf(const QVariantMap& metadata) {
  Notice notice;
  notice.summary = metadata.value(QStringLiteral("xesam:title")).toString();
  QStringList about;
  if (const QString artists = metadata.value(QStringLiteral("xesam:artist")).toStringList().join(QStringLiteral(", "));
      !artists.isEmpty())
    about << artists;
  if (const QString album = metadata.value(QStringLiteral("xesam:album")).toString(); !album.isEmpty()) about << album;
  // Servers read the body as markup: a tag's "<", ">" and "&" are text.
  notice.body = about.join(QStringLiteral(" \u2014 ")).toHtmlEscaped();
  notice.image = metadata.value(QStringLiteral("mpris:artUrl")).toString();
  return notice;
}

void SongNotifier::SongStarted() {
  ++song_;
  sinceStart_.start();
  if (!setting_.isChecked() || !bus_.isConnected()) return;
  const QVariantMap metadata = controls_.Current().metadata;
  if (metadata.isEmpty()) return;  // stopped again already
  Show(NoticeOf(metadata));
}

void SongNotifier::PictureFound() {
  // Only a song whose notification went out (or waits to) is shown again.
  if (shownSong_ != song_ || failedSong_ == song_ || sinceStart_.hasExpired(PictureWaitMs)) return;
  if (!setting_.isChecked() || !bus_.isConnected()) return;
  const Notice notice = NoticeOf(controls_.Current().metadata);
  if (notice.image.isEmpty() || notice == shown_) return;
  Show(notice);
}

void SongNotifier::Show(const Notice& notice) {
  shown_ = notice;
  shownSong_ = song_;
  waiting_ = notice;
  waitingSong_ = song_;
  if (!calling_) Send();
}

void SongNotifier::Send() {
  if (!waiting_) return;
  const Notice notice = *waiting_;
  callingSong_ = waitingSong_;
  waiting_.reset();
  QVariantMap hints{{QStringLiteral("desktop-entry"), DesktopEntry}, {QStringLiteral("category"), MusicCategory}};
  if (!notice.image.isEmpty()) hints.insert(QStringLiteral("image-path"), notice.image);
  QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
  call << QStringLiteral("Korvalen") << id_ << DesktopEntry << notice.summary << notice.body << QStringList() << hints
       << ServerTimeout;
  calling_ = true;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, ReplyTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, &SongNotifier::Answered);
}

void SongNotifier::Answered(QDBusPendingCallWatcher* call) {
  call->deleteLater();
  calling_ = false;
  const QDBusPendingReply<uint> reply = *call;
  if (reply.isError()) {
    // No server, or one that failed: nothing more for this song. The id
    // may be of a server gone; the next song's starts anew.
    failedSong_ = callingSong_;
    id_ = 0;
    if (waiting_ && waitingSong_ == failedSong_) waiting_.reset();
  } else {
    id_ = reply.value();
  }
  Send();
}

}  // namespace app
