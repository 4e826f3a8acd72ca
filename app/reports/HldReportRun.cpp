// The report component at run time: its tables, the order and selection of
// the primary table, the evaluation of bracketed texts and the output of
// the prepared pages.
#include <algorithm>
#include <cctype>

#include "access/KdbBlobIndexCalls.h"
#include "access/KdbDatabase.h"
#include "access/KdbMarkCalls.h"
#include "access/KdbSessionCalls.h"
#include "access/KdbStatementCalls.h"
#include "access/KdbTableCalls.h"
#include "access/KdbTableComponent.h"
#include "app/forms/model/HldRecordStrings.h"
#include "app/reports/HldPictureView.h"
#include "app/reports/HldReport.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/DataLinks.h"
#include "platform/report/ReportExport.h"
#include "platform/report/ReportPrepare.h"
#include "platform/report/ui/ReportPreview.h"
#include "platform/report/ui/ReportPreviewForm.h"
#include "platform/report/ui/ReportPrint.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Printers.h"

using TTableComponent = KdbDataSet::TKdbTable;

namespace {

// The file name without folder and extension.
std::string FileBase(const std::string& Name) {
  // The name is cut at the last dot, but a dot at the very start counts as part of the name:
  // "data/Kunde.dat" gives "Kunde", "A.b.dat" gives "A.b", and ".dat" stays ".dat".
  const size_t slash = Name.rfind('/');
  std::string base = slash == std::string::npos ? Name : Name.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  return base;
}

// Text is in the ANSI code page. Literals with umlauts therefore go through Utf8ToAnsi before they
// come here, or the widening would garble them.
void ShowError(const std::string& Text) { MessageBox(AnsiToWide(Text), u"Fehler", MB_OK | MB_ICONERROR); }

std::string Trim(const std::string& Text) {
  const size_t first = Text.find_first_not_of(' ');
  // Blank or empty text leaves here, because the length computed below needs a first and a last
  // character: " ab " has them at 1 and 2, which gives two characters.
  if (first == std::string::npos) return {};
  return Text.substr(first, Text.find_last_not_of(' ') - first + 1);
}

// The band a view stands on, or the view itself for a band.
std::string BandName(const TRpView* View) {
  if (!View) return {};
  if (View->Kind() == TRpObjectKind::Band || !View->Parent) return View->Name;
  return View->Parent->Name;
}

// Puts the cursor in the order Name: "" or "Nummer" record order,
// "Markierung" the marks, else an index.
void SetCursorOrder(TKdbCursorHandle Cursor, const std::string& Name, uint8_t SwapMarks) {
  // A result other than 0 becomes an exception, so an order that cannot be set ends the run
  // instead of printing in whatever order the cursor had.
  if (KdbSetIndex(Cursor, Name.c_str(), SwapMarks) != 0) {
    throw EHldReportError(Format("Index %s existiert nicht", {Name}));
  }
}

}  // namespace

TcvReport::TcvReport(TComponent* AOwner) : TComponent(AOwner) {}

TcvReport::~TcvReport() {
  // The report keeps datasets over this component's sources and calls its
  // handlers: both go with it.
  SetReport(nullptr);
}

// Unhooks the old report before it hooks the new one, since the handlers capture this component
// and the datasets use its sources. Null just detaches. It may be called before or after
// SetTables: tables that exist already get their datasets here, later ones get them there.
void TcvReport::SetReport(TRpReport* Value) {
  if (FReport) {
    FReport->ClearDataSets();
    FReport->OnGetValue = nullptr;
    FReport->OnBeginPage = nullptr;
    FReport->OnBeginDoc = nullptr;
    FReport->OnEndDoc = nullptr;
    FReport->OnLoadAddIn = nullptr;
  }
  FReport = Value;
  if (!FReport) return;
  FReport->OnGetValue = [this](const std::string& Name, TVariant& Value, bool& Assigned) {
    DoGetValue(Name, Value, Assigned);
  };
  FReport->OnBeginPage = [this](int32_t PageIndex) { DoBeginPage(PageIndex); };
  FReport->OnBeginDoc = [this] { DoBeginDoc(); };
  FReport->OnEndDoc = [this] { DoEndDoc(); };
  FReport->OnLoadAddIn = [this](TRpPictureView& View) { DoLoadAddIn(View); };
  // Dataset i must belong to table i. SetTables adds them in the same order, and SetPrimaryTable
  // picks the dataset by the table's index.
  for (size_t i = 0; i < FTables.size(); ++i) {
    FReport->AddDataSet("FR_" + FTables[i]->Name(), FDataSources[i].get());
  }
}

