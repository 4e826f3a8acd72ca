// Bands of a preparation: laying a band's views out into drawing items and
// placing the band on the sheet, split or cut where it does not fit.

#include <algorithm>
#include <cmath>

#include "platform/report/ReportPictures.h"
#include "platform/report/ReportPrepareRun.h"

namespace {

constexpr double kEpsilon = 1e-6;
constexpr double kTextInset = 2;  // blank beside the text inside its view
constexpr double kTextPad = 1;    // blank above and below the text
constexpr int32_t kMaxChildDepth = 32;

bool HasColor(TColor Color) { return Color != rpNoColor && Color != clNone; }

void AddFill(TRpBandContent& Content, const TRpRectF& Rect, TColor Color) {
  if (!HasColor(Color) || Rect.Width() <= 0 || Rect.Height() <= 0) return;
  TRpPreparedItem& item = Content.Items.emplace_back();
  item.Kind = TRpItemKind::ikFill;
  item.Rect = Rect;
  item.Color = Color;
}

void AddLine(TRpBandContent& Content, double X1, double Y1, double X2, double Y2, const TRpView& View,
             uint8_t Style) {
  TRpPreparedItem& item = Content.Items.emplace_back();
  item.Kind = TRpItemKind::ikLine;
  item.Rect = {X1, Y1, X2, Y2};
  item.Color = View.FrameColor;
  item.PenWidth = View.FrameWidth > 0 ? View.FrameWidth : 1;
  item.PenStyle = Style;
}

// The frame lines FrameTyp selects; a double frame draws a second line one
// line width inside each.
void AddFrame(TRpBandContent& Content, const TRpRectF& R, const TRpView& View) {
  if ((View.FrameTyp & frbAll) == 0 || !HasColor(View.FrameColor)) return;
  const bool twice = View.FrameStyle == fsDouble;
  const uint8_t style = twice || View.FrameStyle < 0 || View.FrameStyle > fsDashDotDot
                            ? rpLineSolid
                            : static_cast<uint8_t>(View.FrameStyle);
  const double w = View.FrameWidth > 0 ? View.FrameWidth : 1;
  for (int pass = 0; pass < (twice ? 2 : 1); ++pass) {
    const double d = pass * 2 * w;
    if (View.FrameTyp & frbTop) AddLine(Content, R.Left, R.Top + d, R.Right, R.Top + d, View, style);
    if (View.FrameTyp & frbRight) AddLine(Content, R.Right - d, R.Top, R.Right - d, R.Bottom, View, style);
    if (View.FrameTyp & frbBottom) AddLine(Content, R.Left, R.Bottom - d, R.Right, R.Bottom - d, View, style);
    if (View.FrameTyp & frbLeft) AddLine(Content, R.Left + d, R.Top, R.Left + d, R.Bottom, View, style);
  }
}

// The highest cut at or above Limit that passes between text lines.
double SplitPoint(const TRpBandContent& Content, double Limit) {
  double at = Limit;
  for (bool moved = true; moved && at > 0;) {
    moved = false;
    for (const TRpPreparedItem& item : Content.Items) {
      if (item.Kind == TRpItemKind::ikText && item.Rect.Top < at - kEpsilon && item.Rect.Bottom > at + kEpsilon) {
        at = item.Rect.Top;
        moved = true;
      }
    }
  }
  return at;
}

void Shift(TRpPreparedItem& Item, double Dx, double Dy) {
  Item.Rect.Left += Dx;
  Item.Rect.Right += Dx;
  Item.Rect.Top += Dy;
  Item.Rect.Bottom += Dy;
  Item.Clip.Left += Dx;
  Item.Clip.Right += Dx;
  Item.Clip.Top += Dy;
  Item.Clip.Bottom += Dy;
}

// Content above At goes to Part; with KeepRest the rest stays in Content,
// moved up by At, else it is dropped.  Text lines are whole on one side;
// with DropCut a line that crosses At is left out instead.  The rest is
// compacted in place, so splitting a long band page by page copies each
// item once per page and allocates nothing new.
void Split(TRpBandContent& Content, double At, bool DropCut, TRpBandContent& Part, bool KeepRest) {
  Part.Height = At;
  std::vector<TRpPreparedItem>& items = Content.Items;
  size_t kept = 0;
  auto keep = [&](TRpPreparedItem&& Item) {
    Shift(Item, 0, -At);
    if (&items[kept] != &Item) items[kept] = std::move(Item);
    ++kept;
  };
  for (size_t i = 0; i < items.size(); ++i) {
    TRpPreparedItem& item = items[i];
    switch (item.Kind) {
      case TRpItemKind::ikText:
        if (item.Rect.Top < At) {
          if (!DropCut || item.Rect.Bottom <= At + kEpsilon) Part.Items.push_back(std::move(item));
        } else if (KeepRest) {
          keep(std::move(item));
        }
        break;
      case TRpItemKind::ikLine:
        if (item.Rect.Top == item.Rect.Bottom) {
          // A line on the cut (a frame's bottom at the band's) stays above.
          if (item.Rect.Top <= At + kEpsilon) {
            Part.Items.push_back(std::move(item));
          } else if (KeepRest) {
            keep(std::move(item));
          }
          break;
        }
        [[fallthrough]];
      case TRpItemKind::ikFill: {
        const double top = std::min(item.Rect.Top, item.Rect.Bottom);
        const double bottom = std::max(item.Rect.Top, item.Rect.Bottom);
        if (top < At) {
          TRpPreparedItem& upper = Part.Items.emplace_back(item);
          upper.Rect.Top = top;
          upper.Rect.Bottom = std::min(bottom, At);
        }
        if (KeepRest && bottom > At) {
          item.Rect.Top = std::max(top, At);
          item.Rect.Bottom = bottom;
          keep(std::move(item));
        }
        break;
      }
      case TRpItemKind::ikPicture:
        if (item.Clip.Top < At) {
          TRpPreparedItem& upper = Part.Items.emplace_back(item);
          upper.Clip.Bottom = std::min(upper.Clip.Bottom, At);
        }
        if (KeepRest && item.Clip.Bottom > At) {
          item.Clip.Top = std::max(item.Clip.Top, At);
          keep(std::move(item));
        }
        break;
    }
  }
  items.resize(kept);
  Content.Height = KeepRest ? Content.Height - At : 0;
}

}  // namespace

