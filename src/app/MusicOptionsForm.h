// The start-up notice: a small dialog telling the user, in Russian, that this
// is a test version. Its check box decides whether it shows at start; the
// box and the dialog's placement are stored in the "Warn" settings group
// whenever the dialog closes. "Далее >>" is the default button: Return goes
// on, Escape closes it as well.
#pragma once

#include <QDialog>
#include <QString>

#include "FormStorage.h"

class QCheckBox;
class QLabel;

namespace app {

class DarkButton;
class UserDialogs;

class TMusicOptionsForm : public QDialog {
  Q_OBJECT
 public:
  static const QString NoticeText;
  // The web address the site button opens when the settings name none.
  static const QString DefaultSiteAddress;

  TMusicOptionsForm(UserDialogs& dialogs, QWidget* parent = nullptr);

  // Reads the stored check box (and the placement, when one was stored).
  void RestoreStorage();
  void SaveStorage();

  bool ShowWarn() const;
  // Whether the notice is to show at start, as its check box was left.
  static bool ShowsAtStart();
  // The "SiteAddress" setting of the "Warn" group.
  QString SiteAddress() const;

  QCheckBox* ShowWarnBox() const { return showWarn_; }
  DarkButton* SiteButton() const { return siteButton_; }
  DarkButton* NextButton() const { return nextButton_; }

  void done(int result) override;
  void setVisible(bool visible) override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Color95Button1Click();

  UserDialogs& dialogs_;
  FormStorage storage_{QStringLiteral("Warn")};
  QLabel* label1_ = nullptr;
  QCheckBox* showWarn_ = nullptr;
  DarkButton* siteButton_ = nullptr;
  DarkButton* nextButton_ = nullptr;
  bool placed_ = false;
};

}  // namespace app