// Builds tables of the report's own from the listed ones, taking over the database and table names
// but neither the cursor nor the open state. Entries of other classes are skipped. The new tables
// stay closed until SetPrimaryTable opens them.
void TcvReport::SetTables(const std::vector<TComponent*>& List) {
  // Users go before what they use: the datasets point to the sources, and the sources to the
  // tables.
  if (FReport) FReport->ClearDataSets();
  FDataSources.clear();
  FTables.clear();
  for (TComponent* item : List) {
    auto* source = dynamic_cast<TTableComponent*>(item);
    if (!source) continue;
    const std::string base = MakeValidIdentifier(FileBase(source->TableName()));
    std::string name = base;
    auto taken = [&](const std::string& Name) {
      return std::any_of(FTables.begin(), FTables.end(),
                         [&](const std::unique_ptr<TTableComponent>& T) { return SameText(T->Name(), Name); });
    };
    // The first table keeps the plain name and the next ones are numbered from 1: A_B, A_B1, A_B2.
    // The dataset names are built from these, so they stay distinct as well.
    for (int32_t n = 1; taken(name); ++n) name = base + std::to_string(n);
    auto table = std::make_unique<TTableComponent>(nullptr);
    table->SetName(name);
    table->SetDatabaseName(source->DatabaseName());
    table->SetTableName(source->TableName());
    auto dataSource = std::make_unique<TDataSource>(nullptr);
    dataSource->SetDataSet(table.get());
    if (FReport) FReport->AddDataSet("FR_" + name, dataSource.get());
    // Both lists grow together and keep one index per table. Moving the owning pointers leaves the
    // objects where they are, so the pointers handed out above stay valid.
    FTables.push_back(std::move(table));
    FDataSources.push_back(std::move(dataSource));
  }
}

KdbDataSet::TKdbTable* TcvReport::Table(int32_t Index) const {
  return Index >= 0 && Index < TableCount() ? FTables[size_t(Index)].get() : nullptr;
}

KdbDataSet::TKdbTable* TcvReport::FindTable(std::string_view Name) const {
  for (const auto& table : FTables) {
    // Compares the name of the table, not the numbered component name, so a table whose component
    // became A_B1 is still looked up by its own name. The first match wins.
    if (SameText(table->GetBaseName(), Name)) return table.get();
  }
  return nullptr;
}

TDataSource* TcvReport::FindDataSource(const TTableComponent* Table) const {
  for (const auto& source : FDataSources) {
    if (source->DataSet() == Table) return source.get();
  }
  return nullptr;
}

