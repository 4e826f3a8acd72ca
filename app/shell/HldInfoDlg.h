// The information box: the environment's about box (its title, version and
// the link to the maker's home page) and, in a finished application, the
// project's own texts without the link.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QUrl;
struct THldInfoBoxTexts;

class THldInfoDlg : public QDialog {
public:
  explicit THldInfoDlg(QWidget* Parent = nullptr);

  // Caption, title, the project's three texts (a label without text is
  // hidden), the info text (the link's introduction when empty) and the
  // link.
  void SetTexts(const THldInfoBoxTexts& Texts);
  // Opens the link's address through the desktop; a failure shows nothing.
  void OpenLink();

  // Opens an address; the desktop's browser unless a test put its own.
  static std::function<bool(const QUrl& Address)>& UrlOpener();

  QLabel* Picture;
  QLabel* TitleLabel;
  QLabel* EditionLabel;
  QLabel* CopyrightLabel;
  QLabel* DescriptionLabel;
  QLabel* InfoLabel;
  QLabel* CorvaneHomepageLink;
  QPushButton* CloseBtn;

protected:
  void mousePressEvent(QMouseEvent* Event) override;
};
