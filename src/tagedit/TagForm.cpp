#include "TagForm.h"

#include <sys/stat.h>

#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>

#include <exception>
#include <optional>

#include "Artwork.h"
#include "DarkButton.h"
#include "DateTime.h"
#include "FileFacts.h"
#include "FrameHeader.h"
#include "Genres.h"
#include "LedLight.h"
#include "MPEGAudio.h"
#include "Regional.h"
#include "TagFields.h"
#include "Text.h"
#include "UserDialogs.h"
#include "WindowFont.h"

namespace tagedit {

namespace {

constexpr int ClientWidth = 401;
constexpr int ClientHeight = 252;
constexpr int LabelHeight = 13;
constexpr int EditHeight = 21;
// Information labels: captions end 4 pixels before their values.
constexpr int LeftValueX = 88;
constexpr int RightValueX = 288;
constexpr int LeftCaptionX = 4;
constexpr int RightCaptionX = 188;
constexpr int CaptionGap = 4;

const QString ErrorCaption = QStringLiteral("Error");
const QString WarningCaption = QStringLiteral("Warning");
const QString ConfirmCaption = QStringLiteral("Confirm");
const QString Yes = QStringLiteral("Yes");
const QString No = QStringLiteral("No");
const QString WhiteText = QStringLiteral("color: white; background: transparent;");

QString FromTag(std::string_view latin1) { return QString::fromLatin1(latin1.data(), qsizetype(latin1.size())); }

// One byte per character: what Latin-1 cannot hold becomes "?".
std::string ToTag(const QString& text) { return MpegUnit::Utf8ToLatin1(text.toStdString()); }

// Leading and trailing spaces and control characters removed.
QString Trimmed(const QString& text) {
  qsizetype first = 0, last = text.size();
  while (first < last && text[first].unicode() <= u' ') ++first;
  while (last > first && text[last - 1].unicode() <= u' ') --last;
  return text.mid(first, last - first);
}

QString FromStd(const std::string& text) { return QString::fromStdString(text); }
QString PathText(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// Adds the owner's write permission: this platform's "read-only" attribute
// is its absence.
bool AllowOwnerWrite(const std::string& name) {
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) return false;
  return ::chmod(name.c_str(), (info.st_mode & 07777) | S_IWUSR) == 0;
}

// The tag part of an analysis, put back when a write fails half way, so that
// the object goes on describing the file (which the failed write restored).
struct TagSnapshot {
  std::string title, artist, album, year, comment;
  std::uint8_t genre = 0, track = 0;