const std::vector<TRpView*>& TRpPrepareRun::ViewsOf(const TRpBand& Band) {
  if (&Band == FCrossBand) return *FCrossViews;
  auto found = FViews.find(&Band);
  if (found != FViews.end()) return found->second;
  std::vector<TRpView*>& views = FViews[&Band];
  for (int32_t i = 0; i < FPage->ObjectCount(); ++i) {
    TRpView* object = FPage->Object(i);
    if (object->Kind() != TRpObjectKind::Band && object->Parent == &Band) views.push_back(object);
  }
  return views;
}

double TRpPrepareRun::AddTextView(TRpBandContent& Content, TRpTextView& View, const TRpViewBox& Box,
                                bool CanGrow) {
  const std::u16string text = ExpandText(View.MemoText(), &View, &View);
  const TRpFontMetrics metrics = FLayout.Metrics(View.Font);
  const double top = Box.Top;
  const double inner = Box.Width - 2 * kTextInset;
  std::vector<TRpTextLine> lines = FLayout.Wrap(View.Font, text, inner);
  double height = Box.Height;
  const double needed = lines.size() * metrics.LineHeight + 2 * kTextPad;
  if (CanGrow && needed > height) {
    height = std::ceil(needed - kEpsilon);
  } else if (needed > height + kEpsilon && metrics.LineHeight > 0) {
    // Lines that do not fit are cut.
    const double fit = std::floor((height - 2 * kTextPad) / metrics.LineHeight + kEpsilon);
    lines.resize(static_cast<size_t>(std::clamp(fit, 1.0, double(lines.size()))));
  }
  Content.Height = std::max(Content.Height, top + height);
  const TRpRectF rect{Box.Left, top, Box.Left + Box.Width, top + height};
  AddFill(Content, rect, View.FillColor);

  const double textHeight = lines.size() * metrics.LineHeight;
  double y = top + kTextPad;
  if (View.Alignment & rpAlignBottom) {
    y = top + height - kTextPad - textHeight;
  } else if (View.Alignment & rpAlignVCenter) {
    y = top + (height - textHeight) / 2;
  }
  const int32_t font = FOut.AddFont(View.Font);
  for (TRpTextLine& line : lines) {
    if (!line.Text.empty()) {
      double x = Box.Left + kTextInset;
      if (View.Alignment & rpAlignRight) {
        x += inner - line.Width;
      } else if (View.Alignment & rpAlignCenter) {
        x += (inner - line.Width) / 2;
      }
      TRpPreparedItem& item = Content.Items.emplace_back();
      item.Kind = TRpItemKind::ikText;
      item.Rect = {x, y, x + line.Width, y + metrics.LineHeight};
      item.Font = font;
      item.Baseline = metrics.Ascent;
      item.Color = View.Font.Color;
      item.Text = std::move(line.Text);
    }
    y += metrics.LineHeight;
  }
  AddFrame(Content, rect, View);
  return height;
}

