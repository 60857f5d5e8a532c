// The tag editor as a user drives it: the facts it shows, the genre list,
// and what "&Save" asks and writes, on MP3 files built by the tests.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>

#include "DarkButton.h"
#include "Genres.h"
#include "GuiFixtures.h"
#include "LedLight.h"
#include "MPEGAudio.h"
#include "MpegFixtures.h"
#include "OpenErrorPrompt.h"
#include "TagFields.h"
#include "TagForm.h"

using fixtures::Bytes;
using fixtures::ScriptedDialogs;
using tagedit::TTagForm;


namespace {

constexpr std::size_t TagSize = 128;
const QString WriteQuestion = QStringLiteral("Are you sure you want to write ID3-Tag to this file?");
const QString RemoveQuestion = QStringLiteral("Are you sure you want to remove ID3-Tag from this file?");

QByteArray ToQ(const Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// Constant-bit-rate audio (128 kbit/s, 417-byte frames) padded to `length`.
Bytes AudioBytes(std::size_t length) {
  return fixtures::padTo(fixtures::frames(fixtures::Mpeg1Layer3(), 417, 4), length);
}

fixtures::Id3v1 SampleTag() {
  fixtures::Id3v1 tag;
  tag.title = "Song";
  tag.artist = "B\xE4nd";  // Latin-1 a-umlaut
  tag.album = "Album";
  tag.year = "2001";
  tag.comment = "Note";
  tag.track = 7;
  tag.genre = 17;
  return tag;
}

// `length` bytes in all: audio, then the tag.
Bytes Tagged(const fixtures::Id3v1& tag, std::size_t length = 20000) {
  return fixtures::concat({AudioBytes(length - TagSize), tag.bytes()});
}

QByteArray TagField(const Bytes& file, std::size_t from, std::size_t size) {
  const std::size_t at = file.size() - TagSize + from;
  return QByteArray(reinterpret_cast<const char*>(file.data() + at), qsizetype(size));
}

// One dialog with scripted answers, the analysis's open-error box included.
struct Editor {
  ScriptedDialogs dialogs;
  TTagForm form{dialogs};
  std::vector<QString> errors;

  Editor() {
    tagedit::InstallOpenErrorPrompt(dialogs);
    form.errorSink = [this](const QString& message) { errors.push_back(message); };
  }
  ~Editor() {
    form.close();
    tagedit::RemoveOpenErrorPrompt();
  }
  void Open(const std::string& path) {
    form.TagFileName = path;
    form.show();
  }
  QString Info(const char* name) const { return form.findChild<QLabel*>(QString::fromLatin1(name))->text(); }
  void Save(std::initializer_list<bool> answers) {
    dialogs.confirmAnswers.assign(answers);
    form.ButtonSave()->click();
  }
  QStringList Questions() const {
    QStringList texts;
    for (const auto& q : dialogs.confirmations) texts << q.text;
    return texts;
  }
  std::vector<QWidget*> Fields() const {
    return {form.EditArtist(), form.EditTitle(), form.EditAlbum(), form.EditYear(),
            form.ComboBoxGenre(), form.EditComment(), form.EditTrack(), form.ButtonSave()};
  }
};

std::time_t LocalSeconds(int y, int mo, int d, int h, int mi, int s) {
  return std::time_t(QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toSecsSinceEpoch());
}

}  // namespace

class TagFormTest : public QObject {
  Q_OBJECT

 private:
  fixtures::TempDir dir_;

