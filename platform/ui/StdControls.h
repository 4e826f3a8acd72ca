// Bases of the simple form controls: a label, a captioned group box, a
// painted control without a window of its own (lines, timers), a push
// button with a colour per state, and a page control whose tab bar can be
// hidden, coloured per tab and vetoed.  They hold what a user sees; the
// form controls built on them add the form's properties.
#pragma once

#include <QHash>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/classlib/Alignment.h"
#include "platform/classlib/Graphics.h"
#include "platform/ui/EditBase.h"

class QPainter;

Qt::Alignment AlignmentToQt(TAlignment Alignment);

// A caption painted at its alignment from the top, wrapped at word ends
// when asked, on its background colour or transparent.  An "&" is shown as
// it stands: labels show no accelerator characters.
class TLabelBase : public QWidget {
public:
  explicit TLabelBase(QWidget* Parent);

  // Windows-1252.
  std::string Caption() const;
  void SetCaption(const std::string& Caption);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Alignment);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool WordWrap);
  // A transparent label paints no background.
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Transparent);

protected:
  void paintEvent(QPaintEvent* Event) override;
  // The border under the text; the text keeps to contentsRect().
  virtual void PaintBorder(QPainter& Painter) { (void)Painter; }

private:
  QString FCaption;
  TAlignment FAlignment = TAlignment::taLeftJustify;
  bool FWordWrap = false;
  bool FTransparent = false;
};

// A frame around other controls with its caption in the top edge; without a
// caption the frame starts at the top.
class TGroupBoxBase : public QWidget {
public:
  explicit TGroupBoxBase(QWidget* Parent);

  std::string Caption() const;
  void SetCaption(const std::string& Caption);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Transparent);

protected:
  // The height above the frame's top edge: half the caption's line, none
  // without a caption.
  int32_t FrameTop() const;
  // The caption was set.
  virtual void CaptionChanged() {}
  void paintEvent(QPaintEvent* Event) override;
  // The frame in Box (the caption is painted over its top edge); the
  // default is an etched line.
  virtual void PaintFrame(QPainter& Painter, const QRect& Box);

private:
  QString FCaption;
  bool FTransparent = false;
};

// A control that only paints: it takes no focus and fills no background.
class TGraphicControlBase : public QWidget {
public:
  explicit TGraphicControlBase(QWidget* Parent);

protected:
  void paintEvent(QPaintEvent* Event) override;
  virtual void Paint(QPainter& Painter) = 0;
};

// The button's colours: a background and a text colour per state, the
// disabled state's background last.
enum TButtonColorIndex : uint8_t {
  bcDefault = 0,
  bcDefaultText = 1,
  bcHot = 2,
  bcHotText = 3,
  bcPressed = 4,
  bcPressedText = 5,
  bcNormal = 6,
  bcNormalText = 7,
  bcDisabled = 8,
};
constexpr int ButtonColorCount = 9;

// A push button painted in the colours of its state, in the style's own
// look (native) or one of three drawn looks.  Enter does not press it;
// Space does.
class TButtonBase : public QPushButton {
public:
  explicit TButtonBase(QWidget* Parent);

  // Windows-1252.
  std::string Caption() const;
  void SetCaption(const std::string& Caption);

  // clDefault leaves the style's colour.
  TColor ButtonColor(int Index) const { return FColors.at(Index); }
  void SetButtonColor(int Index, TColor Color);
  TLookAndFeelKind LookKind() const { return FKind; }
  bool NativeLook() const { return FNative; }
  void SetLook(TLookAndFeelKind Kind, bool Native);

protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;

private:
  // The background and text colour of the state shown now.
  void StateColors(TColor& Back, TColor& Text) const;
  std::array<TColor, ButtonColorCount> FColors;
  TLookAndFeelKind FKind = TLookAndFeelKind::lfStandard;
  bool FNative = true;
};

// A page of a page control; its caption is its tab's text.
class TTabSheetBase : public QWidget {
public:
  explicit TTabSheetBase(QWidget* Parent) : QWidget(Parent) {}

  std::string Caption() const;
  void SetCaption(const std::string& Caption);
  // The page control that shows the sheet, or null.
  QTabWidget* TabWidget() const;

private:
  QString FCaption;
};

// The tab bar of a page control: each tab's own background colour and one
// text colour for all tabs.
class TPageTabBar : public QTabBar {
public:
  explicit TPageTabBar(QWidget* Parent) : QTabBar(Parent) {}
  QHash<QWidget*, QColor> TabColors;
  QColor TextColor;
  std::function<QWidget*(int)> PageOfTab;

protected:
  void paintEvent(QPaintEvent* Event) override;
};

// Pages with tabs.  Every change of the active page, by the tab bar or by
// code, first asks OnPageChanging, which may refuse it.
class TPageControlBase : public QTabWidget {
public:
  using TPageChangingEvent = std::function<void(int32_t NewIndex, bool& AllowChange)>;

  explicit TPageControlBase(QWidget* Parent);

  bool HideTabs() const { return FHideTabs; }
  void SetHideTabs(bool Hide);
  void SetTabColor(QWidget* Page, TColor Color);
  void SetTabTextColor(TColor Color);
  // Removes the page without asking OnPageChanging.
  void RemovePage(QWidget* Page);
  void SetLook(TLookAndFeelKind Kind, bool Native);
  TLookAndFeelKind LookKind() const { return FKind; }
  bool NativeLook() const { return FNative; }
  // The page shown: during a change that OnPageChanging is asked about, the
  // page shown until then (currentIndex is the new one already).
  int32_t ShownIndex() const { return FShown; }

  TPageChangingEvent OnPageChanging;

private:
  void CurrentChanged(int Index);
  TPageTabBar* FTabBar;
  bool FHideTabs = false;
  bool FQuiet = false;
  int FShown = -1;
  TLookAndFeelKind FKind = TLookAndFeelKind::lfStandard;
  bool FNative = true;
};
