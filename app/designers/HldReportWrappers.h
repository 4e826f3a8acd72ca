// The report objects as the object inspector sees them.  A view, band or
// page of the report engine has no published properties of its own, so the
// report designer wraps each selected object in a small component: its
// published properties read and write the object, positions and sizes in
// the designer's unit, and it answers the inspector in German through
// IHldInspectable (names, value texts, value lists, editor buttons).
//
// The designer makes the wrappers for each selection and frees them at the
// next one; a wrapper is valid only while its selection lasts.
//
// Changes: every setter is one undo step of the designer (BeforeChange);
// all but Name, ChildBand and CanGrow then mark the report modified and
// redraw the page (AfterChange); CanGrow only marks it modified.
//
// Texts are Windows-1252.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/forms/HldInspectable.h"
#include "platform/classlib/Components.h"
#include "platform/report/ReportModel.h"

class TcvReportDesigner;
class TfrViewAsInspectable;

// An editor the designer gives a wrapper for one property; true when it
// changed the report.
using TfrEditorProc = std::function<bool(TfrViewAsInspectable& Sender)>;

// The published enumerations and set, numbered as the report engine does.
enum TVAlignment : int32_t { valTop = 0, valBottom = 1, valCenter = 2 };
enum TShowMode : int32_t { smOriginal = 0, smAdjustSize = 1, smAdjustBounds = 2 };
// Elements of FrameLines, as bits 1 << element.
enum TFrameLine : int32_t { flLeft = 0, flTop = 1, flRight = 2, flBottom = 3 };

// What a wrapper's setter does after its change.
enum class TfrAfterChange { Redraw, MarkModified, Nothing };

// The designer and unit a wrapper works with, and the bracket of a change.
class TfrDesignerLink {
public:
  TfrDesignerLink(TcvReportDesigner& Designer, int32_t Units) : FDesigner(Designer), FUnits(Units) {}
  TcvReportDesigner& Designer() const { return FDesigner; }
  int32_t Units() const { return FUnits; }
  int32_t ToUnits(int32_t Pixels) const;
  int32_t ToPixels(int32_t Value) const;
  // Apply as one undo step, then After.
  void Change(const std::function<void()>& Apply, TfrAfterChange After = TfrAfterChange::Redraw) const;

private:
  TcvReportDesigner& FDesigner;
  int32_t FUnits;
};

class TfrViewAsInspectable : public TComponent, public IHldInspectable {
public:
  TfrViewAsInspectable(TcvReportDesigner& Designer, TRpView& View, int32_t Units);

  TRpView& View() const { return FView; }
  TcvReportDesigner& Designer() const { return FLink.Designer(); }
  int32_t Units() const { return FLink.Units(); }
  void SetEditors(TfrEditorProc DataField, TfrEditorProc FillColor, TfrEditorProc FrameColor);

  virtual std::string ElementType() const { return {}; }

  // --- IHldInspectable ---
  bool EditProperty(const std::string& PropName, bool& PassOn) override;
  bool HasExternalEditor(const std::string& PropName, bool& Has) override;
  bool IsPropertyVisible(const std::string& PropName) override;
  bool IsPropertyReadOnly(const std::string& PropName) override;
  std::string GetDisplayName(const std::string& PropName) override;
  uint8_t GetButtonType(const std::string& PropName) override;
  void GetDisplayValue(const std::string& PropName, std::string& Text) override;
  std::unique_ptr<TStringList> GetValueList(const std::string& PropName) override;
  bool SetPropertyValue(const std::string& PropName, const std::string& Value) override;

  // Whether this class publishes PropName.
  bool Publishes(const std::string& PropName) const;

  // --- Published properties ---
  // The object's name (the component's own Name is not published).
  std::string ObjectName() const { return FView.Name; }
  void SetObjectName(const std::string& Value);
  int32_t AlignInBand() const { return FView.AlignInBand; }
  void SetAlignInBand(int32_t Value);
  bool CanGrow() const { return FView.Stretched; }
  void SetCanGrow(bool Value);
  // The memo text without its final line break.
  std::string DataField() const { return FView.MemoText(); }
  void SetDataField(const std::string& Value);
  TColor FillColor() const { return FView.FillColor; }
  void SetFillColor(TColor Value);
  TColor FrameColor() const { return FView.FrameColor; }
  void SetFrameColor(TColor Value);
  int32_t FrameWidth() const;
  void SetFrameWidth(int32_t Value);
  // Bits 1 << TFrameLine.
  uint32_t FrameLines() const;
  void SetFrameLines(uint32_t Value);
  int32_t FrameStyle() const { return FView.FrameStyle; }
  void SetFrameStyle(int32_t Value);
  int32_t Left() const { return FLink.ToUnits(FView.Left); }
  void SetLeft(int32_t Value);
  int32_t Top() const { return FLink.ToUnits(FView.Top); }
  void SetTop(int32_t Value);
  int32_t Width() const { return FLink.ToUnits(FView.Width); }
  void SetWidth(int32_t Value);
  int32_t Height() const { return FLink.ToUnits(FView.Height); }
  void SetHeight(int32_t Value);

protected:
  // Runs Editor when set; PassOn cleared.
  bool RunEditor(const TfrEditorProc& Editor, bool& PassOn);
  const TfrDesignerLink& Link() const { return FLink; }

private:
  TfrDesignerLink FLink;
  TRpView& FView;
  TfrEditorProc FDataFieldEditor, FFillColorEditor, FFrameColorEditor;
};

