// The information box; see HldInfoDlg.h.
#include "app/shell/HldInfoDlg.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/shell/HldFrame.h"
#include "app/shell/HldShellRegistry.h"
#include "platform/ui/UiStrings.h"

namespace {

// The box's picture: a database drum under a stylised bird's wing.
QPixmap StudioPicture() {
  QPixmap picture(64, 64);
  // A new pixmap has undefined content, so it is cleared before the first stroke.
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor body(40, 90, 160), top(90, 150, 220);
  painter.setPen(QPen(QColor(20, 50, 100), 1.5));
  painter.setBrush(body);
  // The drum is built from back to front: body, bottom curve, lid and then the wing. Later shapes
  // hide the lines of earlier ones, so the order matters.
  painter.drawRect(QRectF(10, 24, 44, 28));
  painter.drawEllipse(QRectF(10, 44, 44, 14));
  painter.setPen(Qt::NoPen);
  // Without a pen this rectangle paints over the upper arc of the bottom ellipse. It is inset by
  // half the pen width, 1.5 / 2 = 0.75, on both sides, so the drum's side lines stay visible.
  painter.drawRect(QRectF(10.75, 40, 42.5, 12));
  painter.setPen(QPen(QColor(20, 50, 100), 1.5));
  painter.setBrush(top);
  // The lid's centre lies at 17 + 14 / 2 = 24, the top of the body, so it covers the body's upper
  // line.
  painter.drawEllipse(QRectF(10, 17, 44, 14));
  QPainterPath wing;
  wing.moveTo(18, 22);
  wing.cubicTo(28, 2, 46, 2, 58, 6);
  wing.cubicTo(46, 10, 38, 16, 34, 24);
  wing.closeSubpath();
  painter.setBrush(QColor(200, 110, 40));
  painter.setPen(QPen(QColor(120, 60, 20), 1.2));
  painter.drawPath(wing);
  return picture;
}

QLabel* TextLabel(QWidget* Parent) {
  auto* label = new QLabel(Parent);
  label->setWordWrap(true);
  return label;
}

}  // namespace

// The grid has the picture in column 0 beside rows 0 to 5 and the texts in column 1. Row 6 takes
// up spare height, and the button row 7 spans both columns. The widgets are children of the dialog
// and go with it.
THldInfoDlg::THldInfoDlg(QWidget* Parent) : QDialog(Parent) {
  setObjectName("HldInfoDlg");
  auto* layout = new QGridLayout(this);
  Picture = new QLabel(this);
  Picture->setPixmap(StudioPicture());
  Picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  layout->addWidget(Picture, 0, 0, 6, 1);
  TitleLabel = new QLabel(this);
  QFont titleFont = TitleLabel->font();
  titleFont.setBold(true);
  // The size is relative to the inherited font: 10 points become 14.
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
  TitleLabel->setFont(titleFont);
  layout->addWidget(TitleLabel, 0, 1);
  EditionLabel = TextLabel(this);
  CopyrightLabel = TextLabel(this);
  DescriptionLabel = TextLabel(this);
  layout->addWidget(EditionLabel, 1, 1);
  layout->addWidget(CopyrightLabel, 2, 1);
  layout->addWidget(DescriptionLabel, 3, 1);
  InfoLabel = TextLabel(this);
  InfoLabel->setText("Weitere Informationen und Downloads finden Sie unter:");
  layout->addWidget(InfoLabel, 4, 1);
  // The label's text is also the address that OpenLink opens, so changing one changes the other.
  CorvaneHomepageLink = new QLabel(QString::fromLatin1(CorvaneHomepageUrl), this);
  CorvaneHomepageLink->setCursor(Qt::PointingHandCursor);
  CorvaneHomepageLink->setToolTip("Start Browser and visit Corvane");
  QFont linkFont = CorvaneHomepageLink->font();
  linkFont.setUnderline(true);
  CorvaneHomepageLink->setFont(linkFont);
  QPalette linkPalette = CorvaneHomepageLink->palette();
  linkPalette.setColor(QPalette::WindowText, Qt::blue);
  CorvaneHomepageLink->setPalette(linkPalette);
  layout->addWidget(CorvaneHomepageLink, 5, 1);
  layout->setRowStretch(6, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  CloseBtn = new QPushButton(QString::fromUtf8("&Schlie\xC3\x9F" "en"), this);
  CloseBtn->setDefault(true);
  buttons->addWidget(CloseBtn);
  layout->addLayout(buttons, 7, 0, 1, 2);
  layout->setColumnStretch(1, 1);
  layout->setHorizontalSpacing(16);
  connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
  setMinimumWidth(460);
}

void THldInfoDlg::SetTexts(const THldInfoBoxTexts& Texts) {
  setWindowTitle(AnsiToQString(Texts.Caption));
  TitleLabel->setText(AnsiToQString(Texts.Title));
  // These three labels are hidden when their text is empty, so no blank row remains.
  const std::pair<QLabel*, const std::string*> texts[] = {
      {EditionLabel, &Texts.Edition}, {CopyrightLabel, &Texts.Copyright}, {DescriptionLabel, &Texts.Description}};
  for (const auto& [label, text] : texts) {
    label->setText(AnsiToQString(*text));
    label->setVisible(!text->empty());
  }
  // An empty Info keeps the text already shown, which is the constructor's default on the first
  // call.
  if (!Texts.Info.empty()) InfoLabel->setText(AnsiToQString(Texts.Info));
  CorvaneHomepageLink->setVisible(Texts.ShowLink);
}

std::function<bool(const QUrl& Address)>& THldInfoDlg::UrlOpener() {
  // One opener serves all dialogs of the process. Because a reference is returned, a caller can
  // replace it, for instance to record the address without starting a browser.
  static std::function<bool(const QUrl&)> opener = [](const QUrl& Address) {
    return QDesktopServices::openUrl(Address);
  };
  return opener;
}

void THldInfoDlg::OpenLink() { UrlOpener()(QUrl(CorvaneHomepageLink->text())); }

void THldInfoDlg::mousePressEvent(QMouseEvent* Event) {
  // A plain QLabel passes mouse presses on to its parent, so the dialog tests the position itself;
  // both it and the label's geometry are in dialog coordinates. A hidden label keeps its geometry,
  // hence the check for visibility.
  if (Event->button() == Qt::LeftButton && CorvaneHomepageLink->isVisible() &&
      CorvaneHomepageLink->geometry().contains(Event->position().toPoint())) {
    OpenLink();
    return;
  }
  QDialog::mousePressEvent(Event);
}
