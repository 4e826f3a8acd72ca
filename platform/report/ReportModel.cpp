// The report model's lists and the few routines of its objects.
#include "platform/report/ReportModel.h"

#include <cmath>

#include "platform/classlib/SysUtils.h"
#include "platform/data/DataLinks.h"
#include "platform/data/DataSet.h"

// One unit is 0.36 pixels, so 2970 gives 1069.2 and rounds to 1069, while 1 gives 0. The exact
// product never ends in a half, so the rule for ties never decides.
int32_t RpTenthMmToPixels(int32_t TenthMm) {
  double Mm = static_cast<double>(TenthMm) / 10.0;
  double Pixels = Mm / 5.0 * 18.0;
  int64_t Result = 0;
  TryRoundToInt64(Pixels, Result);  // always in range for a 32-bit input
  return static_cast<int32_t>(Result);
}

std::string TRpView::MemoText() const {
  std::string Text;
  for (size_t I = 0; I < Memo.size(); ++I) {
    // The break goes before each line but the first, so a memo of one empty line gives the same
    // empty text as a memo without lines.
    if (I > 0) Text += "\r\n";
    Text += Memo[I];
  }
  return Text;
}

void TRpView::SetMemoText(std::string_view Text) {
  // The old lines are freed before Text is read, so Text must not be a view of one of them.
  Memo.clear();
  if (Text.empty()) return;
  std::string Line;
  for (size_t I = 0; I < Text.size(); ++I) {
    char Ch = Text[I];
    if (Ch == '\r' || Ch == '\n') {
      Memo.push_back(std::move(Line));
      // A moved-from string has no definite content, so it is emptied before the next line is
      // gathered.
      Line.clear();
      // Skips the LF of a CR LF pair, which would otherwise add an empty line.
      if (Ch == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
    } else {
      Line += Ch;
    }
  }
  // A final line break opens no further line: "a\r\n" gives just "a".
  if (!Line.empty()) Memo.push_back(std::move(Line));
}

// Each class copies itself by its own type, so that its own fields come along. The caller owns the
// copy, which is on no page until AddObject takes it.
std::unique_ptr<TRpView> TRpBand::Clone() const { return std::make_unique<TRpBand>(*this); }
std::unique_ptr<TRpView> TRpTextView::Clone() const { return std::make_unique<TRpTextView>(*this); }
std::unique_ptr<TRpView> TRpPictureView::Clone() const { return std::make_unique<TRpPictureView>(*this); }
std::unique_ptr<TRpView> TRpLineView::Clone() const { return std::make_unique<TRpLineView>(*this); }
std::unique_ptr<TRpView> TRpRichTextView::Clone() const { return std::make_unique<TRpRichTextView>(*this); }
std::unique_ptr<TRpView> TRpSubReportView::Clone() const { return std::make_unique<TRpSubReportView>(*this); }

// --- Page ---

TRpView* TRpPage::Object(int32_t Index) const {
  if (Index < 0 || Index >= ObjectCount()) return nullptr;
  return FObjects[static_cast<size_t>(Index)].get();
}

// Object must not be null, since the searches below read through the entries. The returned pointer
// stays valid as the list grows, because only the owning pointers move.
TRpView* TRpPage::AddObject(std::unique_ptr<TRpView> Object) {
  FObjects.push_back(std::move(Object));
  return FObjects.back().get();
}

void TRpPage::RemoveObject(int32_t Index) {
  TRpView* Removed = Object(Index);
  if (Removed == nullptr) return;
  // This has to come before the erase, or views would keep a Parent that is already freed.
  for (auto& View : FObjects)
    if (View->Parent == Removed) View->Parent = nullptr;
  FObjects.erase(FObjects.begin() + Index);
}

int32_t TRpPage::IndexOf(const TRpView* Object) const {
  for (size_t I = 0; I < FObjects.size(); ++I)
    if (FObjects[I].get() == Object) return static_cast<int32_t>(I);
  return -1;
}

TRpView* TRpPage::FindObject(std::string_view Name) const {
  for (auto& View : FObjects)
    if (SameText(View->Name, Name)) return View.get();
  return nullptr;
}

TRpBand* TRpPage::FindBand(std::string_view Name) const {
  // The kind is tested first because only a band may be cast. A text view of the same name is
  // passed over here, though FindObject could return it.
  for (auto& View : FObjects)
    if (View->Kind() == TRpObjectKind::Band && SameText(View->Name, Name)) return static_cast<TRpBand*>(View.get());
  return nullptr;
}

int32_t TRpPage::SheetWidth() const {
  int32_t W = RpTenthMmToPixels(PaperWidth);
  int32_t H = RpTenthMmToPixels(PaperHeight);
  // For paper of 756 by 1069 pixels, landscape compares true with true and takes H, 1069; portrait
  // takes W, 756. SheetHeight needs the same test so that it gives the other side.
  return (Orientation == TRpOrientation::Landscape) == (W < H) ? H : W;
}

int32_t TRpPage::SheetHeight() const {
  int32_t W = RpTenthMmToPixels(PaperWidth);
  int32_t H = RpTenthMmToPixels(PaperHeight);
  return (Orientation == TRpOrientation::Landscape) == (W < H) ? W : H;
}

// --- Dataset ---

TDataSet* TRpDBDataSet::DataSet() const { return DataSource != nullptr ? DataSource->DataSet() : nullptr; }

void TRpDBDataSet::First() {
  if (TDataSet* Data = DataSet()) Data->First();
}

void TRpDBDataSet::Next() {
  if (TDataSet* Data = DataSet()) Data->Next();
}

void TRpDBDataSet::Prior() {
  if (TDataSet* Data = DataSet()) Data->Prior();
}

void TRpDBDataSet::Last() {
  if (TDataSet* Data = DataSet()) Data->Last();
}

// Having no dataset counts as the end, so a loop over First, Eof and Next stops at once where
// those moves do nothing.
bool TRpDBDataSet::Eof() const {
  TDataSet* Data = DataSet();
  return Data == nullptr || Data->Eof();
}

// --- Report ---

TRpPage* TRpReport::Page(int32_t Index) const {
  if (Index < 0 || Index >= PageCount()) return nullptr;
  return FPages[static_cast<size_t>(Index)].get();
}

TRpPage* TRpReport::AddPage() {
  FPages.push_back(std::make_unique<TRpPage>());
  return FPages.back().get();
}

void TRpReport::RemovePage(int32_t Index) {
  if (Index < 0 || Index >= PageCount()) return;
  FPages.erase(FPages.begin() + Index);
}

TRpDBDataSet* TRpReport::DataSetAt(int32_t Index) const {
  if (Index < 0 || Index >= DataSetCount()) return nullptr;
  return FDataSets[static_cast<size_t>(Index)].get();
}

// Names are not checked for duplicates; FindDataSet returns the one added first.
TRpDBDataSet* TRpReport::AddDataSet(std::string Name, TDataSource* Source) {
  FDataSets.push_back(std::make_unique<TRpDBDataSet>(std::move(Name), Source));
  return FDataSets.back().get();
}

void TRpReport::RemoveDataSet(TRpDBDataSet* DataSet) {
  for (auto It = FDataSets.begin(); It != FDataSets.end(); ++It) {
    if (It->get() != DataSet) continue;
    if (FDataSet == DataSet) FDataSet = nullptr;
    FDataSets.erase(It);
    // The erase made It invalid, so the loop must not go on.
    return;
  }
}

void TRpReport::ClearDataSets() {
  FDataSet = nullptr;
  FDataSets.clear();
}

TRpDBDataSet* TRpReport::FindDataSet(std::string_view Name) const {
  for (auto& Data : FDataSets)
    if (SameText(Data->Name, Name)) return Data.get();
  return nullptr;
}

void TRpReport::SetDataSet(TRpDBDataSet* Value) {
  if (Value != nullptr) {
    bool Own = false;
    // RemoveDataSet can only clear the main pointer for a dataset in this list, so another
    // report's would be left dangling. The throw comes before the assignment and leaves the old
    // choice in place.
    for (auto& Data : FDataSets) Own = Own || Data.get() == Value;
    if (!Own) throw Exception(std::string("The main dataset must be one of the report's datasets."));
  }
  FDataSet = Value;
}

// Raises nothing itself: a preparation stops when CheckError next sees the flag. A second call
// replaces the first text.
void TRpReport::SetError(std::string Text) {
  ErrorFlag = true;
  ErrorText = std::move(Text);
}

void TRpReport::ClearError() {
  ErrorFlag = false;
  ErrorText.clear();
}

namespace {
// Not owned, so whoever frees the current report has to set another one or null first.
TRpReport* TheCurrentReport = nullptr;
}

TRpReport* RpCurrentReport() { return TheCurrentReport; }
void RpSetCurrentReport(TRpReport* Report) { TheCurrentReport = Report; }
