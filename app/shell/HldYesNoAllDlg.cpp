// The four-answer question; see HldYesNoAllDlg.h.
#include "app/shell/HldYesNoAllDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

THldYesNoAllDialog::THldYesNoAllDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("YesNoAllDialog"));
  setWindowTitle(QString::fromUtf8("Bestätigen"));
  // The layout and all widgets belong to the dialog and are freed with it.
  auto* layout = new QVBoxLayout(this);
  InfoLabel = new QLabel(this);
  InfoLabel->setObjectName(QStringLiteral("InfoLabel"));
  InfoLabel->setAlignment(Qt::AlignCenter);
  InfoLabel->setWordWrap(true);
  InfoLabel->setMinimumWidth(360);
  layout->addWidget(InfoLabel, 1);
  auto* buttons = new QHBoxLayout;
  YesButton = new QPushButton(QStringLiteral("Ja"), this);
  NoButton = new QPushButton(QStringLiteral("Nein"), this);
  YesAllButton = new QPushButton(QStringLiteral("Ja alle"), this);
  NoAllButton = new QPushButton(QStringLiteral("Nein alle"), this);
  YesAllButton->setDefault(true);
  // Each button carries the number that done() leaves as the dialog's result, so callers compare
  // with 6, 7, 10 and 9 and not with Accepted or Rejected.
  const std::pair<QPushButton*, int> answers[] = {{YesButton, 6}, {NoButton, 7}, {YesAllButton, 10}, {NoAllButton, 9}};
  for (const auto& [button, answer] : answers) {
    // Return answers with the default button, whichever has the focus.
    button->setAutoDefault(button == YesAllButton);
    buttons->addWidget(button);
    // The answer is copied into the lambda under its own name, since the loop variable is gone
    // when the button is clicked.
    connect(button, &QPushButton::clicked, this, [this, answer = answer] { done(answer); });
  }
  layout->addLayout(buttons);
}

// QDialog sends Escape and closing the window here. Its own version would give 0, which is none of
// the four answers.
void THldYesNoAllDialog::reject() { done(7); }