void TRpPrepareRun::AddPictureView(TRpBandContent& Content, TRpPictureView& View, const TRpViewBox& Box) {
  if (View.ObjectType == rpObjectAddIn && FReport.OnLoadAddIn) FReport.OnLoadAddIn(View);
  const TRpRectF rect{Box.Left, Box.Top, Box.Left + Box.Width, Box.Top + Box.Height};
  AddFill(Content, rect, View.FillColor);
  // The same bytes as at the last print are not read again.
  TPictureRead& read = FPictures[&View];
  if (read.Bytes != View.Picture) {
    read.Bytes = View.Picture;
    read.Picture.reset();
    const QImage image = RpReadPicture(
        std::string_view(reinterpret_cast<const char*>(View.Picture.data()), View.Picture.size()));
    if (!image.isNull()) {
      auto made = std::make_shared<TRpPicture>();
      made->Bytes.assign(View.Picture.begin(), View.Picture.end());
      made->Kind = View.PictureKind;
      read.Picture = std::move(made);
      read.Width = image.width();
      read.Height = image.height();
    }
  }
  // An empty picture, or one that does not read, draws nothing.
  if (read.Picture) {
    const double width = read.Width, height = read.Height;
    TRpRectF target{rect.Left, rect.Top, rect.Left + width, rect.Top + height};
    if (View.Stretched) {
      target = rect;
      if (View.KeepAspect) {
        const double scale = std::min(rect.Width() / width, rect.Height() / height);
        const double w = width * scale, h = height * scale;
        target.Left = rect.Left + (rect.Width() - w) / 2;
        target.Top = rect.Top + (rect.Height() - h) / 2;
        target.Right = target.Left + w;
        target.Bottom = target.Top + h;
      }
    }
    TRpPreparedItem& item = Content.Items.emplace_back();
    item.Kind = TRpItemKind::ikPicture;
    item.Rect = target;
    item.Clip = rect;
    item.Picture = read.Picture;
  }
  AddFrame(Content, rect, View);
}

