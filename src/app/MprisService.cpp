#include "MprisService.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QVariantMap>

#include <unistd.h>

#include "MprisTrackList.h"

namespace app {

namespace {

// The root interface: who the player is and what it can do as a window.
class RootAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ CanQuit)
  Q_PROPERTY(bool CanRaise READ CanRaise)
  Q_PROPERTY(bool HasTrackList READ HasTrackList)
  Q_PROPERTY(QString Identity READ Identity)
  Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

 public:
  RootAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), controls_(service->Controls()) {}

  bool CanQuit() const { return true; }
  bool CanRaise() const { return true; }
  bool HasTrackList() const { return true; }
  QString Identity() const { return QStringLiteral("Korvalen music player"); }
  QString DesktopEntry() const { return QStringLiteral("korvalen-player"); }
  QStringList SupportedUriSchemes() const { return {QStringLiteral("file")}; }
  QStringList SupportedMimeTypes() const { return MprisService::SupportedMimeTypes(); }

 public slots:
  void Raise() {
    MediaControls* controls = &controls_;
    QMetaObject::invokeMethod(controls, [controls] { controls->Raise(); }, Qt::QueuedConnection);
  }
  void Quit() { controls_.Quit(); }

 private:
  MediaControls& controls_;
};

// The player interface: status, the song, and the play commands.
class PlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
  Q_PROPERTY(double Rate READ Rate)
  Q_PROPERTY(double MinimumRate READ Rate)
  Q_PROPERTY(double MaximumRate READ Rate)
  Q_PROPERTY(double Volume READ Volume WRITE setVolume)
  Q_PROPERTY(QString LoopStatus READ LoopStatus WRITE setLoopStatus)
  Q_PROPERTY(bool Shuffle READ Shuffle WRITE setShuffle)
  Q_PROPERTY(QVariantMap Metadata READ Metadata)
  Q_PROPERTY(qlonglong Position READ Position)
  Q_PROPERTY(bool CanGoNext READ CanGoNext)
  Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
  Q_PROPERTY(bool CanPlay READ CanPlay)
  Q_PROPERTY(bool CanPause READ CanPause)
  Q_PROPERTY(bool CanSeek READ CanSeek)
  Q_PROPERTY(bool CanControl READ CanControl)

 public:
  explicit PlayerAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), controls_(service->Controls()) {
    connect(&controls_, &MediaControls::seeked, this, [this](std::int64_t position) { emit Seeked(position); });
  }

  QString PlaybackStatus() const { return controls_.Current().playbackStatus; }
  // Songs play at their own speed.
  double Rate() const { return 1.0; }
  double Volume() const { return controls_.Current().volume; }
  void setVolume(double level) {
    MediaControls* controls = &controls_;
    QMetaObject::invokeMethod(controls, [controls, level] { controls->SetVolume(level); }, Qt::QueuedConnection);
  }
  QString LoopStatus() const { return controls_.Current().loopStatus; }
  // A loop status that is none of the three is passed over: Qt answers a
  // property's Set itself, with no way for the setter to reply with an error.
  void setLoopStatus(const QString& status) {
    const std::optional<playback::Repeat> repeat = MediaControls::RepeatOfLoopStatus(status);
    if (!repeat) return;
    MediaControls* controls = &controls_;
    QMetaObject::invokeMethod(controls, [controls, repeat] { controls->SetRepeat(*repeat); }, Qt::QueuedConnection);
  }
  bool Shuffle() const { return controls_.Current().shuffle; }
  void setShuffle(bool shuffle) {
    MediaControls* controls = &controls_;
    QMetaObject::invokeMethod(controls, [controls, shuffle] { controls->SetShuffle(shuffle); }, Qt::QueuedConnection);
  }
  QVariantMap Metadata() const { return controls_.Current().metadata; }
  qlonglong Position() const { return controls_.PositionMicroseconds(); }
  bool CanGoNext() const { return controls_.Current().canGoNext; }
  bool CanGoPrevious() const { return controls_.Current().canGoPrevious; }
  bool CanPlay() const { return controls_.Current().canPlay; }
  bool CanPause() const { return controls_.Current().canPause; }
  bool CanSeek() const { return controls_.Current().canSeek; }
  bool CanControl() const { return true; }

 public slots:
  // Each command runs once its reply has gone out: an error box that it
  // opens does not hold the caller up.
  void Next() { Later(&MediaControls::Next); }
  void Previous() { Later(&MediaControls::Previous); }
  void Pause() { Later(&MediaControls::Pause); }
  void PlayPause() { Later(&MediaControls::PlayPause); }
  void Stop() { Later(&MediaControls::Stop); }
  void Play() { Later(&MediaControls::Play); }
  void Seek(qlonglong Offset) {
    MediaControls* controls = &controls_;
    QMetaObject::invokeMethod(controls, [controls, Offset] { controls->Seek(Offset); }, Qt::QueuedConnection);
  }
  void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
    MediaControls* controls = &controls_;
    const QString track = TrackId.path();
    QMetaObject::invokeMethod(
        controls, [controls, track, Position] { controls->SetPosition(track, Position); }, Qt::QueuedConnection);
  }
  void OpenUri(const QString& Uri, const QDBusMessage& message) {
    if (MediaControls::IsFileAddress(Uri)) {
      MediaControls* controls = &controls_;
      QMetaObject::invokeMethod(controls, [controls, Uri] { controls->OpenUri(Uri); }, Qt::QueuedConnection);
      return;
    }
    message.setDelayedReply(true);
    bus().send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                        QStringLiteral("Only file:// addresses can be opened: %1").arg(Uri)));
  }

 signals:
  void Seeked(qlonglong Position);

 private:
  QDBusConnection bus() const { return static_cast<MprisService*>(parent())->Bus(); }
  void Later(void (MediaControls::*command)()) {
    MediaControls* controls = &controls_;
    QMetaObject::invokeMethod(controls, [controls, command] { (controls->*command)(); }, Qt::QueuedConnection);
  }

  MediaControls& controls_;
};

