// The KestrelPL colouring of the source editor, for modules and for jobs
// (which know the print-out keywords too).  Keywords ignore case; ".." to
// the line end and "{" to "}" (over lines) are comments in navy italic,
// strings in either quote green, keywords blue, numbers (with "0x" for hex)
// and the rest black.
//
// Styling always starts at a line start: whether a line begins inside a
// "{" comment is kept as the state of the line before, so a change restyles
// from its own line on.  A request that ends in the view (a jump far down a
// long text) styles only the lines shown where it may: lines above the view
// that no comment runs through start and end in the plain state, so they
// are left for when they come into view (StyleShownLines, before painting).
// This header brings in QScintilla: only the editor library and its
// benchmark include it.
#pragma once

#include <Qsci/qscilexercustom.h>

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

class TKestrelPLStyler : public QsciLexerCustom {
public:
  enum class TKind { Module, Job };
  enum TStyle { stDefault = 0, stComment = 1, stString = 2, stKeyword = 3, stNumber = 4, stSymbol = 5 };

  explicit TKestrelPLStyler(TKind Kind, QObject* Parent = nullptr);

  TKind Kind() const { return FKind; }
  // Word (UTF-8) is a keyword of this styler, ignoring case.
  bool IsKeyword(std::string_view Word) const;

  const char* language() const override;
  QString description(int Style) const override;
  QColor defaultColor(int Style) const override;
  QFont defaultFont(int Style) const override;
  QColor defaultPaper(int Style) const override;
  bool caseSensitive() const override { return false; }
  void styleText(int Start, int End) override;
  // Styles the lines left unstyled by styleText that are now in view.
  void StyleShownLines();

private:
  // Styles the lines First to Last (whole) starting in the comment state
  // InComment; the state at Last's end.
  bool StyleLines(long First, long Last, bool InComment);
  // The lines from Line on are the control's to ask for again.
  void ForgetUnstyledFrom(long Line);
  bool IsUnstyled(long Line) const;

  TKind FKind;
  std::unordered_set<std::string> FKeywords;
  // Lines [first, second) left unstyled, in order, all in the plain state.
  std::vector<std::pair<long, long>> FUnstyled;
};