double TRpPrepareRun::AddView(TRpBandContent& Content, TRpView& View, const TRpBand& Band, const TRpViewBox& Box) {
  switch (View.Kind()) {
    case TRpObjectKind::Text:
      return AddTextView(Content, static_cast<TRpTextView&>(View), Box, View.Stretched && Band.Stretched);
    case TRpObjectKind::Picture:
      AddPictureView(Content, static_cast<TRpPictureView&>(View), Box);
      break;
    case TRpObjectKind::Line: {
      if (!HasColor(View.FrameColor)) break;
      const uint8_t style = View.FrameStyle >= 0 && View.FrameStyle <= fsDashDotDot
                                ? static_cast<uint8_t>(View.FrameStyle)
                                : rpLineSolid;
      if (View.FrameTyp & frbLeft) {
        AddLine(Content, Box.Left, Box.Top, Box.Left, Box.Top + Box.Height, View, style);
      } else {
        AddLine(Content, Box.Left, Box.Top, Box.Left + Box.Width, Box.Top, View, style);
      }
      break;
    }
    case TRpObjectKind::RichText: {
      // Filled and framed as a text view.
      TRpBandContent text;
      const double height =
          AddRichTextView(text, static_cast<TRpRichTextView&>(View), Box, View.Stretched && Band.Stretched);
      const TRpRectF rect{Box.Left, Box.Top, Box.Left + Box.Width, Box.Top + height};
      AddFill(Content, rect, View.FillColor);
      Content.Items.insert(Content.Items.end(), std::make_move_iterator(text.Items.begin()),
                           std::make_move_iterator(text.Items.end()));
      AddFrame(Content, rect, View);
      Content.Height = std::max(Content.Height, rect.Bottom);
      return height;
    }
    default:
      // Subreports print after their band (PrintSubReports).
      break;
  }
  return Box.Height;
}

TRpBandContent TRpPrepareRun::LayoutBand(TRpBand& Band) {
  if (TRpBandContent crossed; LayoutCross(Band, crossed)) return crossed;
  TRpBandContent content;
  content.Height = 0;
  // Views keep their distance from the band's left as it stands across.
  const TRpViewBox across = BandFrame(Band);
  const double shift = across.Left - Band.Left;
  // Views aligned to the band's top or bottom, or filling the rest of it,
  // wait for the band's height; their items keep their place in paint order.
  std::vector<std::pair<TRpView*, size_t>> vertical;
  for (TRpView* view : ViewsOf(Band)) {
    TRpViewBox box{view->Left + shift, double(view->Top - Band.Top), double(view->Width), double(view->Height)};
    switch (view->AlignInBand) {
      case aibLeft: box.Left = across.Left; break;
      case aibRight: box.Left = across.Left + across.Width - box.Width; break;
      case aibCenter: box.Left = across.Left + (across.Width - box.Width) / 2; break;
      case aibWidth:
        box.Left = across.Left;
        box.Width = across.Width;
        break;
      case aibBottom:
      case aibTop:
      case aibRest: vertical.emplace_back(view, content.Items.size()); continue;
      default: break;
    }
    AddView(content, *view, Band, box);
  }
  if (!vertical.empty()) {
    const double height = Band.Stretched ? std::max<double>(Band.Height, content.Height) : Band.Height;
    size_t inserted = 0;
    TRpBandContent aligned;
    for (auto [view, at] : vertical) {
      aligned.Items.clear();
      aligned.Height = 0;
      TRpViewBox box{view->Left + shift, double(view->Top - Band.Top), double(view->Width), double(view->Height)};
      if (view->AlignInBand == aibRest) {
        // From the view's top to the band's bottom.
        if (height - box.Top > 0) box.Height = height - box.Top;
      } else {
        box.Top = 0;
      }
      const double laid = AddView(aligned, *view, Band, box);
      if (view->AlignInBand == aibBottom && laid < height) {
        for (TRpPreparedItem& item : aligned.Items) Shift(item, 0, height - laid);
        aligned.Height += height - laid;
      }
      content.Height = std::max(content.Height, aligned.Height);
      content.Items.insert(content.Items.begin() + static_cast<ptrdiff_t>(at + inserted),
                           std::make_move_iterator(aligned.Items.begin()),
                           std::make_move_iterator(aligned.Items.end()));
      inserted += aligned.Items.size();
    }
  }
  // A band grows with its views only when it may stretch.
  content.Height = Band.Stretched ? std::max<double>(Band.Height, content.Height) : Band.Height;
  if (!Band.Stretched) {
    TRpBandContent inside;
    Split(content, content.Height, false, inside, false);
    inside.Height = Band.Height;
    return inside;
  }
  return content;
}

