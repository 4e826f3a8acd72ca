/*
 * Exercises the wizard state without a form or real files. Each stateful test builds a fresh
 * fixture whose callbacks answer from memory, drives the state through its public methods and
 * compares the visible pages, captions or mapping lines. Plain fields such as Header or AdoOpen
 * take effect only at the next call that reads them, so the order of the steps matters. The static
 * helpers for file types, previews and UTF-8 detection are checked directly with literal values.
 */
#include "app/dataui/KdbBatchMoveWizardState.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// A state over a made-up file system: Existing lists the files there,
// Asked counts the overwrite questions, Answer is the user's reply.
struct TWizardFixture {
  // Public so that tests can change it directly; the other members are what the callbacks read and
  // count.
  TKdbBatchMoveWizardState State;
  std::set<std::string> Existing;
  int32_t Asked = 0;
  bool Answer = true;
  int32_t Reloads = 0;

  TWizardFixture() {
    // The callbacks capture this, so they refer to this very object; a copy of the fixture would
    // still use the original's files and counters.
    State.FileExists = [this](const std::string& Name) { return Existing.count(Name) > 0; };
    State.AskOverwrite = [this](const std::string&) {
      ++Asked;
      return Answer;
    };
    State.OnReloadColumns = [this] { ++Reloads; };
    // Four targets in a fixed order, which the line indexes in the tests rely on: Id is 0 and the
    // only auto-increment one, Nr 1, Name 2, Ort 3.
    State.SetTargets({{"Id", true}, {"Nr", false}, {"Name", false}, {"Ort", false}});
  }
  // One digit per page in page order, so "10111" means that only the text format page is hidden.
  std::string Visible() const {
    std::string pages;
    for (int32_t page = 0; page < WizardPageCount; ++page) pages += State.PageVisible(page) ? '1' : '0';
    return pages;
  }
};

struct TPageCase {
  const char* Title;
  bool Import;
  const char* FileName;
  bool Exists;
  const char* Pages;  // data source, text format, mapping, mode, transfer
};

TEST(KdbBatchMoveWizardState, PagesFollowDirectionFileTypeAndFileCheck) {
  const TPageCase cases[] = {
      {"export text file", false, "out.txt", false, "11001"},
      {"export XML packet hides the text page", false, "out.xml", false, "10001"},
      {"export dBase", false, "out.dbf", false, "10001"},
      {"export KestrelDB table", false, "out.dat", false, "10001"},
      {"export without a name", false, "", false, "10000"},
      {"import text file", true, "in.csv", true, "11111"},
      {"import dBase shows the preview", true, "in.dbf", true, "11111"},
      {"import XML has no text page", true, "in.xml", true, "10111"},
      {"import a missing file", true, "gone.txt", false, "10000"},
  };
  for (const TPageCase& c : cases) {
    SCOPED_TRACE(c.Title);
    // A new fixture per case keeps confirmed names and the direction of one case out of the next.
    TWizardFixture f;
    // The file must be in place before the name is typed, because TypeFileName checks it at once.
    if (c.Exists) f.Existing.insert(c.FileName);
    f.State.SetDirections(c.Import ? 0 : 1);
    f.State.TypeFileName(c.FileName);
    EXPECT_EQ(f.Visible(), c.Pages);
    // The wizard still stands on the first page, where Continue needs some later page. The
    // transfer page shows whenever the check passes, so its digit alone predicts the button.
    EXPECT_EQ(f.State.ContinueEnabled(), c.Pages[4] == '1');
    EXPECT_FALSE(f.State.BackEnabled());
  }
}