// Keeps the name even when no such table is listed, so that PrepareReport can name it in its
// error. Master links are set first and the tables opened last, found primary table or not. The
// module learns of the table only if SetModule ran before.
void TcvReport::SetPrimaryTable(const std::string& Name) {
  FPrimaryTableName = Name;
  if (TTableComponent* primary = FindTable(Name)) {
    if (FModule) FModule->SetPrimaryTable(primary);
    if (FReport) {
      for (size_t i = 0; i < FTables.size(); ++i) {
        if (FTables[i].get() == primary) FReport->SetDataSet(FReport->DataSetAt(int32_t(i)));
      }
    }
    KdbDataSet::TKdbDatabase* database = primary->GetDatabase();
    const int16_t session = database ? database->SessionHandle() : 0;
    // When the relation is not found, the message shows and the linking below is skipped, but the
    // loop at the end still opens the tables.
    const TKdbResult relation = KdbFindTable(session, AnsiToWide(primary->TableName()).c_str());
    if (KdbSetPrimaryTable(session, relation) != 0) {
      ShowError("Error while setting primary table for report - relation not found");
    } else {
      for (const auto& table : FTables) {
        const TKdbResult own = KdbFindTable(session, AnsiToWide(table->TableName()).c_str());
        // The limits are one less than the buffers, which leaves room for the closing zero.
        char masterFields[256] = {}, ownFields[256] = {};
        const TKdbResult master = KdbGetMasterLink(own, masterFields, ownFields, 255, 255);
        // No master, or an error code: the table stays unlinked.
        if (master <= 0) continue;
        char masterName[41] = {};
        KdbGetTableName(master, masterName, 40, 0);
        // The link is made only when the master belongs to the report too, since its data source
        // has to come from this component.
        if (TTableComponent* masterTable = FindTable(FileBase(masterName))) {
          table->SetMasterSource(FindDataSource(masterTable));
          table->SetMasterFields(masterFields);
          table->SetDetailFields(ownFields);
        }
      }
    }
  }
  // Exceptions are caught table by table, so one unreadable file shows its message and the
  // remaining tables still open.
  for (const auto& table : FTables) {
    try {
      table->Open();
    } catch (const Exception& E) {
      ShowError(Format(Utf8ToAnsi("Beim Öffnen der Tabelle %s ist ein Fehler aufgetreten."),
                       {FileBase(table->TableName()) + ".dat"}) +
                "\n" + WideToAnsi(E.Message()));
    }
  }
}

TcvReport& TcvReport::SetModule(TKdbEasyModule* Module) {
  FModule = Module;
  return *this;
}

// Turns the selection into marks on the cursor and then prints the mark list; without a selection
// the cursor simply takes the wanted order. With "BetragIdx" and "KundeNr = 1" the hits are
// marked, the marks sorted by the index definition, and the cursor set to "Markierung".
void TcvReport::OrderAndSelect(TTableComponent& Primary) {
  const TKdbCursorHandle cursor = Primary.Cursor();
  const bool selecting = !Selection.empty();
  if (selecting) {
    // The cursor marks only among the records it shows: one that shows its
    // marks leaves them, keeping them, so the selection adds to them from
    // every record.
    if (KdbGetCurrentIndex(cursor) == KdbCurrentIndexMarkList) {
      // A negative count is an error code. It becomes 0 before the conversion to size_t, which
      // would turn it into a huge length.
      std::vector<int32_t> kept(size_t(std::max<TKdbResult>(KdbGetMarkCount(cursor), 0)));
      if (!kept.empty()) KdbGetMarks(cursor, kept.data());
      SetCursorOrder(cursor, "Nummer", 1);
      if (!kept.empty()) KdbMarkRecords(cursor, kept.data(), int32_t(kept.size()));
    }
    // The marks come in record order, so that "Nummer" prints the selected
    // records in that order.
    if (SortOrder == "Nummer") SetCursorOrder(cursor, "Nummer", 0);
    // Only a negative result is an error in the condition. A selection without hits is none and
    // goes on with the marks there are.
    if (KdbFindByCondition(cursor, AnsiToWide(Selection).c_str(), 1, nullptr) < 0) {
      throw EHldReportError(Format(Utf8ToAnsi("Die Auswahl \"%s\" des Berichts ist fehlerhaft."), {Selection}));
    }
  }
  std::string index = SortOrder;
  if (index == "Markierung") {
    SetCursorOrder(cursor, "Markierung", 1);
  } else if (index == "Nummer") {
    // With a selection the selected records print in record order.
    SetCursorOrder(cursor, selecting ? "Markierung" : "Nummer", selecting ? 1 : 0);
  } else if (!index.empty() || selecting) {
    // This is reached with an empty order only when there is a selection. The hits then follow the
    // index the module's primary table has at the moment, or stay in the marks' own order if it
    // has none.
    if (index.empty()) index = FModule && FModule->PrimaryTable() ? FModule->PrimaryTable()->IndexName() : "";
    if (!selecting) {
      SetCursorOrder(cursor, index, 0);
    } else {
      char definition[1025] = {};
      // If the definition cannot be read, the marks print unsorted and no error is raised. Without
      // a selection, an unknown index does raise one, through SetCursorOrder.
      if (!index.empty() && KdbGetIndexDefinition(Primary.Relation(), index.c_str(), definition, 1024, 1, 0) >= 0) {
        KdbSortMarks(cursor, definition);
      }
      SetCursorOrder(cursor, "Markierung", 1);
    }
  }
}

