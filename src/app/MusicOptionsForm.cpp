#include "MusicOptionsForm.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QUrl>

#include "Artwork.h"
#include "DarkButton.h"
#include "UserDialogs.h"
#include "WindowFont.h"

namespace app {

namespace {

constexpr int ClientWidth = 338;
constexpr int ClientHeight = 247;
const QString ShowWarnName = QStringLiteral("ShowWarn_Checked");
const QString SiteAddressName = QStringLiteral("SiteAddress");

}  // namespace

const QString TMusicOptionsForm::NoticeText = QStringLiteral(
    "\r\n"
    "Это тестовая версия программы\r\n"
    "поэтому в ней отсутствует ряд\r\n"
    "функций таких как:\r\n"
    "- CD player\r\n"
    "- Options menu\r\n"
    "- и т.д.\r\n"
    "\r\n"
    "А также имеется несколько багов \r\n"
    "которые мы еще не отловили.\r\n"
    "\r\n"
    "============================\r\n"
    "\r\n"
    "Korvalen // music player\r\n"
    "(c) 2026 команда Korvalen");

const QString TMusicOptionsForm::DefaultSiteAddress = QStringLiteral("https://korvalen.example.org/");

TMusicOptionsForm::TMusicOptionsForm(UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      dialogs_(dialogs) {
  setObjectName(QStringLiteral("MusicOptionsForm"));
  setWindowTitle(QStringLiteral("WARNING!"));
  setFixedSize(ClientWidth, ClientHeight);
  setModal(true);
  setFont(WindowFont(font()));

  label1_ = new QLabel(NoticeText, this);
  label1_->setObjectName(QStringLiteral("Label1"));
  label1_->setGeometry(0, 0, ClientWidth, ClientHeight);
  label1_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  QFont bold = font();
  bold.setBold(true);
  label1_->setFont(bold);
  label1_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));

  siteButton_ = new DarkButton(this);
  siteButton_->setObjectName(QStringLiteral("Color95Button1"));
  siteButton_->setGeometry(6, 215, 109, 24);
  siteButton_->setText(QStringLiteral("<< Наш сайт"));
  connect(siteButton_, &QPushButton::clicked, this, &TMusicOptionsForm::Color95Button1Click);

  showWarn_ = new QCheckBox(this);
  showWarn_->setObjectName(QStringLiteral("ShowWarn"));
  showWarn_->setGeometry(132, 219, 13, 13);
  showWarn_->setChecked(true);

  auto* label2 = new QLabel(QStringLiteral("показывать"), this);
  label2->setObjectName(QStringLiteral("Label2"));
  label2->move(149, 219);
  label2->setStyleSheet(QStringLiteral("color: rgb(255, 255, 128); background: transparent;"));

  nextButton_ = new DarkButton(this);
  nextButton_->setObjectName(QStringLiteral("Color95Button9"));
  nextButton_->setGeometry(222, 215, 109, 24);
  nextButton_->setText(QStringLiteral("Далее >>"));
  // Return and Enter press it unless the site button has the keyboard; the
  // dialog opens with the keyboard here.
  nextButton_->setDefault(true);
  connect(nextButton_, &QPushButton::clicked, this, &QDialog::close);
}

void TMusicOptionsForm::RestoreStorage() {
  showWarn_->setChecked(storage_.ReadBool(ShowWarnName, showWarn_->isChecked()));
  if (!placed_) placed_ = storage_.RestorePlacement(*this);
}

void TMusicOptionsForm::SaveStorage() {
  storage_.WriteBool(ShowWarnName, showWarn_->isChecked());
  storage_.SavePlacement(*this);
  // The address is written out so that the user can find and change it.
  if (storage_.ReadString(SiteAddressName).isEmpty()) storage_.WriteString(SiteAddressName, SiteAddress());
  storage_.Flush();
}

bool TMusicOptionsForm::ShowWarn() const { return showWarn_->isChecked(); }

bool TMusicOptionsForm::ShowsAtStart() { return FormStorage(QStringLiteral("Warn")).ReadBool(ShowWarnName, true); }

QString TMusicOptionsForm::SiteAddress() const { return storage_.ReadString(SiteAddressName, DefaultSiteAddress); }

void TMusicOptionsForm::Color95Button1Click() { dialogs_.OpenUrl(QUrl(SiteAddress())); }

// The stored place is put before the window shows: once it is on the
// screen, its frame is known and a window system may add it to the stored
// place again (the notice came 20 pixels lower at every start).
void TMusicOptionsForm::setVisible(bool visible) {
  if (visible && !isVisible()) {
    RestoreStorage();
    if (!placed_) {
      // First showing: centred on the screen.
      if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
      placed_ = true;
    }
  }
  QDialog::setVisible(visible);
}

void TMusicOptionsForm::done(int result) {
  // Every way of closing (the button, the close box, Escape) ends here.
  SaveStorage();
  QDialog::done(result);
}

void TMusicOptionsForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawTiledPixmap(rect(), BackgroundTile());
}

}  // namespace app
