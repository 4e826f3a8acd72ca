// Tool bars of action buttons and status bars with panels of fixed width.
#pragma once

#include <QIcon>
#include <QImage>
#include <QStatusBar>
#include <QToolBar>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"

class QLabel;
class TAction;

// Images of one size (20 x 20 unless told otherwise) that tool buttons
// draw as glyphs; an image of another size is scaled to it.  Transparent
// drawing keeps the images' alpha; without it they are drawn on the
// button face colour.
class TImageList : public TComponent {
public:
  explicit TImageList(TComponent* AOwner, int32_t Width = 20, int32_t Height = 20);

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  int32_t Count() const { return static_cast<int32_t>(FImages.size()); }
  // Returns the new image's index.
  int32_t Add(const QImage& Image);
  const QImage& Images(int32_t Index) const { return FImages.at(static_cast<size_t>(Index)); }
  // The image as drawn; a null icon for an index out of range.
  QIcon Icon(int32_t Index) const;
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value) { FTransparent = Value; }
  // Takes over the size, drawing and images of Source.
  void Assign(const TImageList& Source);
  void Clear() { FImages.clear(); }

private:
  int32_t FWidth;
  int32_t FHeight;
  bool FTransparent = true;
  std::vector<QImage> FImages;
};

// One button of a tool bar: it shows and runs its action; a separator has
// none.  A speed button is checkable when it has a group index; with
// AllowAllUp its group may have no button down.  A glyph of its own
// overrides the image list's image.
struct TToolButton {
  TAction* Action = nullptr;
  int32_t Tag = 0;
  int32_t ImageIndex = -1;
  bool Separator = false;
  bool Speed = false;
  bool AllowAllUp = false;
  int32_t GroupIndex = 0;
  // 0: the bar's button width; separators are 8 wide.
  int32_t Width = 0;
  QImage Glyph;
  QAction* Item = nullptr;  // what the QToolBar shows for the button
};

class TToolBar : public TWidgetComponent<QToolBar> {
public:
  explicit TToolBar(TComponent* AOwner);

  // A button for Action (its Tag becomes the button's).
  TToolButton& AddButton(TAction* Action, int32_t ImageIndex = -1);
  // A flat speed button for Action; GroupIndex > 0 makes it a toggle of
  // that group.
  TToolButton& AddSpeedButton(TAction* Action, int32_t GroupIndex, bool AllowAllUp);
  void AddSeparator();
  int32_t ButtonCount() const { return static_cast<int32_t>(FButtons.size()); }
  const TToolButton& Buttons(int32_t Index) const { return FButtons.at(static_cast<size_t>(Index)); }
  TToolButton& Buttons(int32_t Index) { return FButtons.at(static_cast<size_t>(Index)); }
  // Draws Glyph on the button; a null image leaves it without one.  A
  // glyph widens the button to its width + 8.
  void SetButtonGlyph(int32_t Index, const QImage& Glyph);
  // Removes every button.
  void ClearButtons();

  // The images; the bar owns a list made by CreateOwnImages.
  TImageList* Images() const { return FImages; }
  void SetImages(TImageList* Value);
  TImageList* CreateOwnImages();

  int32_t ButtonHeight() const { return FButtonHeight; }
  void SetButtonHeight(int32_t Value);
  int32_t ButtonWidth() const { return FButtonWidth; }
  void SetButtonWidth(int32_t Value);
  bool Flat() const { return FFlat; }
  void SetFlat(bool Value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value) { FAutoSize = Value; }

  // Takes over Source's height, button size, flat and auto-size settings,
  // a copy of its images, and its buttons in order.
  void CopyFrom(const TToolBar& Source);

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  TToolButton& AppendButton(TToolButton Button);
  void ApplyButtonLook(const TToolButton& Button);
  void ApplyButtonIcon(const TToolButton& Button);
  void ApplyButtonWidget(const TToolButton& Button);

  std::vector<TToolButton> FButtons;
  TImageList* FImages = nullptr;
  std::unique_ptr<TImageList> FOwnImages;
  int32_t FButtonHeight = 22;
  int32_t FButtonWidth = 23;
  bool FFlat = true;
  bool FAutoSize = false;
};

class TStatusBar : public TWidgetComponent<QStatusBar> {
public:
  explicit TStatusBar(TComponent* AOwner);

  // Appends a panel Width pixels wide; returns its index.
  int32_t AddPanel(int32_t Width);
  int32_t PanelCount() const { return static_cast<int32_t>(FPanels.size()); }
  // Windows-1252 texts.
  std::string PanelText(int32_t Index) const;
  void SetPanelText(int32_t Index, const std::string& Text);
  int32_t PanelWidth(int32_t Index) const;

private:
  std::vector<QLabel*> FPanels;  // children of the bar
};