TEST(KdbBatchMoveWizardState, DirectionsEnableTheirButtonsAndTheAdoChoice) {
  TWizardFixture f;
  // Set before SetDirections, which copies both into the enabled states of the source and range
  // choices.
  f.State.AdoAvailable = true;
  f.State.FilterSet = true;
  f.State.SetDirections(0);
  EXPECT_TRUE(f.State.Import());
  EXPECT_FALSE(f.State.ExportEnabled());
  EXPECT_TRUE(f.State.AdoChoiceEnabled());
  EXPECT_FALSE(f.State.ExportAllEnabled());
  f.State.ChooseAdoSource(true);
  EXPECT_TRUE(f.State.SelectAdoEnabled());
  // The source is chosen but not connected, so selecting is possible while SQL is not.
  EXPECT_FALSE(f.State.SqlEnabled());
  // With the query still closed the file check fails, and only the first page remains.
  EXPECT_EQ(f.Visible(), "10000");
  f.State.AdoConnected = true;
  f.State.AdoOpen = true;
  // The two assignments above are plain fields, so the derived states stay old until this call.
  f.State.UpdatePages();
  EXPECT_TRUE(f.State.SqlEnabled());
  EXPECT_TRUE(f.State.ConnectedVisible());
  // The open query passes without any file name, and the text format page stays hidden for it.
  EXPECT_EQ(f.Visible(), "10111");

  // Both directions are allowed but the state starts in export, which also drops the ODBC source
  // chosen above.
  f.State.SetDirections(2);
  EXPECT_FALSE(f.State.Import());
  EXPECT_FALSE(f.State.AdoSource());
  EXPECT_FALSE(f.State.AdoChoiceEnabled());
  EXPECT_TRUE(f.State.ExportFilteredEnabled());
}

TEST(KdbBatchMoveWizardState, ExportAsksOnceBeforeOverwritingAndAfterNoUntilTheNameChanges) {
  TWizardFixture f;
  f.Existing = {"kunden.txt", "other.txt"};
  f.State.SetDirections(1);
  f.State.TypeFileName("kunden.txt");
  // Typing runs the file check twice, once itself and once through UpdatePages, yet the Yes from
  // the first is remembered.
  EXPECT_EQ(f.Asked, 1);
  f.State.LeaveFileName();
  f.State.UpdatePages();
  EXPECT_EQ(f.Asked, 1);
  EXPECT_TRUE(f.State.PageVisible(wpTransfer));

  f.Answer = false;
  f.State.TypeFileName("other.txt");
  f.State.UpdatePages();
  // The No is remembered in the same way, so the further UpdatePages adds no question.
  EXPECT_EQ(f.Asked, 2);
  EXPECT_FALSE(f.State.PageVisible(wpTransfer));
  // The shortened name does not exist and passes without a question, but as a different name it
  // clears the refusal. Typing the old name again therefore asks a third time.
  f.State.TypeFileName("other.tx");
  f.State.TypeFileName("other.txt");
  EXPECT_EQ(f.Asked, 3);
  // A name the save dialog confirmed is not asked for again.
  f.State.ChooseFileName("other.txt", true);
  EXPECT_EQ(f.Asked, 3);
  EXPECT_TRUE(f.State.PageVisible(wpTransfer));
}

TEST(KdbBatchMoveWizardState, FileTypeFollowsTheExtension) {
  // Covers upper and mixed case, a dot in the folder name that must not count, and two names that
  // fall back to text: an unlisted extension and none.
  const std::pair<const char*, TWizardFileType> cases[] = {
      {"a.DBF", wftDBase}, {"a.xml", wftXml}, {"dir.x/a.Dat", wftKdb}, {"a.csv", wftText}, {"a", wftText}};
  for (const auto& [name, type] : cases) EXPECT_EQ(TKdbBatchMoveWizardState::FileTypeOfName(name), type) << name;
}