 private slots:
  void megabytesPattern_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("one decimal") << 3.34 << "3.3";
    QTest::newRow("whole number") << 3.0 << "3";
    QTest::newRow("no leading zero") << 0.5 << ".5";
    QTest::newRow("under a twentieth") << 0.04 << "";
    QTest::newRow("a twentieth rounds up") << 0.05 << ".1";
    QTest::newRow("rounding carries") << 12.96 << "13";
  }
  void megabytesPattern() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(tagedit::FormatOptionalDecimal(value)), text);
  }

  void layoutAndStartState() {
    ScriptedDialogs dialogs;
    TTagForm form(dialogs);
    QCOMPARE(form.windowTitle(), QStringLiteral("ID3-Tag Editor"));
    QCOMPARE(form.size(), QSize(401, 252));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(form.isModal());
    QCOMPARE(form.windowType(), Qt::Tool);

    const struct {
      const char* name;
      QRect geometry;
    } placed[] = {
        {"EditArtist", {67, 102, 329, 21}}, {"EditTitle", {67, 126, 329, 21}},   {"EditAlbum", {67, 150, 329, 21}},
        {"EditYear", {67, 174, 49, 21}},    {"ComboBoxGenre", {259, 174, 137, 21}}, {"EditComment", {67, 198, 329, 21}},
        {"EditTrack", {162, 174, 49, 21}},  {"CheckLight1", {8, 106, 7, 7}},     {"ButtonSave", {8, 224, 90, 25}},
        {"ButtonReload", {107, 224, 90, 25}}, {"ButtonClear", {206, 224, 90, 25}}, {"ButtonCancel", {305, 224, 90, 25}},
    };
    for (const auto& p : placed) {
      const auto* widget = form.findChild<QWidget*>(QString::fromLatin1(p.name));
      QVERIFY2(widget, p.name);
      QCOMPARE(widget->geometry(), p.geometry);
    }
    const char* infoNames[] = {"LabelLength", "LabelDuration", "LabelVersion", "LabelLayer", "LabelSampleRate",
                               "LabelBitRate", "LabelMode", "LabelVolume", "LabelCopyrighted", "LabelOrginal",
                               "LabelErrorProtection", "LabelPadding", "LabelModified", "LabelValied",
                               "LabelFirstValidHeader", "LabelFrameSize"};
    const int rowY[] = {3, 15, 26, 37, 49, 61, 72, 83};
    for (int i = 0; i < 16; ++i) {
      const auto* label = form.findChild<QLabel*>(QString::fromLatin1(infoNames[i]));
      QVERIFY2(label, infoNames[i]);
      QCOMPARE(label->text(), QStringLiteral("..."));
      QCOMPARE(label->pos(), QPoint(i < 8 ? 88 : 288, rowY[i % 8]));
    }
    QCOMPARE(form.ButtonSave()->text(), QStringLiteral("&Save"));
    QCOMPARE(form.ButtonCancel()->text(), QStringLiteral("&Cancel"));
    for (QLineEdit* edit : {form.EditArtist(), form.EditTitle(), form.EditAlbum(), form.EditYear(), form.EditComment(),
                            form.EditTrack()}) {
      QVERIFY(!edit->isEnabled());
      QCOMPARE(edit->maxLength(), 32767);  // no limit of its own
    }
    QVERIFY(!form.ComboBoxGenre()->isEnabled());
    QVERIFY(!form.ButtonSave()->isEnabled());
    QVERIFY(form.ButtonReload()->isEnabled() && form.ButtonClear()->isEnabled() && form.ButtonCancel()->isEnabled());
    QVERIFY(!form.CheckLight1()->IsOn());

    const QWidget* order[] = {form.EditArtist(), form.EditTitle(),   form.EditAlbum(), form.EditYear(),
                              form.ComboBoxGenre(), form.EditComment(), form.EditTrack()};
    const auto nextByTab = [](const QWidget* w) {
      do w = w->nextInFocusChain();
      while (!(w->focusPolicy() & Qt::TabFocus));
      return w;
    };
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) QCOMPARE(nextByTab(order[i]), order[i + 1]);
  }

  void shownFacts_data() {
    QTest::addColumn<QByteArray>("file");  // null: no file
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("labels");  // length, duration, bit rate, valid, modified
    QTest::addColumn<bool>("led");
    QTest::addColumn<QStringList>("edits");  // artist, title, album, year, comment, track, genre
    QTest::addColumn<bool>("enabled");

    const QString modified = QStringLiteral("04.03.21 05:06:08");
    QTest::newRow("tagged, three and a half million bytes")
        << ToQ(Tagged(SampleTag(), 3500000)) << "tagged.mp3"
        << QStringList{"3500000 (3.3 MB)", "00:03:38 (218 sec)", "128kbps", "Yes", modified} << true
        << QStringList{QStringLiteral("B\u00E4nd"), "Song", "Album", "2001", "Note", "7", "Rock"} << true;
    QTest::newRow("untagged, three MiB")
        << ToQ(AudioBytes(3 * 1024 * 1024)) << "plain.mp3"
        << QStringList{"3145728 (3 MB)", "00:03:16 (196 sec)", "128kbps", "Yes", modified} << false
        << QStringList{"", "", "", "    ", "", "0", "<Unknown>"} << true;
    QTest::newRow("variable bit rate, 245 seconds")
        << ToQ(fixtures::padTo(fixtures::xingFile(fixtures::Mpeg1Layer3(), 417, 36, 1, 9379, 3), 512 * 1024))
        << "vbr.mp3" << QStringList{"524288 (.5 MB)", "00:04:05 (245 sec)", "-1kbps", "Yes", modified} << false
        << QStringList{"", "", "", "    ", "", "0", "<Unknown>"} << true;
    QTest::newRow("missing") << QByteArray() << "gone.mp3"
                             << QStringList{"0 ( MB)", "00:00:00 (0 sec)", "0kbps", "No", "30.12.99 00:00:00"} << false
                             << QStringList{"", "", "", "    ", "", "0", "<Unknown>"}
                             << false;
  }
  void shownFacts() {
    QFETCH(QByteArray, file);
    QFETCH(QString, name);
    QFETCH(QStringList, labels);
    QFETCH(bool, led);
    QFETCH(QStringList, edits);
    QFETCH(bool, enabled);

    const std::string path = dir_.file(name.toStdString());
    std::filesystem::remove(path);
    if (!file.isNull()) {
      dir_.write(name.toStdString(), Bytes(file.begin(), file.end()));
      fixtures::setFileTime(path, LocalSeconds(2021, 3, 4, 5, 6, 8));
    }
    Editor editor;
    editor.Open(path);

    QCOMPARE(editor.Info("LabelLength"), labels[0]);
    QCOMPARE(editor.Info("LabelDuration"), labels[1]);
    QCOMPARE(editor.Info("LabelBitRate"), labels[2]);
    QCOMPARE(editor.Info("LabelValied"), labels[3]);
    QCOMPARE(editor.Info("LabelModified"), labels[4]);
    QCOMPARE(editor.form.CheckLight1()->IsOn(), led);
    const TTagForm& f = editor.form;
    const QStringList shown = {f.EditArtist()->text(), f.EditTitle()->text(), f.EditAlbum()->text(),
                               f.EditYear()->text(),   f.EditComment()->text(), f.EditTrack()->text(),
                               f.ComboBoxGenre()->currentText()};
    QCOMPARE(shown, edits);
    for (QWidget* field : editor.Fields()) QCOMPARE(field->isEnabled(), enabled);

    // Only a failed analysis asks about the file.
    if (file.isNull()) {
      QCOMPARE(editor.dialogs.retryQuestions.size(), 1u);
      QCOMPARE(editor.dialogs.retryQuestions[0].caption, QStringLiteral("Error"));
      QCOMPARE(editor.dialogs.retryQuestions[0].text, QStringLiteral("Error openning file: ") + QString::fromStdString(path));
    } else {
      QVERIFY(editor.dialogs.retryQuestions.empty());
    }
  }

  void headerFacts() {
    fixtures::Header header = fixtures::Mpeg1Layer3();
    header.mode = 3;
    header.copyright = true;
    header.protection = false;
    header.padding = 1;
    const std::string path = dir_.write("facts.mp3", fixtures::concat({fixtures::junk(100), fixtures::frames(header, 418, 4),
                                                                       fixtures::zeros(2000)}));
    Editor editor;
    editor.Open(path);
    const std::pair<const char*, const char*> expected[] = {
        {"LabelVersion", "1.0"},        {"LabelLayer", "III"},       {"LabelSampleRate", "44100Hz"},
        {"LabelMode", "Single-Channel"}, {"LabelCopyrighted", "Yes"}, {"LabelOrginal", "Yes"},
        {"LabelErrorProtection", "Yes"}, {"LabelPadding", "1"},       {"LabelFirstValidHeader", "100"},
        {"LabelFrameSize", "418"},
    };
    for (const auto& [label, text] : expected) QCOMPARE(editor.Info(label), QString::fromLatin1(text));
  }

  void genreListStaysWhole() {
    const std::string path = dir_.write("genres.mp3", Tagged(SampleTag()));
    Editor editor;
    for (int i = 0; i < 20; ++i) {
      editor.Open(path);
      editor.form.close();
      editor.form.TagFileName = path;  // the loader path, never shown
      editor.form.FormShow();
      editor.form.FormClose();
    }
    editor.Open(path);
    const QComboBox* combo = editor.form.ComboBoxGenre();
    QCOMPARE(combo->count(), 127);
    QCOMPARE(combo->itemText(0), TTagForm::UnknownGenre);
    QVERIFY(!combo->isEditable());
    QCOMPARE(combo->maxVisibleItems(), 15);
    QStringList names;
    for (int i = 1; i < combo->count(); ++i) names << combo->itemText(i);
    for (int i = 1; i < names.size(); ++i)
      QVERIFY2(names[i - 1].compare(names[i], Qt::CaseInsensitive) < 0, qPrintable(names[i]));
    for (const std::string_view genre : MpegUnit::GenreNames)
      QCOMPARE(names.count(QString::fromLatin1(genre.data(), qsizetype(genre.size()))), 1);
  }

  void loaderPath() {
    fixtures::Id3v1 tag = SampleTag();
    tag.title = "Loaded title";
    const std::string tagged = dir_.write("load-tagged.mp3", Tagged(tag));
    const std::string plain = dir_.write("load-plain.mp3", AudioBytes(20000));
    ScriptedDialogs dialogs;
    TTagForm form(dialogs);
    for (const auto& [path, on, title] : {std::tuple{tagged, true, "Loaded title"}, std::tuple{plain, false, "load-plain.mp3"}}) {
      form.TagFileName = path;
      form.FormShow();
      QCOMPARE(form.CheckLight1()->IsOn(), on);
      QCOMPARE(on ? form.EditTitle()->text() : form.EditTitle()->placeholderText(), QString::fromLatin1(title));
      QVERIFY(form.Audio());
      form.FormClose();
      QVERIFY(!form.Audio());
      QVERIFY(!form.isVisible());
    }
  }

  void cancelClosesWithoutWriting() {
    const Bytes bytes = Tagged(SampleTag());
    const std::string path = dir_.write("cancel.mp3", bytes);
    ScriptedDialogs dialogs;
    TTagForm form(dialogs);
    form.TagFileName = path;
    bool wasOpen = false;
    dialogs.onModal = [&](QDialog&) {
      wasOpen = form.isVisible() && form.Audio();
      form.EditTitle()->setText(QStringLiteral("Changed"));
      form.ButtonCancel()->click();
    };
    dialogs.RunModal(form);
    QVERIFY(wasOpen);
    QVERIFY(!form.isVisible());
    QVERIFY(!form.Audio());
    QVERIFY(dialogs.confirmations.empty());
    QCOMPARE(fixtures::readFile(path), bytes);
  }

  // Every refused question leaves the file, the dialog and its edits as
  // they were.
  void saveAsksWhatTheFieldsSay_data() {
    QTest::addColumn<QStringList>("typed");  // artist, album, year, comment, track (after Clear)
    QTest::addColumn<int>("genreIndex");
    QTest::addColumn<QString>("question");
    QTest::newRow("cleared fields remove") << QStringList{"", "", "", "", ""} << 0 << RemoveQuestion;
    QTest::newRow("a track alone still removes") << QStringList{"", "", "", "", "12"} << 0 << RemoveQuestion;
    QTest::newRow("control characters count as empty")
        << QStringList{"\t\x01 ", "", "  ", "\x1F", ""} << 0 << RemoveQuestion;
    QTest::newRow("a genre alone writes") << QStringList{"", "", "", "", ""} << 1 << WriteQuestion;
    QTest::newRow("one letter writes") << QStringList{"", "x", "", "", ""} << 0 << WriteQuestion;
    QTest::newRow("a non-breaking space is text") << QStringList{"", "", "", QStringLiteral("\u00A0"), ""} << 0
                                                   << WriteQuestion;
  }
  void saveAsksWhatTheFieldsSay() {
    QFETCH(QStringList, typed);
    QFETCH(int, genreIndex);
    QFETCH(QString, question);
    const Bytes bytes = Tagged(SampleTag());
    const std::string path = dir_.write("ask.mp3", bytes);
    Editor editor;
    editor.Open(path);
    TTagForm& f = editor.form;
    f.ButtonClear()->click();
    QLineEdit* edits[] = {f.EditArtist(), f.EditAlbum(), f.EditYear(), f.EditComment(), f.EditTrack()};
    for (int i = 0; i < 5; ++i) edits[i]->setText(typed[i]);
    f.ComboBoxGenre()->setCurrentIndex(genreIndex);

    editor.Save({false});
    QCOMPARE(editor.Questions(), QStringList{question});
    QCOMPARE(editor.dialogs.confirmations[0].caption, QStringLiteral("Confirm"));
    QCOMPARE(fixtures::readFile(path), bytes);
    QVERIFY(f.isVisible());
    QVERIFY(f.Audio());
    for (int i = 0; i < 5; ++i) QCOMPARE(edits[i]->text(), typed[i]);
    QCOMPARE(f.EditTitle()->text(), QString());
    QCOMPARE(f.ComboBoxGenre()->currentIndex(), genreIndex);
  }

  void removeWithYes() {
    const Bytes audio = AudioBytes(20000);
    const std::string path = dir_.write("remove.mp3", fixtures::concat({audio, SampleTag().bytes()}));
    Editor editor;
    editor.Open(path);
    editor.form.ButtonClear()->click();
    editor.form.EditTrack()->setText(QStringLiteral("3"));
    editor.Save({true});
    QCOMPARE(editor.Questions(), QStringList{RemoveQuestion});
    QCOMPARE(fixtures::readFile(path), audio);
    QVERIFY(!editor.form.isVisible());
    QVERIFY(!editor.form.Audio());
    QVERIFY(editor.dialogs.messages.empty());
  }

  void writeWithYes_data() {
    QTest::addColumn<bool>("tagged");
    QTest::newRow("untagged file gains a tag") << false;
    QTest::newRow("tag replaced in place") << true;
  }
  void writeWithYes() {
    QFETCH(bool, tagged);
    const Bytes audio = AudioBytes(20000);
    const std::string path = dir_.write("write.mp3", tagged ? fixtures::concat({audio, SampleTag().bytes()}) : audio);
    Editor editor;
    editor.Open(path);
    TTagForm& f = editor.form;
    f.EditArtist()->setText(QStringLiteral("  Artist  "));
    f.EditTitle()->setText(QStringLiteral("Title"));
    f.EditAlbum()->setText(QStringLiteral("Album"));
    f.EditYear()->setText(QStringLiteral("199912"));
    f.EditComment()->setText(QStringLiteral("Comment"));
    f.EditTrack()->setText(QStringLiteral("9"));
    f.ComboBoxGenre()->setCurrentIndex(f.ComboBoxGenre()->findText(QStringLiteral("Jazz")));
    editor.Save({true});

    fixtures::Id3v1 expected;
    expected.artist = "Artist";
    expected.title = "Title";
    expected.album = "Album";
    expected.year = "1999";
    expected.comment = "Comment";
    expected.track = 9;
    expected.genre = 8;
    QCOMPARE(ToQ(fixtures::readFile(path)), ToQ(fixtures::concat({audio, expected.bytes()})));
    QCOMPARE(editor.Questions(), QStringList{WriteQuestion});
    QVERIFY(!f.isVisible());
    QVERIFY(editor.dialogs.messages.empty());
  }

  // A file without a tag shows what the analysis puts in its place (the
  // artist "[notag]", the file name as title) only as the fields' hints:
  // a Save that changes just the year writes no stand-in into the tag.
  void untaggedFileGainsNoStandIns() {
    const Bytes audio = AudioBytes(20000);
    const std::string path = dir_.write("Untagged Song.mp3", audio);
    Editor editor;
    editor.Open(path);
    TTagForm& f = editor.form;
    QCOMPARE(f.EditArtist()->text(), QString());
    QCOMPARE(f.EditTitle()->text(), QString());
    QCOMPARE(f.EditArtist()->placeholderText(), QStringLiteral("[notag]"));
    QCOMPARE(f.EditTitle()->placeholderText(), QStringLiteral("Untagged Song.mp3"));
    f.EditYear()->setText(QStringLiteral("2001"));
    editor.Save({true});
    fixtures::Id3v1 expected;
    expected.year = "2001";
    QCOMPARE(ToQ(fixtures::readFile(path)), ToQ(fixtures::concat({audio, expected.bytes()})));

    // Tagged now: the fields show the tag, empty texts and all, and no hints.
    editor.Open(path);
    QCOMPARE(f.EditTitle()->text(), QString());
    QCOMPARE(f.EditTitle()->placeholderText(), QString());
    QCOMPARE(f.EditYear()->text(), QStringLiteral("2001"));
  }

  void genreCodes_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("stored");
    QTest::newRow("17") << 17 << "Rock" << 17;
    QTest::newRow("0") << 0 << "Blues" << 0;
    QTest::newRow("125") << 125 << "Dance Hall" << 125;
    QTest::newRow("126") << 126 << "<Unknown>" << 255;
    QTest::newRow("255") << 255 << "<Unknown>" << 255;
  }
  void genreCodes() {
    QFETCH(int, code);
    QFETCH(QString, shown);
    QFETCH(int, stored);
    fixtures::Id3v1 tag = SampleTag();
    tag.genre = code;
    const std::string path = dir_.write("genre.mp3", Tagged(tag));
    Editor editor;
    editor.Open(path);
    QCOMPARE(editor.form.ComboBoxGenre()->currentText(), shown);
    editor.Save({true});
    const Bytes written = fixtures::readFile(path);
    QCOMPARE(int(written.back()), stored);
    QCOMPARE(written.size(), std::size_t{20000});
  }

  void trackTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stored");
    QTest::newRow("leading spaces") << " 12" << 12;
    QTest::newRow("plus sign") << "+5" << 5;
    QTest::newRow("minus one is 255") << "-1" << 255;
    QTest::newRow("low eight bits of 300") << "300" << 44;
    QTest::newRow("dollar hexadecimal") << "$1F" << 31;
    QTest::newRow("0x hexadecimal") << "0x1f" << 31;
    QTest::newRow("letters keep the track") << "abc" << 7;
    QTest::newRow("empty keeps the track") << "" << 7;
    QTest::newRow("trailing space keeps the track") << "12 " << 7;
    QTest::newRow("too large keeps the track") << "4294967296" << 7;
  }
  void trackTexts() {
    QFETCH(QString, text);
    QFETCH(int, stored);
    const std::string path = dir_.write("track.mp3", Tagged(SampleTag()));
    Editor editor;
    editor.Open(path);
    editor.form.EditTrack()->setText(text);
    editor.Save({true});
    QCOMPARE(int(fixtures::readFile(path)[20000 - TagSize + 126]), stored);
  }

  void storedTitle_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("field");  // the 30 bytes of the title field
    const auto field = [](QByteArray bytes) { return bytes.leftJustified(30, '\0', true); };
    QTest::newRow("Latin-1 kept") << QStringLiteral("Caf\u00E9 \u00DCber") << field("Caf\xE9 \xDC" "ber");
    QTest::newRow("outside Latin-1 becomes ?") << QStringLiteral("\u00C6r\u00F8 \u2014 \u6771") << field("\xC6r\xF8 ? ?");
    QTest::newRow("one ? for a surrogate pair") << QStringLiteral("a\U0001F600b") << field("a?b");
    QTest::newRow("40 characters cut to 30") << QStringLiteral("0123456789abcdefghijABCDEFGHIJklmnopqrst")
                                             << field("0123456789abcdefghijABCDEFGHIJ");
    QTest::newRow("trimmed") << QStringLiteral(" \t padded \r\n") << field("padded");
  }
  void storedTitle() {
    QFETCH(QString, typed);
    QFETCH(QByteArray, field);
    const std::string path = dir_.write("title.mp3", Tagged(SampleTag()));
    Editor editor;
    editor.Open(path);
    editor.form.EditTitle()->setText(typed);
    editor.Save({true});
    QCOMPARE(TagField(fixtures::readFile(path), 3, 30), field);

    // What was stored is what the next showing shows.
    editor.Open(path);
    const qsizetype end = field.indexOf('\0');
    QCOMPARE(editor.form.EditTitle()->text(), QString::fromLatin1(end < 0 ? field : field.left(end)));
  }

  void readOnlyFile_data() {
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("written");
    QTest::newRow("Cancel restores the edits") << QList<bool>{false} << false << false;
    QTest::newRow("Yes, then the write refused") << QList<bool>{true, false} << true << false;
    QTest::newRow("Yes, then the write") << QList<bool>{true, true} << true << true;
  }
  void readOnlyFile() {
    QFETCH(QList<bool>, answers);
    QFETCH(bool, writable);
    QFETCH(bool, written);
    const Bytes bytes = Tagged(SampleTag());
    const std::string path = dir_.write("readonly.mp3", bytes);
    ::chmod(path.c_str(), 0444);
    Editor editor;
    editor.Open(path);
    QVERIFY(TTagForm::IsReadOnlyFile(path));
    editor.form.EditTitle()->setText(QStringLiteral("Typed"));
    editor.dialogs.confirmAnswers.assign(answers.begin(), answers.end());
    editor.form.ButtonSave()->click();

    QCOMPARE(editor.dialogs.confirmations.size(), std::size_t(answers.size()));
    QCOMPARE(editor.dialogs.confirmations[0].caption, QStringLiteral("Confirm"));
    QCOMPARE(editor.dialogs.confirmations[0].text, QStringLiteral("file is readonly: ") + QString::fromStdString(path) +
                                                       QStringLiteral("\rRemove readonly-fileattr to save settings?"));
    struct stat info {};
    QCOMPARE(::stat(path.c_str(), &info), 0);
    QCOMPARE((info.st_mode & 0777), writable ? 0644u : 0444u);
    QCOMPARE(TagField(fixtures::readFile(path), 3, 5), written ? QByteArray("Typed") : QByteArray("Song\0", 5));
    QCOMPARE(editor.form.isVisible(), !written);
    if (answers == QList<bool>{false}) QCOMPARE(editor.form.EditTitle()->text(), QStringLiteral("Song"));
    if (answers == QList<bool>{true, false}) QCOMPARE(editor.form.EditTitle()->text(), QStringLiteral("Typed"));
    ::chmod(path.c_str(), 0644);
  }

  void readOnlyAttributeThatCannotGo() {
    if (::geteuid() == 0) QSKIP("root may change the mode of any file, so the refusal cannot be made here");
    struct stat target {};
    if (::stat("/proc/version", &target) != 0 || (target.st_mode & S_IWUSR) || target.st_uid == ::geteuid())
      QSKIP("needs a read-only file of another user: /proc/version is not one here");
    const Bytes bytes = Tagged(SampleTag());
    const std::string path = dir_.write("foreign.mp3", bytes);
    Editor editor;
    editor.Open(path);
    editor.form.EditTitle()->setText(QStringLiteral("Typed"));
    // The name now leads to a file whose mode this user may not change.
    std::filesystem::remove(path);
    std::filesystem::create_symlink("/proc/version", path);
    editor.Save({true, true});
    QCOMPARE(editor.dialogs.confirmations.size(), 1u);
    QCOMPARE(editor.dialogs.messages.size(), 1u);
    QCOMPARE(editor.dialogs.messages[0].kind, app::MessageKind::Warning);
    QCOMPARE(editor.dialogs.messages[0].caption, QStringLiteral("Warning"));
    QCOMPARE(editor.dialogs.messages[0].text, QStringLiteral("Can't remove readonly-attr from file: ") + QString::fromStdString(path));
    QCOMPARE(editor.form.EditTitle()->text(), QStringLiteral("Song"));
    QVERIFY(editor.form.isVisible());
  }

  void fileDeletedWhileOpen() {
    const std::string path = dir_.write("deleted.mp3", Tagged(SampleTag()));
    Editor editor;
    editor.Open(path);
    std::filesystem::remove(path);
    editor.form.EditTitle()->setText(QStringLiteral("Typed"));
    editor.Save({true});
    QVERIFY(editor.dialogs.confirmations.empty());
    QCOMPARE(editor.dialogs.messages.size(), 1u);
    QCOMPARE(editor.dialogs.messages[0].kind, app::MessageKind::Error);
    QCOMPARE(editor.dialogs.messages[0].caption, QStringLiteral("Error"));
    QCOMPARE(editor.dialogs.messages[0].text, QStringLiteral("file not exists: ") + QString::fromStdString(path));
    QVERIFY(editor.form.isVisible());
    QCOMPARE(editor.form.EditTitle()->text(), QStringLiteral("Typed"));
    QVERIFY(!std::filesystem::exists(path));
  }

  // A write that fails once the file is open (here: past the process's file
  // size limit) is not a result: it reaches the error report, and the file,
  // the analysis and the dialog stay as they were.
  void inputOutputErrorReachesTheErrorReport() {
    const Bytes audio = AudioBytes(20000);
    const std::string path = dir_.write("limit.mp3", audio);
    Editor editor;
    editor.Open(path);
    editor.form.EditTitle()->setText(QStringLiteral("Typed"));

    rlimit old {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = audio.size();
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    editor.Save({true});
    bool thrown = false;
    editor.dialogs.confirmAnswers.assign({true});
    try {
      editor.form.ButtonSaveClick();
    } catch (const MpegUnit::InOutError&) {
      thrown = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldSignal);

    QVERIFY(thrown);
    QCOMPARE(editor.errors.size(), 1u);
    QVERIFY2(editor.errors[0].contains(QString::fromStdString(path)), qPrintable(editor.errors[0]));
    QVERIFY(editor.dialogs.messages.empty());
    QCOMPARE(fixtures::readFile(path), audio);
    QVERIFY(editor.form.isVisible());
    QCOMPARE(editor.form.EditTitle()->text(), QStringLiteral("Typed"));
    QVERIFY(!editor.form.Audio()->HasTag());
    QCOMPARE(editor.form.Audio()->Title, std::string("limit.mp3"));
    editor.form.ButtonReloadClick();
    QCOMPARE(editor.form.EditTitle()->text(), QString());
    QCOMPARE(editor.form.EditTitle()->placeholderText(), QStringLiteral("limit.mp3"));
  }
};

KORVALEN_GUI_TEST_MAIN(TagFormTest)
#include "tag_form_test.moc"