// Checks template, primary table and module first, so a run that cannot start leaves the cursor
// and the earlier pages alone. Then it orders and selects, adjusts the bands, and prepares the
// pages into FPages.
void TcvReport::PrepareReport() {
  if (!FReport) throw EHldReportError(Utf8ToAnsi("Dem Bericht ist keine Berichtsvorlage zugeordnet."));
  TTableComponent* primary = GetPrimaryTable();
  if (!primary) {
    throw EHldReportError(Format(Utf8ToAnsi("Die Tabelle %s des Berichts wurde nicht gefunden."), {FPrimaryTableName}));
  }
  if (!FModule) throw EHldReportError(Utf8ToAnsi("Der Bericht hat kein Modul."));
  // A failed open in SetPrimaryTable was only shown in a message box. Here the exception goes on
  // to the caller and ends the run.
  if (!primary->Active()) primary->Open();
  OrderAndSelect(*primary);
  // OrderAndSelect works on the cursor directly, past the component, so the component has to read
  // its position and records anew.
  primary->Refresh();
  for (int32_t p = 0; p < FReport->PageCount(); ++p) {
    TRpPage& page = *FReport->Page(p);
    for (int32_t i = 0; i < page.ObjectCount(); ++i) {
      TRpView& view = *page.Object(i);
      if (auto* band = dynamic_cast<TRpBand*>(&view)) {
        // The band types listed keep their settings; the others may grow with their text and break
        // across pages.
        switch (band->BandType) {
          case btPageFooter:
          case btOverlay:
          case btColumnHeader:
          case btColumnFooter:
          case btCrossData:
          case btCrossFooter: break;
          default:
            band->Stretched = true;
            band->Breaked = true;
        }
      } else if (view.Kind() == TRpObjectKind::Text) {
        std::string text = view.MemoText();
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        // The number of pages is known only after a full pass, so a text that mentions it, in
        // upper or lower case, switches on the second pass. The flag is never switched off here.
        if (text.find("TOTALPAGES") != std::string::npos) FReport->DoublePass = true;
      }
    }
  }
  FRunMessages.clear();
  FFailedTexts.clear();
  FPages.Clear();
  FReport->ClearError();
  // The "Report" object lives only during the run, also when it fails.
  struct TEndRun {
    TcvReport& Report;
    // Runs on return and on an exception alike. If OnEndDoc has ended the run already, the handle
    // is -1 by now and the object is not unregistered twice.
    ~TEndRun() { Report.DoEndDoc(); }
  } endRun{*this};
  if (!::PrepareReport(*FReport, FPages)) {
    // The text is copied before ClearError empties it, and the pages made so far are dropped, so a
    // failed run leaves no partial report.
    const std::string text = FReport->ErrorText;
    FReport->ClearError();
    FPages.Clear();
    throw EHldReportError(RunErrorMessage(text));
  }
}