class TfrMemoViewAsInspectable : public TfrViewAsInspectable {
public:
  TfrMemoViewAsInspectable(TcvReportDesigner& Designer, TRpTextView& View, int32_t Units)
      : TfrViewAsInspectable(Designer, View, Units), FText(View) {}
  void SetDisplayFormatEditor(TfrEditorProc Editor) { FDisplayFormatEditor = std::move(Editor); }
  TRpTextView& Text() const { return FText; }
  std::string ElementType() const override { return "Text"; }

  bool EditProperty(const std::string& PropName, bool& PassOn) override;
  bool HasExternalEditor(const std::string& PropName, bool& Has) override;
  bool IsPropertyReadOnly(const std::string& PropName) override;
  std::string GetDisplayName(const std::string& PropName) override;
  uint8_t GetButtonType(const std::string& PropName) override;
  void GetDisplayValue(const std::string& PropName, std::string& Text) override;
  std::unique_ptr<TStringList> GetValueList(const std::string& PropName) override;
  bool SetPropertyValue(const std::string& PropName, const std::string& Value) override;

  // taLeftJustify, taRightJustify, taCenter.
  int32_t Alignment() const;
  void SetAlignment(int32_t Value);
  // TVAlignment.
  int32_t VAlignment() const;
  void SetVAlignment(int32_t Value);
  const TFont& Font() const { return FText.Font; }
  // Takes the font chosen in the host's font editor.
  void SetFont(const TFont& Value);
  // The format text; the format editor changes it.
  std::string DisplayFormat() const { return FText.FormatText; }

private:
  TRpTextView& FText;
  TfrEditorProc FDisplayFormatEditor;
};

class TfrRichViewAsInspectable : public TfrViewAsInspectable {
public:
  using TfrViewAsInspectable::TfrViewAsInspectable;
  std::string ElementType() const override { return "FormatText"; }
  std::string GetDisplayName(const std::string& PropName) override;
};

class TfrPictureViewAsInspectable : public TfrViewAsInspectable {
public:
  TfrPictureViewAsInspectable(TcvReportDesigner& Designer, TRpPictureView& View, int32_t Units)
      : TfrViewAsInspectable(Designer, View, Units), FPicture(View) {}
  void SetPictureEditor(TfrEditorProc Editor) { FPictureEditor = std::move(Editor); }
  TRpPictureView& Picture() const { return FPicture; }
  std::string ElementType() const override { return "Picture"; }

  bool EditProperty(const std::string& PropName, bool& PassOn) override;
  bool HasExternalEditor(const std::string& PropName, bool& Has) override;
  bool IsPropertyReadOnly(const std::string& PropName) override;
  std::string GetDisplayName(const std::string& PropName) override;
  uint8_t GetButtonType(const std::string& PropName) override;
  void GetDisplayValue(const std::string& PropName, std::string& Text) override;
  std::unique_ptr<TStringList> GetValueList(const std::string& PropName) override;
  bool SetPropertyValue(const std::string& PropName, const std::string& Value) override;

  // TShowMode, from the Stretched and KeepAspect flags.
  int32_t ShowMode() const;
  void SetShowMode(int32_t Value);

private:
  TRpPictureView& FPicture;
  TfrEditorProc FPictureEditor;
};

class TfrLineViewAsInspectable : public TfrViewAsInspectable {
public:
  using TfrViewAsInspectable::TfrViewAsInspectable;
  std::string ElementType() const override { return "Line"; }
  std::string GetDisplayName(const std::string& PropName) override;
};

class TfrSubReportViewAsInspectable : public TfrViewAsInspectable {
public:
  using TfrViewAsInspectable::TfrViewAsInspectable;
  std::string ElementType() const override { return "SubReport"; }
};