// The track list: the list's shown rows, their metadata, and a row to play.
// The list is edited in the window only.
class TrackListAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.TrackList")
  Q_PROPERTY(QList<QDBusObjectPath> Tracks READ Tracks)
  Q_PROPERTY(bool CanEditTracks READ CanEditTracks)

 public:
  TrackListAdaptor(MprisService* service, const MprisTrackList& tracks)
      : QDBusAbstractAdaptor(service), controls_(service->Controls()), tracks_(tracks) {
    connect(&tracks_, &MprisTrackList::trackListReplaced, this, &TrackListAdaptor::TrackListReplaced);
    connect(&tracks_, &MprisTrackList::trackAdded, this, &TrackListAdaptor::TrackAdded);
    connect(&tracks_, &MprisTrackList::trackRemoved, this, &TrackListAdaptor::TrackRemoved);
    connect(&tracks_, &MprisTrackList::trackMetadataChanged, this, &TrackListAdaptor::TrackMetadataChanged);
  }

  QList<QDBusObjectPath> Tracks() const { return tracks_.Tracks(); }
  bool CanEditTracks() const { return false; }

 public slots:
  QList<QVariantMap> GetTracksMetadata(const QList<QDBusObjectPath>& TrackIds) {
    return tracks_.MetadataOf(TrackIds);
  }
  void GoTo(const QDBusObjectPath& TrackId) {
    MediaControls* controls = &controls_;
    const playlist::RowId id = MediaControls::RowOfTrack(TrackId.path());
    QMetaObject::invokeMethod(controls, [controls, id] { controls->GoTo(id); }, Qt::QueuedConnection);
  }
  void AddTrack(const QString&, const QDBusObjectPath&, bool, const QDBusMessage& message) { NotSupported(message); }
  void RemoveTrack(const QDBusObjectPath&, const QDBusMessage& message) { NotSupported(message); }

 signals:
  void TrackListReplaced(const QList<QDBusObjectPath>& Tracks, const QDBusObjectPath& CurrentTrack);
  void TrackAdded(const QVariantMap& Metadata, const QDBusObjectPath& AfterTrack);
  void TrackRemoved(const QDBusObjectPath& TrackId);
  void TrackMetadataChanged(const QDBusObjectPath& TrackId, const QVariantMap& Metadata);

 private:
  void NotSupported(const QDBusMessage& message) {
    message.setDelayedReply(true);
    static_cast<MprisService*>(parent())->Bus().send(
        message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                                 QStringLiteral("The track list is edited in the player's window only")));
  }

  MediaControls& controls_;
  const MprisTrackList& tracks_;
};

}  // namespace