// Puts the last line, the cause, first and adds the line before it, the place, after a blank line;
// earlier lines are dropped. "Object Memo3\rDivision durch Null" becomes "Division durch
// Null\r\rElement Memo3".
std::string TcvReport::RunErrorMessage(const std::string& ErrorText) {
  std::vector<std::string> lines;
  size_t start = 0;
  // After a closing '\r', start equals the length. That still gives a valid empty piece, which is
  // skipped, and the loop ends.
  while (start <= ErrorText.size()) {
    const size_t cr = ErrorText.find('\r', start);
    const std::string line = Trim(ErrorText.substr(start, cr == std::string::npos ? std::string::npos : cr - start));
    if (!line.empty()) lines.push_back(line);
    if (cr == std::string::npos) break;
    start = cr + 1;
  }
  if (lines.empty()) return {};
  std::string message = lines.back();
  if (lines.size() > 1) {
    std::string first = lines[lines.size() - 2];
    std::string upper = first;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    // The search runs on an upper-case copy of the same length, so the position found also fits
    // the line as written.
    const size_t at = upper.find("OBJECT");
    if (at != std::string::npos) first.replace(at, 6, "Element");
    message += "\r\r" + first;
  }
  return message;
}

void TcvReport::DoBeginDoc() {
  ClearRunValues();
  if (!FModule || !FModule->Scripting()) throw EHldReportError(Utf8ToAnsi("Der Bericht hat kein Modul."));
  FReportObjectHandle = FModule->Scripting()->RegisterObject(
      "Report", [](int16_t, int16_t, bool, TUserStack&, int16_t& Error) { Error = 0; });
}

void TcvReport::DoEndDoc() {
  ClearRunValues();
  if (FReportObjectHandle >= 0 && FModule && FModule->Scripting()) {
    FModule->Scripting()->UnregisterObject(FReportObjectHandle);
  }
  // -1 means no object is registered; 0 counts as a real handle.
  FReportObjectHandle = -1;
}

void TcvReport::DoBeginPage(int32_t PageIndex) {
  // PageIndex counts from 0 and the printed number from 1, so index 0 prints as page 1.
  TTableComponent* primary = GetPrimaryTable();
  if (!primary) return;
  KdbDataSet::TKdbDatabase* database = primary->GetDatabase();
  // "Seite" is a variable programs only read: the page number goes in by
  // the call made for it.
  if (database) KdbSetPageNumber(database->SessionHandle(), PageIndex + 1);
}

void TcvReport::ClearRunValues() {
  // The measured values point at the key texts held in FCompiled, so the two must be emptied
  // together.
  FCompiled.clear();
  FMeasured.clear();
  FMeasured.shrink_to_fit();
  FReplayed = 0;
}

// Compiles a text the first time it appears and reuses the code for later rows. A compile error is
// kept as well, so a faulty text is not compiled again for each record. Text points to the map's
// own key and is valid until ClearRunValues.
void TcvReport::EvaluateText(const std::string& Name, TVariant& Value, std::string& Error, const std::string*& Text) {
  auto [entry, added] = FCompiled.try_emplace(Name);
  Text = &entry->first;
  TCompiledText& compiled = entry->second;
  const std::u16string wide = AnsiToWide(Name);
  if (added) {
    try {
      compiled.Code = FModule->CompileExpression(FReportObjectHandle, wide);
    } catch (const Exception& E) {
      compiled.Error = WideToAnsi(E.Message());
    }
  }
  Error = compiled.Error;
  if (!Error.empty()) return;
  try {
    FModule->EvaluateCompiled(FReportObjectHandle, compiled.Code, wide, Value);
  } catch (const Exception& E) {
    Error = WideToAnsi(E.Message());
  }
}

