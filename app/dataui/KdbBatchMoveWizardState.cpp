/*
 * Turns the user's choices of direction, source, file name and type into page visibility, button
 * states, a column mapping and text previews. Setters for the source side store the choice, run
 * FileCheck or ask for a column reload, and end in UpdatePages, which derives the visible pages
 * and captions afresh. The column half rests on three linked lists: FSources holds the listed
 * columns, FAvailable the indexes not yet assigned, and FAssigned one index or -1 per target.
 * Sources and targets must be set before the assign methods have anything to work on, and Mappings
 * then turns the assignments into text lines.
 */
#include "app/dataui/KdbBatchMoveWizardState.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "access/KdbExtTable.h"
#include "platform/classlib/NameCrossing.h"
#include "platform/classlib/SysUtils.h"

namespace {

// "Spalte #" entries: the text before the number.
constexpr const char* NumberedPrefix = "Spalte #";

// Looks at the last path component only, so "dir.x/a.Dat" gives ".dat" and a name without a dot
// gives an empty string.
std::string LowerExtension(const std::string& Name) {
  std::string ext = std::filesystem::path(Name).extension().string();
  // The parameter is unsigned char because std::tolower is undefined for negative values, which
  // bytes of non-ASCII names would be where char is signed.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

}  // namespace

TKdbBatchMoveWizardState::TKdbBatchMoveWizardState() {
  // The error_code overload does not throw, so a path that cannot be examined counts as not
  // existing.
  FileExists = [](const std::string& Name) {
    std::error_code error;
    return std::filesystem::is_regular_file(NameToPlatform(Name), error);
  };
  // Until a real question is installed the answer is No, so an export does not pass over an
  // existing file by default.
  AskOverwrite = [](const std::string&) { return false; };
}

// ---------------------------------------------------------------------------
// Direction and source

void TKdbBatchMoveWizardState::SetDirections(int32_t Directions) {
  // 0 leaves export off and 1 leaves import off, while 2 enables both and starts in export,
  // because only 0 selects import below.
  FImportEnabled = Directions != 1;
  FExportEnabled = Directions != 0;
  ClickDirection(Directions == 0);
}

void TKdbBatchMoveWizardState::ClickDirection(bool Import) {
  FImport = Import;
  // Export has no ODBC source, so the choice is dropped here, before FileCheck, which would
  // otherwise test the query instead of the file name.
  if (!Import) {
    FAdoSource = false;
    FAdoChoiceEnabled = false;
    FExportAllEnabled = true;
    // FilterSet and AdoAvailable are plain fields read at the moment of the click. Set them before
    // calling this, or click again after changing them.
    FExportFilteredEnabled = FilterSet;
  } else {
    FAdoChoiceEnabled = AdoAvailable;
    FExportAllEnabled = false;
    FExportFilteredEnabled = false;
  }
  if (FileCheck()) ReloadColumns();
  UpdatePages();
}

void TKdbBatchMoveWizardState::ChooseAdoSource(bool Ado) {
  // A request for the ODBC source is ignored while the choice is disabled, and the file stays the
  // source.
  FAdoSource = Ado && FAdoChoiceEnabled;
  if (FileCheck()) ReloadColumns();
  UpdatePages();
}

TWizardFileType TKdbBatchMoveWizardState::FileTypeOfName(const std::string& Name) {
  const std::string ext = LowerExtension(Name);
  if (ext == ".dbf") return wftDBase;
  if (ext == ".xml") return wftXml;
  if (ext == ".dat") return wftKdb;
  return wftText;
}

void TKdbBatchMoveWizardState::SetFileNameOnly(const std::string& Name) {
  // Giving the same name again keeps the refusal, so leaving and re-entering the field does not
  // bring the question back.
  if (Name != FFileName) FRefusedName.clear();
  FFileName = Name;
}

void TKdbBatchMoveWizardState::TypeFileName(const std::string& Name) {
  SetFileNameOnly(Name);
  FFileType = FileTypeOfName(Name);
  // This check may ask the overwrite question. UpdatePages runs the check again straight after,
  // and the remembered Yes or No keeps it from asking twice.
  if (FileCheck()) FConfirmedName = FFileName;
  UpdatePages();
}

void TKdbBatchMoveWizardState::LeaveFileName() {
  if (FileCheck()) ReloadColumns();
  UpdatePages();
}

void TKdbBatchMoveWizardState::ChooseFileName(const std::string& Name, bool Confirmed) {
  SetFileNameOnly(Name);
  // Must be stored before UpdatePages, whose FileCheck would otherwise ask about a file the dialog
  // has already asked about.
  if (Confirmed) FConfirmedName = Name;
  FAdoSource = false;
  ReloadColumns();
  UpdatePages();
}

void TKdbBatchMoveWizardState::ClickFileType(TWizardFileType Type) {
  FFileType = Type;
  if (FileCheck()) ReloadColumns();
  UpdatePages();
}

// The ODBC source passes while its query is open.  A file: a name is
// needed; an import reads an existing file; an export writes a new file,
// or over one the user agreed to replace.  After a No the name is refused
// without asking again until it changes.
bool TKdbBatchMoveWizardState::FileCheck() {
  // Comes first because the ODBC source needs no file name, and one left over from earlier must
  // not decide the result.
  if (FAdoSource) return AdoOpen;
  if (FFileName.empty()) return false;
  if (FImport) return FileExists(FFileName);
  // A confirmed name passes without another look at the disk, and a new file passes without a
  // question.
  if (FFileName == FConfirmedName || !FileExists(FFileName)) return true;
  if (FFileName == FRefusedName) return false;
  if (!AskOverwrite(FFileName)) {
    // Every UpdatePages ends up here, so without this note each refresh after a No would ask
    // again.
    FRefusedName = FFileName;
    return false;
  }
  FConfirmedName = FFileName;
  return true;
}

void TKdbBatchMoveWizardState::ReloadColumns() {
  if (OnReloadColumns) OnReloadColumns();
}

// ---------------------------------------------------------------------------
// Pages and buttons

void TKdbBatchMoveWizardState::UpdatePages() {
  // Evaluated once and reused for all pages, so they agree with each other. In an export this call
  // can open the overwrite question.
  const bool passes = FileCheck();
  FPageVisible[wpDataSource] = true;
  // An import shows this page for every file type but XML, dBase and KestrelDB tables included,
  // whereas an export shows it for text files only.
  FPageVisible[wpTextFileFormat] =
      !FAdoSource && passes && (FImport ? FFileType != wftXml : FFileType == wftText);
  FPageVisible[wpColumnMapping] = FImport && passes;
  FPageVisible[wpBatchMode] = FImport && passes;
  FPageVisible[wpTransfer] = passes;
  // The current page may just have been hidden, for example when the import file disappeared. This
  // must precede the button states below, which depend on FPage.
  if (!FPageVisible[size_t(FPage)]) FPage = wpDataSource;
  FSqlEnabled = AdoAvailable && FAdoSource && AdoConnected;
  FSelectAdoEnabled = AdoAvailable && FAdoSource;
  FConnectedVisible = AdoAvailable && AdoConnected;
  FBackEnabled = FPage != wpDataSource;
  if (FPage == wpTransfer) {
    FContinueCaption = "Transfer";
    // Once TransferDone has run, nothing in this class sets FTransferred back, so the button stays
    // off for the life of the object.
    FContinueEnabled = !FTransferred;
  } else {
    FContinueCaption = "Weiter";
    FContinueEnabled = NextPage() >= 0;
  }
  FCloseCaption = FSucceeded ? "Schließen" : "Abbrechen";
}

// Skips hidden pages: with pages 0, 2, 3 and 4 visible, as for an XML import, the step from 0
// leads to 2.
int32_t TKdbBatchMoveWizardState::NextPage() const {
  for (int32_t page = FPage + 1; page < WizardPageCount; ++page)
    if (FPageVisible[size_t(page)]) return page;
  return -1;
}

int32_t TKdbBatchMoveWizardState::PreviousPage() const {
  for (int32_t page = FPage - 1; page >= 0; --page)
    if (FPageVisible[size_t(page)]) return page;
  return -1;
}

void TKdbBatchMoveWizardState::GoTo(int32_t Page) {
  // An invalid or hidden page is ignored, so the -1 of NextPage or PreviousPage can be passed
  // straight in.
  if (Page >= 0 && Page < WizardPageCount && FPageVisible[size_t(Page)]) FPage = Page;
  UpdatePages();
}

void TKdbBatchMoveWizardState::TransferDone(bool Succeeded) {
  FTransferred = true;
  FSucceeded = Succeeded;
  UpdatePages();
}

// ---------------------------------------------------------------------------
// Columns and mapping

void TKdbBatchMoveWizardState::SetTargets(std::vector<TWizardTargetColumn> Targets) {
  FTargets = std::move(Targets);
  // FAssigned has to keep exactly one entry per target, because the other methods index both
  // vectors with the same line number.
  FAssigned.assign(FTargets.size(), -1);
  SelectedLine = 0;
  RebuildLines();
}

// Without a header the reader names the columns itself, so each is listed
// by its number and first value.  Blank names are left out.
void TKdbBatchMoveWizardState::SetSourceColumns(const std::vector<std::string>& Names,
                                                const std::vector<std::string>& FirstRow) {
  FSources.clear();
  // Only an import of a text file without header is numbered. Header and the file type are read
  // here, so the list has to be rebuilt when either changes.
  const bool numbered = !FImport || FAdoSource || FFileType != wftText ? false : !Header;
  for (size_t i = 0; i < Names.size(); ++i) {
    TWizardSourceColumn column;
    // Counts the source's columns before blank names are skipped: of "Ort", "", "Name" the last
    // keeps number 3 although it is the second entry listed.
    column.Number = int32_t(i + 1);
    column.Name = Names[i];
    column.Numbered = numbered;
    if (numbered) {
      // A first row shorter than the names gives an empty value, as in "Spalte #3 ()".
      const std::string value = i < FirstRow.size() ? Trim(FirstRow[i]) : std::string();
      column.Entry = NumberedPrefix + std::to_string(i + 1) + " (" + value + ")";
    } else {
      if (Trim(Names[i]).empty()) continue;
      column.Entry = Names[i];
    }
    FSources.push_back(std::move(column));
  }
  FAvailable.clear();
  for (size_t i = 0; i < FSources.size(); ++i) FAvailable.push_back(i);
  // The old assignments are indexes into the previous FSources and would point at wrong or absent
  // columns.
  FAssigned.assign(FTargets.size(), -1);
  SelectedLine = 0;
  SelectedSource = 0;
  RebuildLines();
}

void TKdbBatchMoveWizardState::ClearSourceColumns() { SetSourceColumns({}, {}); }

std::vector<std::string> TKdbBatchMoveWizardState::AvailableSources() const {
  std::vector<std::string> entries;
  for (size_t index : FAvailable) entries.push_back(FSources[index].Entry);
  return entries;
}

void TKdbBatchMoveWizardState::RebuildLines() {
  FLines.clear();
  for (size_t i = 0; i < FTargets.size(); ++i) {
    std::string line = FTargets[i].Name;
    if (FAssigned[i] >= 0) line += "=" + FSources[size_t(FAssigned[i])].Entry;
    FLines.push_back(line);
  }
}

// The source back into the list at its place in the source's order.
static void ReturnSource(std::vector<size_t>& Available, size_t Source) {
  // The binary search needs Available in ascending order, which the insertion preserves: returning
  // 2 to {0, 3} gives {0, 2, 3}.
  Available.insert(std::lower_bound(Available.begin(), Available.end(), Source), Source);
}

void TKdbBatchMoveWizardState::Assign() {
  if (FAvailable.empty() || SelectedLine < 0 || size_t(SelectedLine) >= FTargets.size()) return;
  // A selection outside the list, such as -1 for none, is moved to the nearest entry. The list is
  // known not to be empty here, so the upper bound is at least 0.
  const size_t position = size_t(std::clamp<int32_t>(SelectedSource, 0, int32_t(FAvailable.size()) - 1));
  const size_t source = FAvailable[position];
  // The chosen source is removed before the line's former one goes back, since that insertion
  // could shift the entry at position.
  FAvailable.erase(FAvailable.begin() + std::ptrdiff_t(position));
  if (FAssigned[size_t(SelectedLine)] >= 0) ReturnSource(FAvailable, size_t(FAssigned[size_t(SelectedLine)]));
  FAssigned[size_t(SelectedLine)] = int32_t(source);
  // Moves on to the next target so that repeated calls fill the lines in turn; on the last target
  // the selection stays.
  if (size_t(SelectedLine) + 1 < FTargets.size()) ++SelectedLine;
  // Keeping the position selects the entry that moved up into the gap. If the last entry was
  // taken, the new last one is selected.
  SelectedSource = FAvailable.empty() ? 0 : std::min<int32_t>(int32_t(position), int32_t(FAvailable.size()) - 1);
  RebuildLines();
}

void TKdbBatchMoveWizardState::Unassign() {
  if (SelectedLine < 0 || size_t(SelectedLine) >= FTargets.size()) return;
  int32_t& assigned = FAssigned[size_t(SelectedLine)];
  if (assigned < 0) return;
  ReturnSource(FAvailable, size_t(assigned));
  assigned = -1;
  RebuildLines();
}

void TKdbBatchMoveWizardState::AssignAll() {
  SelectedSource = 0;
  SelectedLine = 0;
  while (!FAvailable.empty() && !FTargets.empty()) {
    // Has to be read before Assign, which stops advancing at the last line. Without the break,
    // surplus sources would be swapped on that line forever: with 2 targets and 4 sources the loop
    // ends after two calls and leaves two sources.
    const bool last = size_t(SelectedLine) + 1 == FTargets.size();
    Assign();
    if (last) break;
  }
}

void TKdbBatchMoveWizardState::UnassignAll() {
  for (int32_t& assigned : FAssigned)
    if (assigned >= 0) ReturnSource(FAvailable, size_t(assigned)), assigned = -1;
  RebuildLines();
}

void TKdbBatchMoveWizardState::AutoAssign(bool ByName) {
  UnassignAll();
  for (size_t line = 0; line < FTargets.size() && !FAvailable.empty(); ++line) {
    // By position the first remaining source is taken each time, and its removal below makes the
    // next one first, so line n receives source n.
    size_t position = 0;
    if (ByName) {
      // Compares the text shown in the list. Of several equal entries the first is used up and the
      // next stays available for a later target.
      auto found = std::find_if(FAvailable.begin(), FAvailable.end(),
                                [&](size_t s) { return SameText(FSources[s].Entry, FTargets[line].Name); });
      // A target without a namesake stays unassigned, and the search goes on with the next target.
      if (found == FAvailable.end()) continue;
      position = size_t(found - FAvailable.begin());
    }
    FAssigned[line] = int32_t(FAvailable[position]);
    FAvailable.erase(FAvailable.begin() + std::ptrdiff_t(position));
  }
  SelectedLine = 0;
  SelectedSource = 0;
  RebuildLines();
}

// Files other than a KestrelDB table map by column number ("T=$n"); a
// KestrelDB table and the ODBC source by name ("T=Name"), a numbered
// column always by number.  An auto-increment target is left to the engine
// while new numbers are made on import.
std::vector<std::string> TKdbBatchMoveWizardState::Mappings() const {
  std::vector<std::string> lines;
  const bool byName = FAdoSource || FFileType == wftKdb;
  for (size_t i = 0; i < FTargets.size(); ++i) {
    if (FAssigned[i] < 0) continue;
    if (FImport && RecalcAutoInc && FTargets[i].AutoInc) continue;
    const TWizardSourceColumn& source = FSources[size_t(FAssigned[i])];
    const std::string number = std::string("$").append(std::to_string(source.Number));
    // For a fourth file column "Nr" this gives "Nr=$4" from a text file but "Nr=Nr" from a
    // KestrelDB table.
    lines.push_back(FTargets[i].Name + "=" + (byName && !source.Numbered ? source.Name : number));
  }
  return lines;
}

// ---------------------------------------------------------------------------
// Previews

std::vector<std::string> TKdbBatchMoveWizardState::ExportPreview(const std::vector<std::string>& Names,
                                                                 const std::vector<std::vector<std::string>>& Rows,
                                                                 bool Header, char Quote, char Separator, bool More) {
  auto line = [&](const std::vector<std::string>& Values) { return ExtTextRow(Values, Quote, Separator); };
  std::vector<std::string> lines;
  if (Header) lines.push_back(line(Names));
  // Without rows one line of empty values stands in, one per name, so two columns show a single
  // separator.
  if (Rows.empty()) lines.push_back(line(std::vector<std::string>(Names.size())));
  for (size_t i = 0; i < Rows.size() && i < 10; ++i) lines.push_back(line(Rows[i]));
  // The caller decides about this line; it does not follow from the limit of 10 rows above.
  if (More) lines.push_back("<<< ----- >>>");
  return lines;
}

bool TKdbBatchMoveWizardState::LooksLikeUtf8(const std::string& Bytes) {
  bool multiByte = false;
  size_t i = 0;
  while (i < Bytes.size()) {
    const auto c = static_cast<unsigned char>(Bytes[i]);
    // The leading bits of the first byte give the sequence length: 0xC3 shifted by 5 is 0x6, so 2
    // bytes, while 0xFC fits no pattern and gives 0.
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII characters, and lead bytes above 0xF4
    // lie beyond the Unicode range.
    if (length == 0 || (length == 2 && c < 0xC2) || c > 0xF4) return false;
    for (size_t k = 1; k < length; ++k) {
      // The unfinished sequence itself does not count, so the result depends on whether a complete
      // one came before it.
      if (i + k >= Bytes.size()) return multiByte;  // cut at the end
      if ((static_cast<unsigned char>(Bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    multiByte = multiByte || length > 1;
    i += length;
  }
  // Pure ASCII ends here with false, because it reads the same in either encoding and proves
  // nothing.
  return multiByte;
}