void TRpPrepareRun::Emit(TRpBandContent& Content, double X, double Y) {
  TRpPreparedItems& items = FOut.Pages[CurrentSheet()].Items;
  if (!FKeepItems) {
    Content.Items.clear();
    return;
  }
  if (items.empty()) items.ReserveBytes(FBytesPerPage);
  for (TRpPreparedItem& item : Content.Items) Shift(item, X, Y);
  items.Append(Content.Items);
  Content.Items.clear();
}

void TRpPrepareRun::PlaceContent(TRpBandContent& Content, bool Breaked) {
  while (true) {
    const double x = FColumn * (FColumnWidth + FPage->ColumnGap);
    const double free = FBottom - FY;
    if (Content.Height <= free + kEpsilon) {
      Emit(Content, x, FY);
      MarkPlaced();
      FY += Content.Height;
      return;
    }
    const bool empty = FY <= FDataTop + kEpsilon;
    if (empty && free <= kEpsilon) return;  // no room at all on this sheet
    if (!Breaked) {
      if (!empty) {
        NextColumnOrSheet();
        continue;
      }
      // Printed once, cut at the bottom.
      TRpBandContent part;
      Split(Content, free, true, part, false);
      Emit(part, x, FY);
      MarkPlaced();
      FY = FBottom;
      return;
    }
    double at = SplitPoint(Content, free);
    if (at <= kEpsilon) {
      if (!empty) {
        NextColumnOrSheet();
        continue;
      }
      at = free;  // a single line taller than the sheet
    }
    TRpBandContent part;
    Split(Content, at, false, part, true);
    // Blank space alone shows nothing of the row.
    const bool shown = !part.Items.empty();
    Emit(part, x, FY);
    if (shown) MarkPlaced();
    FY += at;
    NextColumnOrSheet();
  }
}

TRpBand* TRpPrepareRun::ChildOf(const TRpBand& Band) const {
  if (Band.ChildBand.empty() || FChildDepth >= kMaxChildDepth) return nullptr;
  TRpBand* child = FPage->FindBand(Band.ChildBand);
  return child != &Band ? child : nullptr;
}

void TRpPrepareRun::MakeRoom(const TRpBand& Band) {
  // A band takes at least its design height: one that does not fit goes on
  // before its texts are asked for, so the sheet it leaves ends with the
  // rows before it current.  A split band goes on only when a fresh column
  // holds it whole; a taller one starts where it stands.
  if (Band.Height > FBottom - FY + kEpsilon && FY > FDataTop + kEpsilon &&
      (!Band.Breaked || Band.Height <= FBottom - FColumnTop + kEpsilon)) {
    NextColumnOrSheet();
  }
}

void TRpPrepareRun::PrintBand(TRpBand* Band) {
  CheckError();
  if (PrintCell(Band)) return;
  MakeRoom(*Band);
  TRpBandContent content = LayoutBand(*Band);
  if (!PrintSubReports(*Band, content)) PlaceContent(content, Band->Breaked);
  if (TRpBand* child = ChildOf(*Band)) {
    ++FChildDepth;
    PrintBand(child);
    --FChildDepth;
  }
}

double TRpPrepareRun::PrintFixedBand(TRpBand* Band, double Y) {
  CheckError();
  TRpBandContent content = LayoutBand(*Band);
  const double height = content.Height;
  Emit(content, 0, Y);
  return height;
}