TEST(KdbBatchMoveWizardState, ButtonsAlongThePages) {
  TWizardFixture f;
  f.Existing.insert("in.txt");
  f.State.SetDirections(0);
  f.State.TypeFileName("in.txt");
  EXPECT_EQ(f.State.ContinueCaption(), "Weiter");
  f.State.GoTo(f.State.NextPage());
  EXPECT_EQ(f.State.Page(), wpTextFileFormat);
  EXPECT_TRUE(f.State.BackEnabled());
  // A direct jump over the mapping page works because GoTo asks only whether the target page is
  // visible.
  f.State.GoTo(wpBatchMode);
  // The default mode is append, which like copy needs no index choice.
  EXPECT_FALSE(f.State.IndexEnabled());
  f.State.Mode = wmUpdate;
  EXPECT_TRUE(f.State.IndexEnabled());
  f.State.Mode = wmCopy;
  EXPECT_FALSE(f.State.IndexEnabled());
  f.State.GoTo(f.State.NextPage());
  EXPECT_EQ(f.State.Page(), wpTransfer);
  EXPECT_EQ(f.State.ContinueCaption(), "Transfer");
  EXPECT_TRUE(f.State.ContinueEnabled());
  EXPECT_EQ(f.State.CloseCaption(), "Abbrechen");
  // A failed transfer already switches the Transfer button off, while the close button still reads
  // as a cancel.
  f.State.TransferDone(false);
  EXPECT_FALSE(f.State.ContinueEnabled());
  EXPECT_EQ(f.State.CloseCaption(), "Abbrechen");
  f.State.TransferDone(true);
  EXPECT_EQ(f.State.CloseCaption(), "Schließen");
  // The file gone: back to the first page.
  f.Existing.clear();
  // The import file no longer passes, so the transfer page is hidden and the state falls back to
  // the one page that is always visible.
  f.State.UpdatePages();
  EXPECT_EQ(f.State.Page(), wpDataSource);
}

TEST(KdbBatchMoveWizardState, TextFileWithoutHeaderListsNumberedColumnsAndMapsByNumber) {
  TWizardFixture f;
  f.Existing.insert("in.txt");
  f.State.SetDirections(0);
  f.State.TypeFileName("in.txt");
  // Has to come before SetSourceColumns, which decides there whether the entries are numbered.
  f.State.Header = false;
  // The spaces around the first value show that it is trimmed for the entry.
  f.State.SetSourceColumns({"Column1", "Column2", "Column3"}, {" 1 ", "Müller", "Köln"});
  EXPECT_EQ(f.State.AvailableSources(), (std::vector<std::string>{"Spalte #1 (1)", "Spalte #2 (Müller)", "Spalte #3 (Köln)"}));
  f.State.SelectedLine = 1;
  f.State.SelectedSource = 0;
  f.State.Assign();
  EXPECT_EQ(f.State.MappingLines()[1], "Nr=Spalte #1 (1)");
  EXPECT_EQ(f.State.SelectedLine, 2);
  // Unassigned targets yield no mapping line, and the column goes by its number rather than by
  // "Column1".
  EXPECT_EQ(f.State.Mappings(), (std::vector<std::string>{"Nr=$1"}));
}

TEST(KdbBatchMoveWizardState, MappingLinesAssignUnassignAndAutoAssign) {
  TWizardFixture f;
  f.Existing.insert("in.txt");
  f.State.SetDirections(0);
  f.State.TypeFileName("in.txt");
  // The blank second name is not listed but still counts, so Ort, Name, Nr and Id keep the column
  // numbers 1, 3, 4 and 5.
  f.State.SetSourceColumns({"Ort", "", "Name", "Nr", "Id"}, {});
  EXPECT_EQ(f.State.AvailableSources(), (std::vector<std::string>{"Ort", "Name", "Nr", "Id"}));

  // Assigning a second source to a line gives the first one back.
  f.State.SelectedLine = 2;
  // Takes Nr, the third entry.
  f.State.SelectedSource = 2;
  f.State.Assign();
  f.State.SelectedLine = 2;
  f.State.SelectedSource = 0;
  f.State.Assign();
  EXPECT_EQ(f.State.MappingLines()[2], "Name=Ort");
  EXPECT_EQ(f.State.AvailableSources(), (std::vector<std::string>{"Name", "Nr", "Id"}));
  EXPECT_EQ(f.State.SelectedSource, 0);
  f.State.SelectedLine = 2;
  f.State.Unassign();
  EXPECT_EQ(f.State.MappingLines()[2], "Name");
  EXPECT_EQ(f.State.AvailableSources().size(), 4u);

  // Starts by releasing all assignments, so the steps above do not influence the result.
  f.State.AutoAssign(true);
  EXPECT_EQ(f.State.MappingLines(), (std::vector<std::string>{"Id=Id", "Nr=Nr", "Name=Name", "Ort=Ort"}));
  // Four targets have used up all four sources.
  EXPECT_FALSE(f.State.AssignEnabled());
  // The auto-increment target stays out while new numbers are made; the
  // numbers count the file's columns, the blank one included.
  EXPECT_EQ(f.State.Mappings(), (std::vector<std::string>{"Nr=$4", "Name=$3", "Ort=$1"}));
  f.State.RecalcAutoInc = false;
  EXPECT_EQ(f.State.Mappings().front(), "Id=$5");

  // By position the names play no part: the first listed source goes to the first target, and so
  // on.
  f.State.AutoAssign(false);
  EXPECT_EQ(f.State.MappingLines(), (std::vector<std::string>{"Id=Ort", "Nr=Name", "Name=Nr", "Ort=Id"}));
  f.State.UnassignAll();
  // With as many sources as targets, assigning one after the other from the top must give the same
  // lines as AutoAssign by position.
  f.State.AssignAll();
  EXPECT_EQ(f.State.MappingLines(), (std::vector<std::string>{"Id=Ort", "Nr=Name", "Name=Nr", "Ort=Id"}));
  f.State.UnassignAll();
  EXPECT_EQ(f.State.Mappings(), std::vector<std::string>{});
  EXPECT_TRUE(f.State.AssignEnabled());
}