// In a run of two passes the measuring pass evaluates and records, and the printing pass takes the
// records back in the same order. A function that counts its calls thus runs once per row: eight
// rows give 1 to 8, not 9 to 16. A run of one pass has no records and evaluates directly.
void TcvReport::DoGetValue(const std::string& Name, TVariant& Value, bool& Assigned) {
  if (!FModule) return;
  const TRpView* view = FReport ? FReport->CurrentView : nullptr;
  TVariant result;
  std::string error;
  const std::string* text = nullptr;
  if (FReport && FReport->Measuring) {
    EvaluateText(Name, result, error, text);
    FMeasured.push_back({text, view, result, error});
  } else if (FReplayed < FMeasured.size() && *FMeasured[FReplayed].Text == Name &&
             FMeasured[FReplayed].View == view) {
    TMeasuredValue& measured = FMeasured[FReplayed++];
    result = std::move(measured.Value);
    error = std::move(measured.Error);
  } else {
    // The passes parted: from here on every value is evaluated.
    FMeasured.clear();
    FReplayed = 0;
    EvaluateText(Name, result, error, text);
  }
  // Set for failed texts too, since the bracketed text itself then serves as the value.
  Assigned = true;
  if (error.empty()) {
    Value = std::move(result);
    return;
  }
  // The text prints as written; the run goes on, and the pass that prints
  // reports the text once.
  Value = TVariant("[" + Name + "]");
  if (FReport && FReport->Measuring) return;
  // One message per text and run, however many records or views use it; the band named is that of
  // the first failure.
  if (std::find(FFailedTexts.begin(), FFailedTexts.end(), Name) != FFailedTexts.end()) return;
  FFailedTexts.push_back(Name);
  FRunMessages.push_back(BandName(view) + ": [" + Name + "]: " + error);
}

// Joins the memo lines and strips the brackets to get the field: "[Bilder.Foto]" means field Foto
// of table Bilder, while a name without a dot means a field of the primary table.
void TcvReport::DoLoadAddIn(TRpPictureView& View) {
  std::string name;
  for (const std::string& line : View.Memo) name += line;
  name = Trim(name);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = Trim(name.substr(1, name.size() - 2));
  const size_t dot = name.find('.');
  TTableComponent* table = dot == std::string::npos ? GetPrimaryTable() : FindTable(name.substr(0, dot));
  TField* field = table && table->Active() ? table->FindField(dot == std::string::npos ? name : name.substr(dot + 1))
                                           : nullptr;
  // Unknown table, closed table or unknown field: the view is emptied, or it would print the
  // picture loaded before.
  if (!field) {
    View.Picture.clear();
    View.PictureKind = rpPictureNone;
    return;
  }
  THldPictureView::LoadFromField(View, *table, *field);
}

bool TcvReport::PrintPreparedReport(const std::string& PageNumbers, int32_t Copies, bool Collate) {
  return RpPrintPreparedReport(FPages, Printer(), PageNumbers, Copies, Collate,
                               AnsiToWide(FReport ? FReport->Title : std::string()));
}

void TcvReport::ShowPreparedReport() {
  // An embedded preview shows FPages itself, so it follows the next run; a window of its own gets
  // a copy.
  if (FPreview) {
    FPreview->SetReport(&FPages);
    if (OnShowPrepared) OnShowPrepared();
    return;
  }
  auto* form = new TRpPreviewForm();
  form->setAttribute(Qt::WA_DeleteOnClose);
  // The window outlives a run's report component: it keeps its own pages.
  auto* pages = new TRpPreparedReport(FPages);
  // The signal comes from the QObject base destructor, when the form's own destructor is through,
  // so the pages last as long as the form can use them.
  QObject::connect(form, &QObject::destroyed, [pages] { delete pages; });
  form->SetReport(pages, FReport ? FReport->Title : FileBase(FFileName));
  form->SetMessages(FRunMessages);
  form->show();
}

// 1 writes text in the DOS character set, 3 writes HTML, and other numbers write Windows text.
void TcvReport::ExportPreparedReport(const std::string& FileName, int32_t Format) {
  switch (Format) {
    case 1: ExportToText(FPages, FileName, TRpTextEncoding::Dos); break;
    case 3: ExportToHtml(FPages, FileName, FReport ? FReport->Title : std::string()); break;
    default: ExportToText(FPages, FileName, TRpTextEncoding::Windows); break;
  }
}