class TfrBandViewAsInspectable : public TfrViewAsInspectable {
public:
  TfrBandViewAsInspectable(TcvReportDesigner& Designer, TRpBand& Band, int32_t Units)
      : TfrViewAsInspectable(Designer, Band, Units), FBand(Band) {}
  void SetGroupConditionEditor(TfrEditorProc Editor) { FGroupConditionEditor = std::move(Editor); }
  TRpBand& Band() const { return FBand; }
  std::string ElementType() const override { return "Band"; }

  bool EditProperty(const std::string& PropName, bool& PassOn) override;
  bool HasExternalEditor(const std::string& PropName, bool& Has) override;
  bool IsPropertyVisible(const std::string& PropName) override;
  bool IsPropertyReadOnly(const std::string& PropName) override;
  std::string GetDisplayName(const std::string& PropName) override;
  uint8_t GetButtonType(const std::string& PropName) override;
  void GetDisplayValue(const std::string& PropName, std::string& Text) override;
  std::unique_ptr<TStringList> GetValueList(const std::string& PropName) override;

  int32_t BandType() const { return FBand.BandType; }
  void SetBandType(int32_t Value);
  std::string ChildBand() const { return FBand.ChildBand; }
  void SetChildBand(const std::string& Value);
  int32_t Columns() const { return FBand.Columns; }
  void SetColumns(int32_t Value);
  int32_t ColumnGap() const { return Link().ToUnits(FBand.ColumnGap); }
  void SetColumnGap(int32_t Value);
  int32_t ColumnWidth() const { return Link().ToUnits(FBand.ColumnWidth); }
  void SetColumnWidth(int32_t Value);
  // The format text without its first three characters ("FR_").
  std::string DataSet() const;
  // "FR_" + Value; an empty Value clears the format text, so the band is
  // freed of its dataset.
  void SetDataSet(const std::string& Value);
  std::string GroupCondition() const { return FBand.FormatText; }
  void SetGroupCondition(const std::string& Value);
  bool NewPageAfter() const { return FBand.FormNewPage; }
  void SetNewPageAfter(bool Value);

private:
  TRpBand& FBand;
  TfrEditorProc FGroupConditionEditor;
};

class TfrPageAsInspectable : public TComponent, public IHldInspectable {
public:
  TfrPageAsInspectable(TcvReportDesigner& Designer, TRpPage& Page, int32_t Units);

  TRpPage& Page() const { return FPage; }
  int32_t Units() const { return FLink.Units(); }

  bool EditProperty(const std::string& PropName, bool& PassOn) override;
  bool HasExternalEditor(const std::string& PropName, bool& Has) override;
  bool IsPropertyVisible(const std::string& PropName) override;
  bool IsPropertyReadOnly(const std::string& PropName) override;
  std::string GetDisplayName(const std::string& PropName) override;
  uint8_t GetButtonType(const std::string& PropName) override;
  void GetDisplayValue(const std::string& PropName, std::string& Text) override;
  std::unique_ptr<TStringList> GetValueList(const std::string& PropName) override;
  bool SetPropertyValue(const std::string& PropName, const std::string& Value) override;

  int32_t ColumnGap() const { return FLink.ToUnits(FPage.ColumnGap); }
  void SetColumnGap(int32_t Value);
  int32_t Columns() const { return FPage.Columns; }
  void SetColumns(int32_t Value);
  int32_t MarginBottom() const { return FLink.ToUnits(FPage.MarginBottom); }
  void SetMarginBottom(int32_t Value);
  int32_t MarginLeft() const { return FLink.ToUnits(FPage.MarginLeft); }
  void SetMarginLeft(int32_t Value);
  int32_t MarginRight() const { return FLink.ToUnits(FPage.MarginRight); }
  void SetMarginRight(int32_t Value);
  int32_t MarginTop() const { return FLink.ToUnits(FPage.MarginTop); }
  void SetMarginTop(int32_t Value);
  // 0 portrait, 1 landscape.
  int32_t Orientation() const { return static_cast<int32_t>(FPage.Orientation); }
  void SetOrientation(int32_t Value);
  // The name of the page's paper among the printer's papers; empty when
  // the printer does not offer it.
  std::string PaperFormat() const;
  // A name the printer does not offer changes nothing.
  void SetPaperFormat(const std::string& Value);
  bool MarginsAdjust() const { return !FPage.UseMargins; }
  void SetMarginsAdjust(bool Value);

private:
  void Resized() const;
  TfrDesignerLink FLink;
  TRpPage& FPage;
};

// Registers the wrappers' published properties; once per process, later
// calls do nothing.
void RegisterReportWrapperTypeInfo();

