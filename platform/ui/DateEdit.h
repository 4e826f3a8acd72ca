// A date edit: the edit base with a drop-down button that opens a calendar
// under the control.  The calendar can offer a button for today ("Heute",
// date kind) or now ("Jetzt", date-and-time kind) and one that clears the
// date ("Löschen"); it offers only days between the minimum and maximum.
//
// The text follows the system's German formats: the short date for the
// date kind; for the date-and-time kind the default date-time format (the
// short date, followed by the long time when the time of day is not 0).
// A null date shows an empty text.  The user may type a date: it is read
// when the value is committed (Enter, or the focus leaving), and a text
// that names no date stays as typed for the owner to refuse.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/classlib/DateTime.h"
#include "platform/ui/EditBase.h"

class QCalendarWidget;
class QFrame;
class QPushButton;

enum class TDateEditKind : uint8_t { dekDate, dekDateTime };

class TDateEditBase : public TEditBase {
public:
  explicit TDateEditBase(QWidget* Parent = nullptr);
  ~TDateEditBase() override;

  TDateEditKind Kind() const { return FKind; }
  void SetKind(TDateEditKind Value);
  // The today or now button, by kind.
  bool ShowTodayButton() const { return FShowToday; }
  void SetShowTodayButton(bool Value);
  bool ShowClearButton() const { return FShowClear; }
  void SetShowClearButton(bool Value);
  // Bounds of the calendar; 0 is none.
  TDateTime MinDate() const { return FMinDate; }
  void SetMinDate(TDateTime Value);
  TDateTime MaxDate() const { return FMaxDate; }
  void SetMaxDate(TDateTime Value);

  // The date last set, chosen or committed; IsNull for none.
  bool IsNull() const { return FNull; }
  TDateTime Date() const { return FDate; }
  // Shows Value in the control's format.
  void SetDate(TDateTime Value);
  void ClearDate();
  // Value as the control shows it.
  std::string DateText(TDateTime Value) const;
  // Reads the text shown: an empty text is Null; false when the text names
  // no date (Value and Null are then unchanged).
  bool ReadText(TDateTime& Value, bool& Null) const;

  void DropDown() override;
  void CloseUp() override;
  bool DroppedDown() const override;
  // The calendar and its two buttons; made on the first drop-down.
  QCalendarWidget* Calendar() const { return FCalendar; }
  QPushButton* TodayButton() const { return FTodayButton; }
  QPushButton* ClearButton() const { return FClearButton; }

  // The user chose a date (the calendar, today, now) or cleared it.
  std::function<void()> OnDateChosen;

protected:
  void ValueCommitted() override;
  // The user is about to choose a date in the calendar; false refuses it.
  virtual bool CanChoose() { return true; }

private:
  void MakePopup();
  void ApplyPopupSettings();
  void Choose(TDateTime Value, bool Null);
  void CommitText();

  TDateEditKind FKind = TDateEditKind::dekDate;
  bool FShowToday = false;
  bool FShowClear = false;
  TDateTime FMinDate = 0;
  TDateTime FMaxDate = 0;
  TDateTime FDate = 0;
  bool FNull = true;
  QFrame* FPopup = nullptr;
  QCalendarWidget* FCalendar = nullptr;
  QPushButton* FTodayButton = nullptr;
  QPushButton* FClearButton = nullptr;
};
