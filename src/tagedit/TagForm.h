// The tag editor: a modal tool window that shows the MPEG audio facts of one
// MP3 file and edits, writes or removes its ID3v1 tag.
//
// Each showing works on one TMPEGAudio: FormShow (the show event) creates it
// and analyses TagFileName, FormClose (every way of closing) frees it. The
// two can also run without the window being shown, as a loader:
//   form.TagFileName = path; form.FormShow();
//   form.CheckLight1()->IsOn()   -- the file has an ID3v1 tag
//   form.EditTitle()->text()     -- the tag's title (or the stand-in)
//   form.FormClose();
//
// Tag texts are Latin-1: they are shown as such, and a typed character
// outside Latin-1 is stored as "?".
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;

namespace app {
class DarkButton;
class LedLight;
class UserDialogs;
}  // namespace app

namespace MpegUnit {
class TMPEGAudio;
}

namespace tagedit {

class TTagForm : public QDialog {
  Q_OBJECT
 public:
  // The entry of the genre list that stands for no genre.
  static const QString UnknownGenre;

  explicit TTagForm(app::UserDialogs& dialogs, QWidget* parent = nullptr);
  ~TTagForm() override;

  // The file to work on, as the file system's bytes; set before showing.
  std::string TagFileName;

  // Receives the message of an input/output error raised while "&Save"
  // writes or removes the tag: the error ends the command, the dialog stays
  // open. By default an "Error" box through the dialogs; the main window
  // points it at its own error report.
  std::function<void(const QString& message)> errorSink;

  // Analyses TagFileName into a new TMPEGAudio and fills the dialog.
  void FormShow();
  // Frees the TMPEGAudio. Safe to call again.
  void FormClose();

  // The four buttons' commands. ButtonSaveClick lets an InOutError of the
  // write or the removal through (the button's own slot hands it to
  // errorSink).
  void ButtonReloadClick();
  void ButtonClearClick();
  void ButtonSaveClick();
  void ButtonCancelClick();

  // True when `name` exists (of any kind) and its owner may not write it.
  static bool IsReadOnlyFile(const std::string& name);

  // The analysis of the current showing; null between a close and a show.
  const MpegUnit::TMPEGAudio* Audio() const { return audio_.get(); }

  app::LedLight* CheckLight1() const { return checkLight1_; }
  QLineEdit* EditArtist() const { return editArtist_; }
  QLineEdit* EditTitle() const { return editTitle_; }
  QLineEdit* EditAlbum() const { return editAlbum_; }
  QLineEdit* EditYear() const { return editYear_; }
  QLineEdit* EditComment() const { return editComment_; }
  QLineEdit* EditTrack() const { return editTrack_; }
  QComboBox* ComboBoxGenre() const { return comboBoxGenre_; }
  app::DarkButton* ButtonSave() const { return buttonSave_; }
  app::DarkButton* ButtonReload() const { return buttonReload_; }
  app::DarkButton* ButtonClear() const { return buttonClear_; }
  app::DarkButton* ButtonCancel() const { return buttonCancel_; }

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  enum class Info {
    Length, Duration, Version, Layer, SampleRate, BitRate, Mode, Volume,
    Copyrighted, Orginal, ErrorProtection, Padding, Modified, Valied, FirstValidHeader, FrameSize,
    Count
  };

  void BuildInfoLabels();
  void BuildEditArea();
  void BuildButtons();
  void FillGenreList();
  void FillFromAudio();
  void SetInfo(Info which, const QString& text);
  void StoreEdits();
  bool RemovalAsked() const;
  void SaveFromButton();

  app::UserDialogs& dialogs_;
  std::unique_ptr<MpegUnit::TMPEGAudio> audio_;

  std::array<QLabel*, static_cast<std::size_t>(Info::Count)> info_{};
  app::LedLight* checkLight1_ = nullptr;
  QLineEdit* editArtist_ = nullptr;
  QLineEdit* editTitle_ = nullptr;
  QLineEdit* editAlbum_ = nullptr;
  QLineEdit* editYear_ = nullptr;
  QLineEdit* editComment_ = nullptr;
  QLineEdit* editTrack_ = nullptr;
  QComboBox* comboBoxGenre_ = nullptr;
  app::DarkButton* buttonSave_ = nullptr;
  app::DarkButton* buttonReload_ = nullptr;
  app::DarkButton* buttonClear_ = nullptr;
  app::DarkButton* buttonCancel_ = nullptr;
};

}  // namespace tagedit