TEST(KdbBatchMoveWizardState, KestrelDBAndOdbcSourcesMapByName) {
  TWizardFixture f;
  f.Existing.insert("alt.dat");
  f.State.SetDirections(0);
  // The ".dat" extension selects the KestrelDB table type, which makes Mappings write names
  // instead of "$n".
  f.State.TypeFileName("alt.dat");
  f.State.SetSourceColumns({"Name", "Nr"}, {});
  f.State.AutoAssign(true);
  // The lines follow the order of the targets, not of the source, and Id is absent because no
  // source column matches it.
  EXPECT_EQ(f.State.Mappings(), (std::vector<std::string>{"Nr=Nr", "Name=Name"}));
}

// The lines as the text export writes them: an empty value is nothing,
// quotes inside a value doubled.
TEST(KdbBatchMoveWizardState, ExportPreviewQuotesAndSeparates) {
  const std::vector<std::string> names{"Nr", "Name"};
  EXPECT_EQ(TKdbBatchMoveWizardState::ExportPreview(names, {{"1", "Müller"}, {"2", ""}}, true, '"', ';', true),
            (std::vector<std::string>{"\"Nr\";\"Name\"", "\"1\";\"Müller\"", "\"2\";", "<<< ----- >>>"}));
  // A quote character of 0 means no quoting, so the empty first value leaves just the separator
  // before x.
  EXPECT_EQ(TKdbBatchMoveWizardState::ExportPreview(names, {{"", "x"}}, false, 0, ',', false),
            (std::vector<std::string>{",x"}));
  EXPECT_EQ(TKdbBatchMoveWizardState::ExportPreview(names, {{"3", "a\"b"}}, false, '"', ';', false),
            (std::vector<std::string>{"\"3\";\"a\"\"b\""}));
  // No rows and no header still give one line: two empty values with a separator between them.
  EXPECT_EQ(TKdbBatchMoveWizardState::ExportPreview(names, {}, false, '\'', ';', false),
            (std::vector<std::string>{";"}));
}

TEST(KdbBatchMoveWizardState, Utf8IsRecognisedByAValidMultiByteSequence) {
  // The cut sample is true because of the complete two-byte character before the cut, not because
  // of the unfinished one.
  const std::pair<std::string, bool> cases[] = {
      {"Nr;Name\n1;M\xC3\xBCller\n", true},
      {"plain ascii", false},
      {"1;M\xFCller", false},               // Windows-1252
      {"K\xC3\xB6ln \xE2\x82", true},       // cut at the end
      {"\xC0\xAF", false},                  // overlong
      {"\xE2\x82\xAC;\xF0\x9F\x98\x80", true},
  };
  for (const auto& [bytes, utf8] : cases) EXPECT_EQ(TKdbBatchMoveWizardState::LooksLikeUtf8(bytes), utf8) << bytes;
}

}  // namespace
