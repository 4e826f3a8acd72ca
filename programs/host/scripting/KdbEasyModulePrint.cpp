// The language procedures of the scripting host and the print-out they
// draw on the host's renderer.
//
// The procedures are plain functions: each forwards to the host that opened
// last and answers as the language's defaults do when there is none.  A
// print-out needs a renderer: without one BeginDocument refuses the run
// with error 9 ("Fehler in Ausgabeformat"), and the other procedures
// answer like a page of 10000 by 10000 units at 300 dots per inch on which
// a character measures 1 by 1.
#include <algorithm>
#include <string>

#include "foundation/KdbErrorCodes.h"
#include "programs/host/calls/KdbLanguageCalls.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/report/Renderer.h"

namespace {

// The forwards fall back on these without a host and the methods without a renderer, so a program
// gets the same answers in both cases.
constexpr int32_t DefaultPageSize = 10000;
constexpr int32_t DefaultResolution = 300;

// Building a std::u16string from a null pointer is undefined, so a null text becomes an empty one
// here before it reaches the host.
std::u16string TextOf(const char16_t* Text) { return Text ? std::u16string(Text) : std::u16string(); }

TKdbEasyScripting* Host() { return TKdbEasyScripting::ActiveHost(); }

// Answers the same error without a host as the host's BeginDocument does without a renderer, so a
// caller need not tell the two apart.
int32_t ForwardBeginDocument() { return Host() ? Host()->BeginDocument() : KdbErrorOutputFormat; }
int32_t ForwardBeginPage() { return Host() ? Host()->BeginPage() : 0; }
int32_t ForwardEndPage(int32_t State) { return Host() ? Host()->EndPage(State) : 0; }
void ForwardEndDocument() {
  if (Host()) Host()->EndDocument();
}

// The locals start with the defaults and the host overwrites them, so both values are set on
// either path. A caller may pass null for a measure it does not want.
void ForwardGetResolution(int32_t* Horizontal, int32_t* Vertical) {
  int32_t x = DefaultResolution, y = DefaultResolution;
  if (Host()) Host()->GetResolution(x, y);
  if (Horizontal) *Horizontal = x;
  if (Vertical) *Vertical = y;
}

void ForwardGetPageSize(int32_t* Width, int32_t* Height) {
  int32_t width = DefaultPageSize, height = DefaultPageSize;
  if (Host()) Host()->GetPageSize(width, height);
  if (Width) *Width = width;
  if (Height) *Height = height;
}

void ForwardTextOut(int32_t X, int32_t Y, const char16_t* Text) {
  if (Host()) Host()->TextOut(X, Y, TextOf(Text));
}

void ForwardAverageCharSize(int32_t* Width, int32_t* Height) {
  int32_t width = 1, height = 1;
  if (Host()) Host()->GetAverageCharSize(width, height);
  if (Width) *Width = width;
  if (Height) *Height = height;
}

// Without a host each character counts as 1 unit wide, and Length is held between 0 and the size
// of the text: for "abc" a Length of 5 gives 3 and a Length of -1 gives 0.
void ForwardGetTextExtent(const char16_t* Text, int32_t Length, int32_t* Width, int32_t* Height) {
  const std::u16string text = TextOf(Text);
  int32_t width = 0, height = 0;
  if (Host()) {
    Host()->GetTextExtent(text, Length, width, height);
  } else {
    // The size is capped at INT32_MAX before the cast; a larger one could turn negative, and
    // std::clamp needs an upper bound that is not below the lower.
    width = std::clamp<int32_t>(Length, 0, static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX)));
    height = 1;
  }
  if (Width) *Width = width;
  if (Height) *Height = height;
}

int32_t ForwardMoveTo(int32_t X, int32_t Y) { return Host() ? Host()->MoveTo(X, Y) : 0; }
int32_t ForwardLineTo(int32_t X, int32_t Y) { return Host() ? Host()->LineTo(X, Y) : 0; }