  static TagSnapshot Of(const MpegUnit::TMPEGAudio& audio) {
    return {audio.Title, audio.Artist, audio.Album, audio.Year, audio.Comment, audio.GenreNr, audio.Track};
  }
  void RestoreInto(MpegUnit::TMPEGAudio& audio) const {
    audio.Title = title;
    audio.Artist = artist;
    audio.Album = album;
    audio.Year = year;
    audio.Comment = comment;
    audio.GenreNr = genre;
    audio.Track = track;
  }
};

struct InfoRow {
  const char* caption;
  const char* objectName;
  int y;
  bool right;
};

// In the order of TTagForm::Info.
constexpr InfoRow InfoRows[] = {
    {"Length:", "LabelLength", 3, false},
    {"Duration:", "LabelDuration", 15, false},
    {"Version:", "LabelVersion", 26, false},
    {"Layer:", "LabelLayer", 37, false},
    {"Sample rate:", "LabelSampleRate", 49, false},
    {"Bit rate:", "LabelBitRate", 61, false},
    {"Mode:", "LabelMode", 72, false},
    {"Volume:", "LabelVolume", 83, false},
    {"Copyrighted:", "LabelCopyrighted", 3, true},
    {"Orginal:", "LabelOrginal", 15, true},
    {"Error-Protection:", "LabelErrorProtection", 26, true},
    {"Padding:", "LabelPadding", 37, true},
    {"Modified:", "LabelModified", 49, true},
    {"Valied:", "LabelValied", 61, true},
    {"First valid Header:", "LabelFirstValidHeader", 72, true},
    {"Frame size:", "LabelFrameSize", 83, true},
};

}  // namespace

const QString TTagForm::UnknownGenre = QStringLiteral("<Unknown>");

TTagForm::TTagForm(app::UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      dialogs_(dialogs) {
  setObjectName(QStringLiteral("TagForm"));
  setWindowTitle(QStringLiteral("ID3-Tag Editor"));
  setFixedSize(ClientWidth, ClientHeight);
  setModal(true);
  setFont(app::WindowFont(font()));

  BuildInfoLabels();
  BuildEditArea();
  BuildButtons();

  errorSink = [this](const QString& message) {
    dialogs_.ShowMessage(this, app::MessageKind::Error, ErrorCaption, message);
  };
}

TTagForm::~TTagForm() = default;

void TTagForm::BuildInfoLabels() {
  for (std::size_t i = 0; i < info_.size(); ++i) {
    const InfoRow& row = InfoRows[i];
    const int captionX = row.right ? RightCaptionX : LeftCaptionX;
    const int valueX = row.right ? RightValueX : LeftValueX;
    auto* caption = new QLabel(QString::fromLatin1(row.caption), this);
    caption->setGeometry(captionX, row.y, valueX - CaptionGap - captionX, LabelHeight);
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    caption->setStyleSheet(WhiteText);

    auto* value = new QLabel(QStringLiteral("..."), this);
    value->setObjectName(QString::fromLatin1(row.objectName));
    value->setGeometry(valueX, row.y, (row.right ? ClientWidth : RightCaptionX) - valueX, LabelHeight);
    value->setStyleSheet(WhiteText);
    info_[i] = value;
  }
}

void TTagForm::BuildEditArea() {
  auto caption = [this](const char* text, int rightEdge, int editY) {
    auto* label = new QLabel(QString::fromLatin1(text), this);
    label->setGeometry(rightEdge - 56, editY + (EditHeight - LabelHeight) / 2, 56, LabelHeight);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setStyleSheet(WhiteText);
  };
  auto edit = [this, &caption](const char* name, const char* text, int x, int y, int width) {
    auto* line = new QLineEdit(this);
    line->setObjectName(QString::fromLatin1(name));
    line->setGeometry(x, y, width, EditHeight);
    line->setEnabled(false);
    caption(text, x - 4, y);
    return line;
  };

  checkLight1_ = new app::LedLight(this);
  checkLight1_->setObjectName(QStringLiteral("CheckLight1"));
  checkLight1_->setGeometry(8, 106, 7, 7);

  editArtist_ = edit("EditArtist", "Artist:", 67, 102, 329);
  editTitle_ = edit("EditTitle", "Title:", 67, 126, 329);
  editAlbum_ = edit("EditAlbum", "Album:", 67, 150, 329);
  editYear_ = edit("EditYear", "Year:", 67, 174, 49);

  comboBoxGenre_ = new QComboBox(this);
  comboBoxGenre_->setObjectName(QStringLiteral("ComboBoxGenre"));
  comboBoxGenre_->setGeometry(259, 174, 137, EditHeight);
  comboBoxGenre_->setEditable(false);
  comboBoxGenre_->setMaxVisibleItems(15);
  // A style that drops the list down over the current entry shows as many
  // rows as fit on the screen; a plain list keeps to the 15.
  comboBoxGenre_->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
  comboBoxGenre_->setEnabled(false);
  caption("Genre:", 255, 174);

  editComment_ = edit("EditComment", "Comment:", 67, 198, 329);
  editTrack_ = edit("EditTrack", "Track:", 162, 174, 49);

  setTabOrder(editArtist_, editTitle_);
  setTabOrder(editTitle_, editAlbum_);
  setTabOrder(editAlbum_, editYear_);
  setTabOrder(editYear_, comboBoxGenre_);
  setTabOrder(comboBoxGenre_, editComment_);
  setTabOrder(editComment_, editTrack_);
}

void TTagForm::BuildButtons() {
  auto button = [this](const char* name, const char* text, int x) {
    auto* b = new app::DarkButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QString::fromLatin1(text));
    b->setGeometry(x, 224, 90, 25);
    b->setAutoDefault(false);
    return b;
  };
  buttonSave_ = button("ButtonSave", "&Save", 8);
  buttonSave_->setEnabled(false);
  buttonReload_ = button("ButtonReload", "Reload", 107);
  buttonClear_ = button("ButtonClear", "Clear", 206);
  buttonCancel_ = button("ButtonCancel", "&Cancel", 305);

  connect(buttonSave_, &QPushButton::clicked, this, &TTagForm::SaveFromButton);
  connect(buttonReload_, &QPushButton::clicked, this, &TTagForm::ButtonReloadClick);
  connect(buttonClear_, &QPushButton::clicked, this, &TTagForm::ButtonClearClick);
  connect(buttonCancel_, &QPushButton::clicked, this, &TTagForm::ButtonCancelClick);
}

void TTagForm::FormShow() {
  audio_ = std::make_unique<MpegUnit::TMPEGAudio>();
  audio_->SetFileName(TagFileName);
  // Without stand-ins GetArtist and GetTitle give the fields as analysed.
  audio_->DefaultArtist.clear();
  audio_->DefaultTitle.clear();
  FillGenreList();
  ButtonReloadClick();
}

void TTagForm::FormClose() { audio_.reset(); }

void TTagForm::FillGenreList() {
  comboBoxGenre_->clear();
  comboBoxGenre_->addItem(UnknownGenre, int{NoGenre});
  for (const std::uint8_t code : GenresByName()) comboBoxGenre_->addItem(FromTag(MpegUnit::GenreNames[code]), int{code});
}

void TTagForm::SetInfo(Info which, const QString& text) { info_[static_cast<std::size_t>(which)]->setText(text); }

void TTagForm::ButtonReloadClick() {
  if (!audio_) return;
  try {
    FillFromAudio();
  } catch (const std::exception&) {
    // What was filled stays; the rest keeps its old text.
  }
}

void TTagForm::FillFromAudio() {
  const MpegUnit::TMPEGAudio& a = *audio_;
  const MpegUnit::RegionalFormats& formats = MpegUnit::Regional();
  const auto yesNo = [](bool value) { return value ? Yes : No; };

  SetInfo(Info::Length, QString::number(a.Length) + QStringLiteral(" (") +
                            FromStd(FormatOptionalDecimal(a.Length / 1024.0 / 1024.0)) + QStringLiteral(" MB)"));
  SetInfo(Info::Duration, FromStd(MpegUnit::FormatDateTime("hh:nn:ss", a.DurationTime(), formats)) +
                              QStringLiteral(" (") + QString::number(a.Duration) + QStringLiteral(" sec)"));
  const auto& versions = MpegUnit::VersionTexts;
  SetInfo(Info::Version, FromTag(versions[a.Version < versions.size() ? a.Version : 0]));
  SetInfo(Info::Layer, FromStd(a.LayerText()));
  SetInfo(Info::SampleRate, QString::number(a.SampleRate) + QStringLiteral("Hz"));
  SetInfo(Info::BitRate, QString::number(a.BitRate) + QStringLiteral("kbps"));
  SetInfo(Info::Mode, FromStd(a.ModeText()));
  SetInfo(Info::Volume, PathText(a.VolumeLabel));
  SetInfo(Info::Copyrighted, yesNo(a.Copyright));
  SetInfo(Info::Orginal, yesNo(a.Original));
  SetInfo(Info::ErrorProtection, yesNo(a.ErrorProt));
  SetInfo(Info::Padding, QString::number(a.Padding));
  SetInfo(Info::Modified, FromStd(MpegUnit::FormatDateTime("dd.mm.yy hh:nn:ss", a.FileDateTime(), formats)));
  SetInfo(Info::Valied, yesNo(a.IsValid()));
  SetInfo(Info::FirstValidHeader, QString::number(a.FirstValidHeader));
  SetInfo(Info::FrameSize, QString::number(a.FrameSize));

  checkLight1_->SetOn(a.HasTag());
  // Without a tag the analysis puts stand-ins in the artist's and title's
  // place ("[notag]", the file name): they are shown as the fields' hints,
  // never as their texts, so that a Save does not write them into the tag.
  const bool tagged = a.HasTag();
  editArtist_->setText(tagged ? FromTag(a.GetArtist()) : QString());
  editArtist_->setPlaceholderText(tagged ? QString() : FromTag(a.GetArtist()));
  editTitle_->setText(tagged ? FromTag(a.GetTitle()) : QString());
  editTitle_->setPlaceholderText(tagged ? QString() : FromTag(a.GetTitle()));
  editAlbum_->setText(IsNoTagStandIn(a.Album) ? QString() : FromTag(a.Album));
  editYear_->setText(FromTag(a.Year));
  editComment_->setText(IsNoTagStandIn(a.Comment) ? QString() : FromTag(a.Comment));
  editTrack_->setText(QString::number(a.Track));
  comboBoxGenre_->setCurrentIndex(a.GenreNr < MpegUnit::GenreNames.size() ? comboBoxGenre_->findData(int{a.GenreNr}) : 0);

  const bool valid = a.IsValid();
  for (QWidget* field : {static_cast<QWidget*>(editArtist_), static_cast<QWidget*>(editTitle_),
                         static_cast<QWidget*>(editAlbum_), static_cast<QWidget*>(editYear_),
                         static_cast<QWidget*>(comboBoxGenre_), static_cast<QWidget*>(editComment_),
                         static_cast<QWidget*>(editTrack_), static_cast<QWidget*>(buttonSave_)})
    field->setEnabled(valid);
}

void TTagForm::ButtonClearClick() {
  for (QLineEdit* edit : {editArtist_, editTitle_, editAlbum_, editYear_, editTrack_, editComment_}) edit->clear();
  comboBoxGenre_->setCurrentIndex(0);
}

// Empty texts and no genre ask for the tag to go; the track takes no part.
bool TTagForm::RemovalAsked() const {
  for (const QLineEdit* edit : {editArtist_, editTitle_, editAlbum_, editYear_, editComment_})
    if (!Trimmed(edit->text()).isEmpty()) return false;
  return comboBoxGenre_->currentIndex() <= 0;
}

void TTagForm::StoreEdits() {
  MpegUnit::TMPEGAudio& a = *audio_;
  a.SetArtist(ToTag(Trimmed(editArtist_->text())));
  a.SetTitle(ToTag(Trimmed(editTitle_->text())));
  a.SetAlbum(ToTag(Trimmed(editAlbum_->text())));
  a.SetYear(ToTag(Trimmed(editYear_->text())));
  const std::optional<std::int32_t> track = ParseInteger(ToTag(editTrack_->text()));
  a.SetTrack(track ? static_cast<std::uint8_t>(*track & 0xFF) : a.Track);
  const int genre = comboBoxGenre_->currentIndex() > 0 ? comboBoxGenre_->currentData().toInt() : NoGenre;
  a.SetGenre(static_cast<std::uint8_t>(genre));
  a.SetComment(ToTag(Trimmed(editComment_->text())));
}

void TTagForm::ButtonSaveClick() {
  if (!audio_) return;
  const std::string fileName = audio_->FileName;
  const QString path = PathText(fileName);

  if (!MpegUnit::FileExists(fileName)) {
    dialogs_.ShowMessage(this, app::MessageKind::Error, ErrorCaption, QStringLiteral("file not exists: ") + path);
    return;
  }
  if (IsReadOnlyFile(fileName)) {
    if (!dialogs_.Confirm(this, ConfirmCaption,
                          QStringLiteral("file is readonly: ") + path +
                              QStringLiteral("\rRemove readonly-fileattr to save settings?"))) {
      ButtonReloadClick();
      return;
    }
    // The permission stays added whatever follows.
    if (!AllowOwnerWrite(fileName)) {
      dialogs_.ShowMessage(this, app::MessageKind::Warning, WarningCaption,
                           QStringLiteral("Can't remove readonly-attr from file: ") + path);
      ButtonReloadClick();
      return;
    }
  }

  if (RemovalAsked()) {
    if (!dialogs_.Confirm(this, ConfirmCaption, QStringLiteral("Are you sure you want to remove ID3-Tag from this file?")))
      return;
    if (audio_->RemoveTag() != 0) {
      dialogs_.ShowMessage(this, app::MessageKind::Warning, WarningCaption,
                           QStringLiteral("Error removing ID3-Tag from file: ") + path);
      ButtonReloadClick();
    } else {
      close();
    }
    return;
  }

  if (!dialogs_.Confirm(this, ConfirmCaption, QStringLiteral("Are you sure you want to write ID3-Tag to this file?")))
    return;
  const TagSnapshot before = TagSnapshot::Of(*audio_);
  std::int32_t result = 0;
  try {
    StoreEdits();
    result = audio_->WriteTag();
  } catch (...) {
    // The write put the file back as it was; so goes the object.
    before.RestoreInto(*audio_);
    throw;
  }
  if (result != 0) {
    dialogs_.ShowMessage(this, app::MessageKind::Warning, WarningCaption,
                         QStringLiteral("Error writing ID3-Tag to file: ") + path);
    ButtonReloadClick();
  } else {
    close();
  }
}

void TTagForm::SaveFromButton() {
  // An exception must not unwind into the event loop: it ends the command
  // here and goes to the error report.
  try {
    ButtonSaveClick();
  } catch (const std::exception& error) {
    if (errorSink) errorSink(QString::fromLocal8Bit(error.what()));
  }
}

void TTagForm::ButtonCancelClick() { close(); }

bool TTagForm::IsReadOnlyFile(const std::string& name) {
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) == 0;
}

void TTagForm::showEvent(QShowEvent* event) {
  // A window system's show (restoring from minimised) is not a new showing.
  if (!event->spontaneous()) {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
      move(screen->geometry().center() - rect().center());
    FormShow();
  }
  QDialog::showEvent(event);
}

void TTagForm::closeEvent(QCloseEvent* event) {
  FormClose();
  QDialog::closeEvent(event);
}

void TTagForm::done(int result) {
  // Escape and the window's own close end here as well as close().
  FormClose();
  QDialog::done(result);
}

void TTagForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawTiledPixmap(rect(), app::BackgroundTile());
}

}  // namespace tagedit
