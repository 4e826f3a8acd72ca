// The preview control: one recorded page of a printer renderer on a white
// sheet with a grey shadow, scrolled in a scroll area, at a zoom where
// 100 shows a third of the printer's device pixels (a 300 dpi page at
// about screen size).
//
// The page box sits at (20, 20) and the shadow at (25, 25) as they were
// placed; the scroll range is the page box and Margin on either side.
// Box sizes are sheet / 3 * numerator / denominator in integers.
#pragma once

#include <QScrollArea>

#include <cstdint>

#include "platform/report/Renderer.h"

class QPainter;
class TcvPrinterRenderer;

class TcvPreviewControl : public QScrollArea {
public:
  explicit TcvPreviewControl(QWidget* Parent = nullptr);

  TcvPrinterRenderer* Renderer() const { return FRenderer; }
  // Not owned; updates the page size.
  void SetRenderer(TcvPrinterRenderer* Renderer);
  int32_t PageNo() const { return FPageNo; }
  int32_t Zoom() const;
  // A zoom of 0 or less becomes 1.
  void SetZoom(int32_t Zoom);
  int32_t Margin() const { return FMargin; }
  void SetMargin(int32_t Margin);
  int32_t ShadowOffset() const { return FShadowOffset; }
  void SetShadowOffset(int32_t Offset) { FShadowOffset = Offset; }
  bool BOD() const { return FPageNo < 2; }
  bool EOD() const { return FPageNo >= PageCount(); }
  // The renderer's recorded pages; 0 without one.
  int32_t PageCount() const;

  // Shows page PageNo (not checked against the count).
  void ShowPage(int32_t PageNo);
  // The moves raise Exception "Need renderer to perform this operation."
  // without a renderer.  PriorPage stays on page 1; NextPage goes past the
  // last page, which shows a white sheet.
  void FirstPage();
  void LastPage();
  void NextPage();
  void PriorPage();
  // The zoom at which the sheet's height (width) fits the control less
  // 100 pixels; at least 1, and unchanged for a sheet without size.
  void FitToHeight();
  void FitToWidth();
  // The renderer's page size of the page shown, 400 x 600 without one.
  TcvExtent GetSheetSize() const;

  QWidget* PageBox() const { return FPageBox; }
  QWidget* Shadow() const { return FShadow; }
  // The scroll ranges: the page box and the margins.
  QSize ScrollRange() const;

protected:
  // Paints the page box: white, and the page shown when it is recorded.
  virtual void PaintPage(QPainter& Painter);

private:
  friend class TcvPageBox;
  void CheckRenderer() const;
  void UpdatePageSize();

  TcvPrinterRenderer* FRenderer = nullptr;
  int32_t FPageNo = 1;
  int32_t FNumerator = 100;
  int32_t FDenominator = 200;
  int32_t FMargin = 20;
  int32_t FShadowOffset = 5;
  QWidget* FContent;
  QWidget* FPageBox;
  QWidget* FShadow;
};