int32_t ForwardDrawPicture(const uint8_t* Bytes, int32_t Count, int32_t Kind, int32_t X, int32_t Y, int32_t Width,
                      int32_t Height) {
  return Host() ? Host()->DrawPicture(Bytes, Count, Kind, X, Y, Width, Height) : 0;
}

// The language hands flags over as integers; every value other than 0 counts as on.
int32_t ForwardSetBold(int32_t On) { return Host() ? Host()->SetBold(On != 0) : 0; }
int32_t ForwardSetItalic(int32_t On) { return Host() ? Host()->SetItalic(On != 0) : 0; }
int32_t ForwardSetFont(const char16_t* Name, int32_t Size, int32_t Italic, int32_t Bold, int32_t Underline) {
  return Host() ? Host()->SetFont(TextOf(Name), Size, Italic != 0, Bold != 0, Underline != 0) : 0;
}

int32_t ForwardDebugPaused(int32_t Paused) { return Host() ? Host()->DebugPaused(Paused != 0) : 0; }

}  // namespace

// The registered functions hold no host of their own but ask ActiveHost at each call, so a change
// of the active host needs no new registration.
void TKdbEasyScripting::RegisterCallbacks() {
  KdbSetPageCallbacks(ForwardBeginDocument, ForwardBeginPage, ForwardEndPage, ForwardEndDocument);
  KdbSetPrintCallbacks(ForwardGetResolution, ForwardGetPageSize, ForwardTextOut, ForwardAverageCharSize,
                       ForwardGetTextExtent, ForwardMoveTo, ForwardLineTo, ForwardDrawPicture);
  KdbSetFontCallbacks(ForwardSetBold, ForwardSetItalic, ForwardSetFont);
  KdbSetDebugCallback(ForwardDebugPaused);
}

// Must clear each group that RegisterCallbacks sets; a new callback has to be added in both
// places.
void TKdbEasyScripting::UnregisterCallbacks() {
  KdbSetPageCallbacks(nullptr, nullptr, nullptr, nullptr);
  KdbSetPrintCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  KdbSetFontCallbacks(nullptr, nullptr, nullptr);
  // A pause must not reach a host that is gone.
  KdbSetDebugCallback(nullptr);
}

// ---------------------------------------------------------------------------
// Page and font

int32_t TKdbEasyScripting::BeginDocument() {
  // The stored font is reset before the renderer is checked, so a refused document also loses the
  // font of the one before. A font set before BeginDocument does not survive it.
  FFontName = u"Arial";
  FFontSize = 10;
  FFontStyle = 0;
  if (!FRenderer) return KdbErrorOutputFormat;
  // The font is not sent here but by BeginPage. An exception from the renderer passes on to the
  // caller.
  FRenderer->BeginDoc();
  return 0;
}

// Sends the stored font again after the renderer has begun the page, so a font chosen on page 1
// still holds on page 2.
int32_t TKdbEasyScripting::BeginPage() {
  if (!FRenderer) return 0;
  FRenderer->BeginPage();
  FRenderer->SetFontName(FFontName);
  FRenderer->SetFontSize(FFontSize);
  FRenderer->SetFontStyle(FFontStyle);
  return 0;
}

int32_t TKdbEasyScripting::EndPage(int32_t) {
  if (FRenderer) FRenderer->EndPage();
  return 0;
}

void TKdbEasyScripting::EndDocument() {
  if (FRenderer) FRenderer->EndDoc();
}

// Replaces the whole style, unlike SetBold and SetItalic, which change one bit. The values are
// stored even without a renderer, and BeginPage sends them again on later pages.
int32_t TKdbEasyScripting::SetFont(const std::u16string& Name, int32_t Size, bool Italic, bool Bold,
                                   bool Underline) {
  FFontName = Name;
  FFontSize = Size;
  FFontStyle = (Bold ? cvFontBold : 0) | (Italic ? cvFontItalic : 0) | (Underline ? cvFontUnderline : 0);
  if (FRenderer) {
    FRenderer->SetFontName(FFontName);
    FRenderer->SetFontSize(FFontSize);
    FRenderer->SetFontStyle(FFontStyle);
  }
  return 0;
}

