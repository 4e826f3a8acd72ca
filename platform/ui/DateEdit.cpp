/*
 * Keeps one date in two forms: the text in the inner editor, and the pair FDate and FNull. Setting
 * a date writes both, while typing changes only the text until CommitText parses it back. The
 * calendar popup is built on the first drop-down and then reused, so the setters just store their
 * value and ApplyPopupSettings carries it over once a popup exists. A choice in the calendar or on
 * its buttons runs through Choose, which closes the popup, asks CanChoose, stores the date and
 * then calls OnDateChosen.
 */
#include "platform/ui/DateEdit.h"

#include <QCalendarWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "platform/ui/UiStrings.h"

namespace {

QDate ToQDate(TDateTime Value) {
  int y, m, d;
  DecodeDate(Value, y, m, d);
  return QDate(y, m, d);
}

TDateTime FromQDate(const QDate& Value) { return EncodeDate(Value.year(), Value.month(), Value.day()); }

// The time of day of a date-time, whatever its sign.
TDateTime TimeOfDay(TDateTime Value) { return std::fabs(Value - std::trunc(Value)); }

}  // namespace

TDateEditBase::TDateEditBase(QWidget* Parent) : TEditBase(Parent) { AddDropDownButton(); }

TDateEditBase::~TDateEditBase() = default;

void TDateEditBase::SetKind(TDateEditKind Value) {
  FKind = Value;
  // The kind decides the format, so the text is written anew from FDate; text typed but not yet
  // committed is replaced.
  if (!FNull) SetText(DateText(FDate));
  ApplyPopupSettings();
}

void TDateEditBase::SetShowTodayButton(bool Value) {
  FShowToday = Value;
  ApplyPopupSettings();
}

void TDateEditBase::SetShowClearButton(bool Value) {
  FShowClear = Value;
  ApplyPopupSettings();
}

void TDateEditBase::SetMinDate(TDateTime Value) {
  FMinDate = Value;
  ApplyPopupSettings();
}

void TDateEditBase::SetMaxDate(TDateTime Value) {
  FMaxDate = Value;
  ApplyPopupSettings();
}

void TDateEditBase::SetDate(TDateTime Value) {
  FDate = Value;
  FNull = false;
  SetText(DateText(Value));
}

void TDateEditBase::ClearDate() {
  FDate = 0;
  FNull = true;
  SetText({});
}

std::string TDateEditBase::DateText(TDateTime Value) const {
  if (FKind == TDateEditKind::dekDate) return FormatDateTime(FormatSettings().ShortDateFormat, Value);
  return FormatDateTime("c", Value);
}

bool TDateEditBase::ReadText(TDateTime& Value, bool& Null) const {
  const std::string text = Text();
  if (text.find_first_not_of(' ') == std::string::npos) {
    Null = true;
    Value = 0;
    return true;
  }
  // Parsed into a local, so that a failed read leaves the caller's Value as it was.
  TDateTime value;
  if (!TryStrToDateTime(text, value)) return false;
  Value = value;
  Null = false;
  return true;
}

void TDateEditBase::ValueCommitted() {
  // The text is read first, so that an OnCommit handler already finds the new Date and IsNull.
  CommitText();
  TEditBase::ValueCommitted();
}

void TDateEditBase::CommitText() {
  TDateTime value;
  bool null;
  if (!ReadText(value, null)) return;
  if (null) {
    FNull = true;
    FDate = 0;
    return;
  }
  // The date kind keeps no time of day.
  if (FKind == TDateEditKind::dekDate) value = std::trunc(value);
  // SetDate also rewrites the text in its normal form: a typed 3.11.2009 becomes 03.11.2009.
  SetDate(value);
}

void TDateEditBase::MakePopup() {
  if (FPopup != nullptr) return;
  FPopup = new QFrame(this, Qt::Popup);
  FPopup->setFrameShape(QFrame::Box);
  auto* layout = new QVBoxLayout(FPopup);
  layout->setContentsMargins(2, 2, 2, 2);
  FCalendar = new QCalendarWidget(FPopup);
  FCalendar->setLocale(QLocale(QLocale::German, QLocale::Germany));
  FCalendar->setFirstDayOfWeek(Qt::Monday);
  FCalendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  layout->addWidget(FCalendar);
  auto* buttons = new QHBoxLayout;
  FTodayButton = new QPushButton(FPopup);
  FClearButton = new QPushButton(QString::fromUtf8("Löschen"), FPopup);
  buttons->addStretch();
  buttons->addWidget(FTodayButton);
  buttons->addWidget(FClearButton);
  buttons->addStretch();
  layout->addLayout(buttons);
  // With FDate at 10.02.2025 14:30, a click on the 11th gives 11.02.2025 14:30. The time comes
  // from the last stored date, not from uncommitted text.
  auto chooseDay = [this](const QDate& Day) {
    TDateTime value = FromQDate(Day);
    // A date-and-time keeps the time of day it had.
    if (FKind == TDateEditKind::dekDateTime && !FNull) value += TimeOfDay(FDate);
    Choose(value, false);
  };
  QObject::connect(FCalendar, &QCalendarWidget::clicked, this, chooseDay);
  QObject::connect(FCalendar, &QCalendarWidget::activated, this, chooseDay);
  QObject::connect(FTodayButton, &QPushButton::clicked, this,
                   [this] { Choose(FKind == TDateEditKind::dekDate ? ::Date() : Now(), false); });
  QObject::connect(FClearButton, &QPushButton::clicked, this, [this] { Choose(0, true); });
  ApplyPopupSettings();
}

void TDateEditBase::ApplyPopupSettings() {
  if (FPopup == nullptr) return;
  FTodayButton->setText(FKind == TDateEditKind::dekDate ? QStringLiteral("Heute") : QStringLiteral("Jetzt"));
  FTodayButton->setVisible(FShowToday);
  FClearButton->setVisible(FShowClear);
  // Without a bound the full range is set again, so that a bound given earlier does not linger in
  // the calendar.
  FCalendar->setMinimumDate(FMinDate > 0 ? ToQDate(FMinDate) : QDate(100, 1, 1));
  FCalendar->setMaximumDate(FMaxDate > 0 ? ToQDate(FMaxDate) : QDate(9999, 12, 31));
}

void TDateEditBase::DropDown() {
  if (ReadOnly() || !isEnabled()) return;
  MakePopup();
  TDateTime value;
  bool null;
  // Starts from the text shown, committed or not; empty or unreadable text starts at today.
  if (!ReadText(value, null) || null) value = ::Date();
  FCalendar->setSelectedDate(ToQDate(value));
  DropDownBelow(FPopup);
  // The popup reason matters: the base class neither commits nor closes the popup on a focus loss
  // that carries it.
  FCalendar->setFocus(Qt::PopupFocusReason);
}

void TDateEditBase::CloseUp() {
  if (FPopup != nullptr) FPopup->hide();
}

bool TDateEditBase::DroppedDown() const { return FPopup != nullptr && FPopup->isVisible(); }

void TDateEditBase::Choose(TDateTime Value, bool Null) {
  // Closed before the checks, so a refused choice closes the popup too.
  CloseUp();
  if (ReadOnly() || !CanChoose()) return;
  if (Null)
    ClearDate();
  else
    SetDate(Value);
  if (OnDateChosen) OnDateChosen();
  if (InnerEdit()->isVisible()) InnerEdit()->setFocus(Qt::PopupFocusReason);
}