MprisService::MprisService(MediaControls& controls, QObject* parent) : QObject(parent), controls_(controls) {
  qDBusRegisterMetaType<QList<QVariantMap>>();
  new RootAdaptor(this);
  new PlayerAdaptor(this);
  tracks_ = new MprisTrackList(controls_.ListModel(), [this] { return controls_.CurrentTrack(); }, this);
  new TrackListAdaptor(this, *tracks_);
  connect(tracks_, &MprisTrackList::tracksChanged, this, &MprisService::TellTracksChanged);
  connect(&controls_, &MediaControls::changed, this, &MprisService::ScheduleUpdate);
}

MprisService::~MprisService() { Release(); }

QStringList MprisService::SupportedMimeTypes() {
  return QStringLiteral(KORVALEN_DESKTOP_MIME_TYPES).split(u',', Qt::SkipEmptyParts);
}

bool MprisService::Register(const QDBusConnection& bus) {
  Release();
  if (!bus.isConnected()) return false;
  QDBusConnection connection = bus;
  if (!connection.registerObject(ObjectPath, this, QDBusConnection::ExportAdaptors)) return false;
  for (const QString& name : {ServiceName, ServiceName + QStringLiteral(".instance%1").arg(::getpid())}) {
    if (connection.registerService(name)) {
      bus_ = connection;
      name_ = name;
      sent_ = controls_.Current();
      return true;
    }
  }
  connection.unregisterObject(ObjectPath);
  return false;
}

void MprisService::Release() {
  if (!bus_) return;
  bus_->unregisterService(name_);
  bus_->unregisterObject(ObjectPath);
  bus_.reset();
  name_.clear();
}

QDBusConnection MprisService::Bus() const { return bus_ ? *bus_ : QDBusConnection(QString()); }

// Changes that come together (a command, its update rules, list play
// moving on) go out as one signal, once the event loop is back.
void MprisService::ScheduleUpdate() {
  if (!bus_ || updateQueued_) return;
  updateQueued_ = true;
  QMetaObject::invokeMethod(this, &MprisService::SendChanges, Qt::QueuedConnection);
}

void MprisService::SendChanges() {
  updateQueued_ = false;
  if (!bus_) return;
  const MediaControls::Properties now = controls_.Current();
  QVariantMap changed;
  if (now.playbackStatus != sent_.playbackStatus) changed.insert(QStringLiteral("PlaybackStatus"), now.playbackStatus);
  if (now.metadata != sent_.metadata) changed.insert(QStringLiteral("Metadata"), now.metadata);
  if (now.canGoNext != sent_.canGoNext) changed.insert(QStringLiteral("CanGoNext"), now.canGoNext);
  if (now.canGoPrevious != sent_.canGoPrevious) changed.insert(QStringLiteral("CanGoPrevious"), now.canGoPrevious);
  if (now.canPlay != sent_.canPlay) changed.insert(QStringLiteral("CanPlay"), now.canPlay);
  if (now.canPause != sent_.canPause) changed.insert(QStringLiteral("CanPause"), now.canPause);
  if (now.canSeek != sent_.canSeek) changed.insert(QStringLiteral("CanSeek"), now.canSeek);
  if (now.volume != sent_.volume) changed.insert(QStringLiteral("Volume"), now.volume);
  if (now.loopStatus != sent_.loopStatus) changed.insert(QStringLiteral("LoopStatus"), now.loopStatus);
  if (now.shuffle != sent_.shuffle) changed.insert(QStringLiteral("Shuffle"), now.shuffle);
  sent_ = now;
  if (changed.isEmpty()) return;
  QDBusMessage signal = QDBusMessage::createSignal(ObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                   QStringLiteral("PropertiesChanged"));
  signal << PlayerInterface << changed << QStringList();
  bus_->send(signal);
}

// Tracks is told as changed without its value: the track list's own signals
// carry the changes.
void MprisService::TellTracksChanged() {
  if (!bus_) return;
  QDBusMessage signal = QDBusMessage::createSignal(ObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                   QStringLiteral("PropertiesChanged"));
  signal << TrackListInterface << QVariantMap() << QStringList{QStringLiteral("Tracks")};
  bus_->send(signal);
}

}  // namespace app

#include "MprisService.moc"