// Changes the bold bit alone: with bold and italic set, switching bold off leaves italic standing.
int32_t TKdbEasyScripting::SetBold(bool On) {
  FFontStyle = On ? FFontStyle | cvFontBold : FFontStyle & ~cvFontBold;
  if (FRenderer) FRenderer->SetFontStyle(FFontStyle);
  return 0;
}

int32_t TKdbEasyScripting::SetItalic(bool On) {
  FFontStyle = On ? FFontStyle | cvFontItalic : FFontStyle & ~cvFontItalic;
  if (FRenderer) FRenderer->SetFontStyle(FFontStyle);
  return 0;
}

// ---------------------------------------------------------------------------
// Measures and drawing

void TKdbEasyScripting::GetPageSize(int32_t& Width, int32_t& Height) {
  const TcvExtent size = FRenderer ? FRenderer->GetMappedPageSize(1) : TcvExtent{DefaultPageSize, DefaultPageSize};
  Width = size.X;
  Height = size.Y;
}

void TKdbEasyScripting::GetResolution(int32_t& Horizontal, int32_t& Vertical) {
  if (!FRenderer) {
    Horizontal = Vertical = DefaultResolution;
    return;
  }
  Horizontal = FRenderer->GetResolution().X;
  Vertical = FRenderer->GetResolution().Y;
}

// The renderer's TextOut takes no place, so the position has to be set first.
void TKdbEasyScripting::TextOut(int32_t X, int32_t Y, const std::u16string& Text) {
  if (!FRenderer) return;
  FRenderer->MoveTo(X, Y);
  FRenderer->TextOut(Text);
}

void TKdbEasyScripting::GetTextExtent(const std::u16string& Text, int32_t Length, int32_t& Width,
                                      int32_t& Height) {
  // Keeps the length inside the text before the renderer sees it; a negative Length measures
  // nothing, and one past the end measures the whole text.
  const int32_t length = std::clamp<int32_t>(Length, 0, static_cast<int32_t>(std::min<size_t>(Text.size(), INT32_MAX)));
  const TcvExtent extent = FRenderer ? FRenderer->TextExtent(Text, length) : TcvExtent{length, 1};
  Width = extent.X;
  Height = extent.Y;
}

void TKdbEasyScripting::GetAverageCharSize(int32_t& Width, int32_t& Height) {
  const TcvExtent size = FRenderer ? FRenderer->GetAverageCharSize() : TcvExtent{1, 1};
  Width = size.X;
  Height = size.Y;
}

int32_t TKdbEasyScripting::MoveTo(int32_t X, int32_t Y) {
  if (FRenderer) FRenderer->MoveTo(X, Y);
  return 0;
}

int32_t TKdbEasyScripting::LineTo(int32_t X, int32_t Y) {
  if (FRenderer) FRenderer->LineTo(X, Y);
  return 0;
}

int32_t TKdbEasyScripting::DrawPicture(const uint8_t* Bytes, int32_t Count, int32_t Kind, int32_t X, int32_t Y,
                                       int32_t Width, int32_t Height) {
  // Rejecting a Count of 0 or less also protects the cast below, where a negative value would
  // become a huge size_t. Nothing reaches the renderer in this case, not even the move.
  if (!FRenderer || !Bytes || Count <= 0) return 0;
  // A picture that cannot be drawn is left out; the print-out goes on.
  try {
    // The move comes before the drawing, so a picture that fails still leaves the position at X,
    // Y. Exceptions not derived from std::exception are passed on.
    FRenderer->MoveTo(X, Y);
    FRenderer->DrawGraphic(Bytes, static_cast<size_t>(Count), Kind, Width, Height);
  } catch (const std::exception&) {
  }
  return 0;
}
