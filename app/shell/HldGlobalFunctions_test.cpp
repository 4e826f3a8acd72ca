// The global functions of ":HldGlobal" called from KestrelPL programs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <variant>

#include "app/forms/HldInputDialog.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldGlobalTable.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/HldWaitDialog.h"
#include "app/shell/tests/support/LanguageFixture.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "language/values/MemberDefinitions.h"
#include "language/values/UserStack.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Clipboard.h"
#include "platform/os/Files.h"
#include "platform/os/tests/support/TestFiles.h"
#include "platform/ui/Forms.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/dde/HldDdeMan.h"
#include "platform/ui/tests/support/PrivateSessionBus.h"
#include "platform/ui/tests/support/ScriptedFileDialogs.h"
#include "platform/ui/tests/support/ScriptedMediaPlayer.h"

namespace {

// Two ways lead to the functions under test. Value and Run take KestrelPL source, so they go
// through the language as well, while Call hands a stack built by hand to the frame and can check
// statuses and var arguments directly.
class GlobalFunctionsTest : public LanguageTest {
protected:
  void SetUp() override {
    LanguageTest::SetUp();
    // A fatal failure in the base set-up returns from that function alone, so it has to be asked
    // for here before Frame is used.
    if (HasFatalFailure()) return;
    Frame->RegisterObjectModel();
  }
  // Calls member Number of ":HldGlobal" straight with Arguments (texts or
  // integers); the status.  The result stays in Result.
  // A var text argument; its value after the call lands in VarText.
  struct TVar {
    // A type of its own lets the variant tell a var text from a plain text, since both carry the
    // same string.
    std::u16string Text;
  };
  // Entry 0 is left empty for the result, entry 1 holds the global object, and the arguments
  // follow from entry 2 in their order. The functions find their arguments by position, so this
  // order has to stay.
  int16_t Call(int16_t Number, bool ExtMode, std::vector<std::variant<std::u16string, int64_t, TVar>> Arguments = {}) {
    TUserStackBuilder stack;
    stack.PushEmpty();
    stack.PushInt64(Frame->GlobalObject());
    // -1 means that no var argument was passed. With several, the last one wins, as there is a
    // single VarText.
    int32_t var = -1;
    for (const auto& argument : Arguments) {
      if (const auto* text = std::get_if<std::u16string>(&argument)) {
        stack.PushString(*text);
      } else if (const auto* value = std::get_if<TVar>(&argument)) {
        // The count before the push is the index the entry will get. In Call(4, ...) three
        // arguments precede the TVar, so var becomes 5.
        var = stack.Count();
        stack.PushStringVar(1, value->Text);
      } else {
        stack.PushInt64(std::get<int64_t>(argument));
      }
    }
    int16_t error = 0;
    Frame->GlobalMethodCall(233, Number, ExtMode, stack.Entries(), error);
    // Without a var argument VarText keeps the value of an earlier call, so it tells something
    // only after a call with a TVar.
    if (var >= 0) VarText = WideToUtf8(stack.Entries().Text(var));
    // A text result is taken as it is and anything else is read as an integer and written in
    // decimal, so tests compare one string for both kinds.
    Result = stack.Entries().Kind(0) == UskText ? WideToUtf8(stack.Entries().Text(0))
                                                : std::to_string(stack.Entries().Int64(0));
    return error;
  }
  std::string Result, VarText;
  std::string LastError() { return WideToUtf8(Frame->LastErrorText()); }
};

// Answers the next modal input dialog: types Text and presses OK, or
// Cancel when Text is null; Shown receives what the edit displayed.
void AnswerInputDialog(const char* Text, std::string* Shown) {
  // The timer has to be armed before the call that opens the dialog, because that call blocks in
  // the dialog's own event loop, where the timer then fires. The pointers are copied, so what
  // Shown points to must live until the answer is given.
  QTimer::singleShot(0, [=] {
    auto* dialog = dynamic_cast<THldInputDialog*>(QApplication::activeModalWidget());
    // If another modal window or none is active yet, the attempt is repeated with a fresh timer on
    // the next round of the event loop.
    if (dialog == nullptr) return AnswerInputDialog(Text, Shown);
    // Read before setText, otherwise the new text would be reported. displayText gives the masked
    // characters when the edit hides its input.
    if (Shown) *Shown = dialog->EditInput->displayText().toStdString();
    if (Text == nullptr) return dialog->reject();
    dialog->EditInput->setText(QString::fromUtf8(Text));
    dialog->accept();
  });
}

// Programs reach a function by its number, so the test pins the sequence and its gap: 43 numbers
// less one make 42 entries.
TEST(HldGlobalTable, NumbersRunFromOneToFortyThreeWithoutThirtyOne) {
  const auto table = GlobalFunctionDefinitions();
  ASSERT_EQ(table.size(), 42u);
  uint16_t expected = 1;
  for (const TMemberDefinition& member : table) {
    // The entry at index 29 has number 30 and the next one number 32. From there on a number is
    // index plus 2 instead of index plus 1.
    if (expected == 31) ++expected;
    EXPECT_EQ(member.Number, expected++);
    EXPECT_EQ(member.Flags, 0);
    // Name is a fixed character array, and the strict comparison leaves room for the terminating
    // zero.
    EXPECT_LT(std::strlen(member.Name), sizeof member.Name);
  }
  EXPECT_STREQ(table[0].Name, "Message");
  // The parameter text starts without an opening bracket but does end with the closing one.
  EXPECT_STREQ(table[0].Params, "Text, Caption: String; Type: Integer)");
  EXPECT_EQ(table[0].RequiredCount, 1);
  EXPECT_STREQ(table.back().Name, "ImportODBC");
}

TEST_F(GlobalFunctionsTest, ResultsOfPlainFunctions) {
  // Red is the lowest byte: 1 + 2 * 256 + 3 * 65536 = 197121.
  EXPECT_EQ(Value("RGB(1, 2, 3)"), "197121");
  // A component above 255 is cut to its low byte and does not spill into green: 257 - 256 = 1.
  EXPECT_EQ(Value("RGB(257, 0, 0)"), "1");
  // The function's answer ends with a slash, which Folder() lacks, so programs can append a file
  // name directly.
  EXPECT_EQ(Value("BaseDir"), Folder() + "/");
  EXPECT_EQ(Value("GetCompleteObjectName(Projekt.Kunde.Liste)"), "Kunde.Liste");
  Run("Trace('Hallo Welt')");
  EXPECT_EQ(Messages(), std::vector<std::string>{"Hallo Welt"});
  // The stored format differs from the argument: 3 is kept as 2, while 5 further down is kept as
  // 0.
  Run("SetOutputFile('a', 3)");
  EXPECT_EQ(Frame->OutputFileName(), "a");
  EXPECT_EQ(Frame->OutputFileFormat(), 2);
  Run("SetOutputFile('b', 5)");
  EXPECT_EQ(Frame->OutputFileFormat(), 0);
  // OpenReport prepares the report and leaves it with the frame, from where PrintDocument later
  // takes it.
  Run("OpenReport('Bericht')");
  ASSERT_NE(Frame->PreparedReport(), nullptr);
  EXPECT_EQ(Frame->PreparedReport()->Name(), "Bericht");
  // The first call replaces what the clipboard held and the second appends to it, hence one text
  // "abcd".
  Run("CopyStrToClipboard('ab'); AddStrToClipboard('cd')");
  std::u16string clip;
  EXPECT_TRUE(SysGetClipboardText(clip));
  EXPECT_EQ(clip, u"abcd");
}

TEST_F(GlobalFunctionsTest, MessageBoxesByType) {
  // The answer is queued first because Message blocks until its box is closed. IDNO is 7, which
  // the function passes on unchanged.
  Boxes.Answer(IDNO);
  EXPECT_EQ(Value("Message('Text', 'Titel', 3)"), "7");
  ASSERT_EQ(Boxes.Boxes().size(), 1u);
  EXPECT_EQ(Boxes.Boxes()[0].Buttons, TMsgButtons::YesNo);
  EXPECT_EQ(Boxes.Boxes()[0].Icon, TMsgIcon::Question);
  EXPECT_EQ(Boxes.Shown()[0], "Titel: Text");
  // Type 9 is refused with status -1 before a box appears, so the count stays at the one box from
  // above.
  EXPECT_EQ(Call(1, true, {u"T", u"C", int64_t(9)}), -1);
  EXPECT_EQ(Boxes.Boxes().size(), 1u);
}

// The dialog's answer is armed anew before each call, since one timer serves one dialog.
TEST_F(GlobalFunctionsTest, InputChangesTheTextOnlyOnOk) {
  std::string shown;
  AnswerInputDialog("neu", &shown);
  // With 1 as the third argument the edit masks its content, so the three letters of "alt" are
  // displayed as "***". With 0 they can be read.
  EXPECT_EQ(Call(4, true, {u"Wert", u"Titel", int64_t(1), TVar{u"alt"}}), 0);
  EXPECT_EQ(Result, "1");
  EXPECT_EQ(VarText, "neu");
  EXPECT_EQ(shown, "***");
  AnswerInputDialog(nullptr, &shown);
  // Cancel is a result, not an error: the status stays 0, the result is 0 and the var text keeps
  // its old value.
  EXPECT_EQ(Call(4, true, {u"Wert", u"Titel", int64_t(0), TVar{u"alt"}}), 0);
  EXPECT_EQ(Result, "0");
  EXPECT_EQ(VarText, "alt");
  EXPECT_EQ(shown, "alt");
}

TEST_F(GlobalFunctionsTest, FormsByCompleteName) {
  // The name lacks its second part, and the answer is -1. A complete name that is not found gives
  // 2 instead, together with an error.
  EXPECT_EQ(Value("OpenForm('Kunde')"), "-1");
  // The status carries the error number negated: -135 here, 135 in LastErrorNumber.
  EXPECT_EQ(Call(12, true, {u"X.Y", int64_t(0)}), -135);
  EXPECT_EQ(Result, "2");
  EXPECT_EQ(LastError(), "Formular \"X.Y\" nicht gefunden");
  EXPECT_EQ(Frame->LastErrorNumber(), 135);
  // Only a design window of the form is open.
  THldShellRegistry::Instance().RegisterElementWindow(
      wkForm, true, [](TComponent* Owner) -> THldStandardForm* { return new TTestElementWindow(Owner); });
  WriteProjectFile("Kunde.frm", "form");
  ASSERT_NE(Frame->ShowProjectElement("Kunde.Kunde", wkForm, true), nullptr);
  // The element is on screen, but as a design window, and that does not count as the open form:
  // the result is 0 without an error.
  EXPECT_EQ(Call(6, true, {u"Kunde.Kunde", u""}), 0);
  EXPECT_EQ(Result, "0");
}

TEST_F(GlobalFunctionsTest, OpenFormMakesItsNewDataWindowCurrent) {
  WriteProjectFile("Kunde.frm", "form");
  EXPECT_EQ(Value("OpenForm('Kunde.Kunde')"), "0");
  // Stops the test here if no window was made, as the lines below index into the list.
  ASSERT_EQ(DataForms.size(), 1u);
  EXPECT_EQ(DataForms[0]->ElementName, "Kunde.Kunde");
  EXPECT_EQ(DataForms[0]->DesignFlag, 0);
  // Both ways of asking for the front window must agree, because functions called after OpenForm
  // work on the window it made.
  EXPECT_EQ(Frame->CurrentWindow(), DataForms[0]);
  EXPECT_EQ(Frame->GetActiveElementWindow(), DataForms[0]);
}

TEST_F(GlobalFunctionsTest, ErrorsAndTheLastErrorText) {
  // Object 0 gives a status and an error text, yet the last error number stays 0. The text alone
  // therefore shows that something went wrong.
  EXPECT_EQ(Call(34, true, {int64_t(0)}), -44);
  EXPECT_EQ(Result, "");
  EXPECT_EQ(LastError(), "<unknown type> -> ProjectElement");
  EXPECT_EQ(Frame->LastErrorNumber(), 0);
  // Function 0 hands the last error text to the program as its result, without clearing it by the
  // time it is read.
  EXPECT_EQ(Call(0, true), 0);
  EXPECT_EQ(Result, "<unknown type> -> ProjectElement");
  // ExtMode false answers nothing but clears the last error.
  EXPECT_EQ(Call(8, false, {int64_t(1), int64_t(2), int64_t(3)}), 0);
  EXPECT_EQ(LastError(), "");
  EXPECT_EQ(Call(7, true), 0);
  // 4711 stands for no object. The call has to answer with an error instead of using the number as
  // a reference.
  EXPECT_EQ(Call(33, true, {int64_t(4711)}), -135);
  EXPECT_EQ(LastError(), "Der Ausdruck verweist nicht auf ein gültiges Objekt");
  EXPECT_EQ(Call(29, true, {u"Nirgends", int64_t(0), int64_t(0), int64_t(0), int64_t(0)}), -135);
  EXPECT_EQ(LastError(), "Der Drucker \"Nirgends\" wurde nicht gefunden.");
  EXPECT_EQ(Call(26, true, {u"0800", u"Amt"}), -135);
  EXPECT_EQ(LastError(), "Wählen ist auf diesem System nicht verfügbar.");
  // Here the table is the first argument and the unknown number shows up in the message. Status
  // -88 and result -1 are both set.
  EXPECT_EQ(Call(43, true, {int64_t(4711), u"Quelle", u"", u"", u"select * from t"}), -88);
  EXPECT_EQ(Result, "-1");
  EXPECT_EQ(LastError(), "Tabelle \"4711\" nicht gefunden");
}

TEST_F(GlobalFunctionsTest, ExecuteWaitsForTheProgram) {
  // KestrelPL writes a quote inside a text twice, so the command line is "/bin/sh" -c 'exit 3'.
  // The result 0 says that the program ran; its exit code 3 does not come back.
  EXPECT_EQ(Value("Execute('\"/bin/sh\" -c ''exit 3''', 1, 0)"), "0");
  // Waiting must not leave the main window disabled after the call has returned.
  EXPECT_TRUE(Frame->isEnabled());
  // An empty command and a program that does not exist both give 1.
  EXPECT_EQ(Value("Execute('', 0, 0)"), "1");
  EXPECT_EQ(Value("Execute('/nicht/da', 1, 0)"), "1");
}

// The program's name crosses to the process as its parameters do: a
// program in a folder with an umlaut and a blank runs, and writes the
// file its parameter names.
TEST_F(GlobalFunctionsTest, ExecuteStartsAProgramInAFolderBeyondAscii) {
  const TTempDir scratch;
  const std::string folder = scratch / "B\xC3\xBCro mit Blank/";
  const std::string script = folder + "lauf.sh";
  std::filesystem::create_directories(folder);
  // The temporary stream closes the file at the end of this statement. That matters because Linux
  // refuses to execute a file still open for writing. The script writes next to itself, so the
  // result does not depend on the working directory.
  std::ofstream(script) << "#!/bin/sh\necho gelaufen > \"$(dirname \"$0\")/$1\"\n";
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  // The double quotes keep the blanks of the folder within the program name; the parameter stands
  // after them. The call waits for the end of the script, so its file can be read on the next
  // line.
  EXPECT_EQ(Value("Execute('\"" + script + "\" d\xC3\xA4tei', 1, 0)"), "0");
  EXPECT_EQ(FileContents(folder + "d\xC3\xA4tei"), "gelaufen\n");
}

TEST_F(GlobalFunctionsTest, FileChoicesAndPictureFilter) {
  TScriptedFileDialogs dialogs;
  // The answers are used up in this order, one for each dialog below. The empty one stands for
  // Cancel.
  dialogs.Answer("/bilder/a.jpg");
  dialogs.Answer("");
  dialogs.Answer("/daten/neu");
  // The value 66 yields exactly two filter entries, bitmaps and JPEG, in the text checked below.
  // Each entry there ends with a bar, the last one too.
  EXPECT_EQ(Call(17, true, {u"Bild", int64_t(66), TVar{u""}}), 0);
  EXPECT_EQ(Result + " " + VarText, "1 /bilder/a.jpg");
  // On Cancel the result is 0 and the var text keeps the path it came with.
  EXPECT_EQ(Call(18, true, {u"Datei", u"Text|*.txt", TVar{u"/alt/x.txt"}}), 0);
  EXPECT_EQ(Result + " " + VarText, "0 /alt/x.txt");
  // The dialog answers the folder without a slash at its end, and the function adds it.
  EXPECT_EQ(Call(19, true, {u"Ordner", TVar{u"/daten"}}), 0);
  EXPECT_EQ(Result + " " + VarText, "1 /daten/neu/");
  ASSERT_EQ(dialogs.Calls().size(), 3u);
  EXPECT_EQ(WideToUtf8(dialogs.Calls()[0].Request.Filter), "Bitmaps (bmp)|*.bmp|JPEG (jpg, jpeg)|*.jpg;*.jpeg|");
  // A path given as start value is split at its last slash into folder and file name, so the
  // dialog opens where the old file lies.
  EXPECT_EQ(dialogs.Calls()[1].Request.InitialDir, "/alt/");
  EXPECT_EQ(dialogs.Calls()[1].Request.FileName, "x.txt");
  EXPECT_EQ(dialogs.Calls()[2].Request.InitialDir, "/daten");
}

// The dialogs answer names beyond ASCII as the program holds them; the
// file routines reach the files those names stand for.
TEST_F(GlobalFunctionsTest, FileRoutinesWorkOnTheNamesTheDialogsAnswerBeyondAscii) {
  const TTempDir scratch;
  const std::string folder = scratch / "M\xC3\xBCller & S\xC3\xB6hne/B\xC3\xBCro/";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "Kunden_\xC3\xA4.csv") << "Nr;Name\r\n";
  const std::string csv = folder + "Kunden_\xC3\xA4.csv", list = folder + "Liste f\xC3\xBCr M\xC3\xBCller.txt";
  TScriptedFileDialogs dialogs;
  // The dialogs speak ANSI while the test holds UTF-8, so each answer is converted. Call converts
  // the var text back to UTF-8 for the comparison.
  dialogs.Answer(Utf8ToAnsi(csv));
  // The slash at the end is cut off, as a folder dialog answers without it; the result below must
  // have it again.
  dialogs.Answer(Utf8ToAnsi(folder.substr(0, folder.size() - 1)));
  EXPECT_EQ(Call(18, true, {u"Datei", u"CSV|*.csv", TVar{u""}}), 0);
  EXPECT_EQ(Result + " " + VarText, "1 " + csv);
  EXPECT_EQ(Call(19, true, {u"Ordner", TVar{Utf8ToWide(folder)}}), 0);
  EXPECT_EQ(Result + " " + VarText, "1 " + folder);
  ASSERT_EQ(dialogs.Calls().size(), 2u);
  EXPECT_EQ(dialogs.Calls()[1].Request.InitialDir, Utf8ToAnsi(folder));

  EXPECT_EQ(Value("IsFile('" + csv + "')"), "1");
  EXPECT_EQ(Value("IsFile('" + list + "')"), "0");
  // The target did not exist, as the line before shows. 0 means success here, unlike IsFile, where
  // 1 means yes.
  EXPECT_EQ(Value("CopyFile('" + csv + "', '" + list + "')"), "0");
  EXPECT_EQ(FileContents(list), "Nr;Name\r\n");
  // Rewrite answers a file number, which the next programs receive as part of their source text.
  // It also empties the file, so the copied line is gone.
  const std::string out = Value("Rewrite('" + list + "')");
  // The literal is split because "c" is a hex digit and would otherwise be read as part of the
  // escape before it.
  EXPECT_EQ(Value("Writeln(" + out + ", 'B\xC3\xBC" "cher')"), "B\xC3\xBC" "cher");
  EXPECT_EQ(Value("Close(" + out + ")"), "0");
  // On disk the text is ANSI with one byte FC for the umlaut, and Writeln ends the line with CR
  // and LF. The file is closed first so that its content is complete.
  EXPECT_EQ(FileContents(list), "B\xFC" "cher\r\n");
  const std::string in = Value("Reset('" + list + "')");
  // ReadLn strips the line end and turns the ANSI byte back into the same text that was written.
  EXPECT_EQ(Value("ReadLn(" + in + ")"), "B\xC3\xBC" "cher");
  EXPECT_EQ(Value("Close(" + in + ")"), "0");
}

// A DDE conversation that answers with its own number.
class TTestConversation : public IHldDdeConversation {
public:
  explicit TTestConversation(int Number) : FNumber(Number) {}
  bool ExecuteMacro(const std::string&, bool) override { return true; }
  bool PokeData(const std::string&, const std::string&) override { return true; }
  std::string RequestData(const std::string&) override { return std::to_string(FNumber); }

private:
  int FNumber;
};

TEST_F(GlobalFunctionsTest, DdeChannelsMoveDownWhenOneCloses) {
  // A connection that fails returns null and fills Error. That text becomes the last error, and
  // the program gets channel 0.
  THldShellRegistry::Instance().DdeConnect = [&](const std::string&, const std::string& Topic, std::string& Error) {
    Error = "kein " + Topic;
    return nullptr;
  };
  EXPECT_EQ(Value("DdeInitiate('Excel', 'System')"), "0");
  EXPECT_EQ(LastError(), "kein System");
  EXPECT_EQ(Frame->LastErrorNumber(), 135);
  int made = 0;
  THldShellRegistry::Instance().DdeConnect = [&](const std::string&, const std::string&, std::string&) {
    return std::make_unique<TTestConversation>(++made);
  };
  // Channels are counted from 1, so 0 stays free for failure. Each conversation answers with its
  // own number, which shows later who sits behind a channel.
  EXPECT_EQ(Value("DdeInitiate('Excel', 'System')"), "1");
  EXPECT_EQ(Value("DdeInitiate('Excel', 'Tabelle')"), "2");
  Run("DdeTerminate(1)");
  // After channel 1 is closed, the second conversation has moved there: the request on channel 1
  // answers "2".
  EXPECT_EQ(Value("DdeRequest(1, 'A1')"), "2");
  EXPECT_EQ(Frame->DdeChannelCount(), 1);
  // Channel 2 no longer exists after the move, so closing it raises an exception and sets the last
  // error.
  EXPECT_THROW(Run("DdeTerminate(2)"), Exception);
  EXPECT_EQ(Frame->LastErrorNumber(), 135);
}

// The language's DDE functions on a private session bus, talking to a
// topic of this very program.
TEST_F(GlobalFunctionsTest, DdeFunctionsTalkToATopic) {
  TPrivateSessionBus bus;
  // The bus has to be in place before the reset and the reset before the topic is made, so that
  // everything below meets on the private bus.
  TDdeMgr::Reset();
  TForm form(nullptr);
  form.SetCaption("Kunde");
  auto* topic = new TDdeServerConv(&form);
  // Items are answered in ANSI, and the program still sees the umlaut correctly in the request
  // below.
  topic->OnEvaluateItem = [](const std::string& Item) { return Item == "Kunde.Ort" ? Utf8ToAnsi("München") : "?"; };
  std::vector<std::string> executed;
  topic->OnExecuteMacro = [&](TObject*, const TStringList& Lines) { executed.push_back(Lines.Get(0)); };
  (new TDdeServerItem(&form))->SetServerConv(topic);

  // The topic is the form's caption and is found whatever the case of its letters: 'kunde' reaches
  // "Kunde".
  EXPECT_EQ(Value("DdeInitiate('kdb_app_shell_tests', 'kunde')"), "1");
  EXPECT_EQ(Value("DdeRequest(1, 'Kunde.Ort')"), "München");
  // The first execute waits for its answer; a second is refused meanwhile.
  EXPECT_EQ(Value("DdeExecute(1, 'Eins')"), "1");
  EXPECT_EQ(Value("DdeExecute(1, 'Zwei')"), "0");
  // A service that cannot be reached and a topic that the service does not offer share number 135
  // but have texts of their own.
  EXPECT_EQ(Value("DdeInitiate('Gibtsnicht', 'X')"), "0");
  EXPECT_EQ(Frame->LastErrorNumber(), 135);
  EXPECT_EQ(LastError(), "DDE-Dienst Gibtsnicht ist nicht erreichbar.");
  EXPECT_EQ(Value("DdeInitiate('kdb_app_shell_tests', 'Lieferant')"), "0");
  EXPECT_EQ(LastError(), "DDE-Thema Lieferant wird von kdb_app_shell_tests nicht angeboten.");
  Run("DdeTerminate(1)");
  EXPECT_EQ(Frame->DdeChannelCount(), 0);
  // The macro may arrive after the channel was closed, so events are processed until it does. The
  // limit of 500 rounds lets a lost macro fail in the comparison below, which also shows that the
  // refused 'Zwei' was not delivered.
  for (int i = 0; i < 500 && executed.empty(); ++i) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  EXPECT_EQ(executed, (std::vector<std::string>{"Eins"}));
  TDdeMgr::Reset();
}

// Key presses and releases that reach the widgets it watches, as
// "<object> <press|release> <key> <text>".
class TKeyLog : public QObject {
public:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::KeyPress || Event->type() == QEvent::KeyRelease) {
      const auto* key = static_cast<QKeyEvent*>(Event);
      Lines.push_back(Watched->objectName().toStdString() + (Event->type() == QEvent::KeyPress ? " press " : " release ") +
                      std::to_string(key->key()) + " " + key->text().toStdString());
    }
    // False lets the event go on to the widget, so the edit receives the characters as well as the
    // log.
    return false;
  }
  std::vector<std::string> Lines;
};

TEST_F(GlobalFunctionsTest, SetKeyTypesIntoTheFocusedControlOfTheFrontWindowElseIntoThatWindow) {
  TKeyLog log;
  // Each window made here becomes the active one at once, so the last call decides where SetKey
  // sends its keys.
  const auto showWindow = [&](const char* Name) {
    auto* window = new TTestElementWindow(Frame);
    window->setObjectName(Name);
    window->ElementName = std::string("Kunde.") + Name;
    window->WindowKind = wkModule;
    window->installEventFilter(&log);
    Frame->ShowElementWindow(window);
    Frame->ActivateWindow(window);
    return window;
  };
  TTestElementWindow* first = showWindow("Eins");
  auto* edit = new QLineEdit(first);
  edit->setObjectName("Feld");
  edit->installEventFilter(&log);
  edit->setFocus();
  // This is the focus within the window, which is held whether or not the desktop has made the
  // window active.
  ASSERT_EQ(first->focusWidget(), edit);
  Run("SetKey('aÄ')");
  // Each character gives a press and then a release, and its key is the character's own code: 97
  // for the small a, 196 for Ä.
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"Feld press 97 a", "Feld release 97 a", "Feld press 196 Ä",
                                                 "Feld release 196 Ä"}));
  EXPECT_EQ(edit->text().toStdString(), "aÄ");
  // The front window without a focused control gets the keys itself.
  log.Lines.clear();
  TTestElementWindow* second = showWindow("Zwei");
  ASSERT_EQ(Frame->GetActiveElementWindow(), second);
  ASSERT_EQ(second->focusWidget(), nullptr);
  Run("SetKey('1')");
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"Zwei press 49 1", "Zwei release 49 1"}));
  // The edit in the first window still has that window's focus but gets nothing, as its window is
  // no longer in front.
  EXPECT_EQ(edit->text().toStdString(), "aÄ");
}

TEST_F(GlobalFunctionsTest, MediaFunctionsDriveThePlayer) {
  TScriptedMediaPlayer player;
  // Opening this file will fail; other names open normally.
  player.SetMissing("/fehlt.wav");
  const std::string file = Folder() + "/a.wav";
  EXPECT_EQ(Value("PlayMedia('" + file + "')"), "0");
  // Take hands out the commands since the last Take, so each check sees the commands of its own
  // step.
  EXPECT_EQ(player.Take(), (std::vector<std::string>{"Open " + file, "Play"}));
  // PauseMedia pauses a playing medium and resumes a paused one.
  Run("PauseMedia");
  Run("PauseMedia");
  Run("PauseMedia");
  EXPECT_EQ(player.Take(), (std::vector<std::string>{"Pause", "Resume", "Pause"}));
  // A paused medium resumes instead of opening another.
  EXPECT_EQ(Value("PlayMedia('/b.wav')"), "0");
  EXPECT_EQ(player.Take(), std::vector<std::string>{"Resume"});
  // A playing one is stopped and closed first.
  EXPECT_EQ(Value("PlayMedia('/b.wav')"), "0");
  EXPECT_EQ(player.Take(), (std::vector<std::string>{"Stop", "Close", "Open /b.wav", "Play"}));
  EXPECT_EQ(Call(40, true), 0);
  EXPECT_EQ(Result, "0");
  EXPECT_EQ(player.Take(), (std::vector<std::string>{"Stop", "Close"}));
  // A failed open gives -1 and no Play follows. Nothing is stopped or closed before it, as
  // function 40 has already done that.
  EXPECT_EQ(Value("PlayMedia('/fehlt.wav')"), "-1");
  EXPECT_EQ(player.Take(), std::vector<std::string>{"Open /fehlt.wav"});
}

TEST_F(GlobalFunctionsTest, ShowWaitShowsOneWaitDialogAboveTheMainWindowAndHideWaitFreesIt) {
  Run("HideWait");  // none shown: nothing happens
  EXPECT_EQ(Frame->WaitDialogWindow().Window(), nullptr);
  Run("ShowWait('Bitte warten, Daten werden gelesen')");
  QWidget* window = Frame->WaitDialogWindow().Window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->parentWidget(), Frame);
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::Tool));
  EXPECT_EQ(Frame->WaitDialogWindow().Label()->text().toStdString(), "Bitte warten, Daten werden gelesen");
  EXPECT_FALSE(Frame->WaitDialogWindow().Bar()->isVisible());
  // The text stands on one line, and the dialog's edge stands out from its
  // face, also without a window manager's frame.
  QLabel* label = Frame->WaitDialogWindow().Label();
  // A height below two line spacings proves that the text was not wrapped.
  EXPECT_LT(label->height(), 2 * label->fontMetrics().lineSpacing());
  const QImage look = window->grab().toImage();
  // Compares a pixel in the middle of the left edge with one near the top in the middle, which
  // belongs to the face. Equal colours would mean an edge that cannot be seen.
  EXPECT_NE(look.pixelColor(0, look.height() / 2), look.pixelColor(look.width() / 2, 4));
  // A second ShowWait changes the text of the same dialog.
  const QPointer<QWidget> shown(window);
  Run("ShowWait('Fast fertig')");
  EXPECT_EQ(Frame->WaitDialogWindow().Window(), shown.data());
  EXPECT_EQ(Frame->WaitDialogWindow().Label()->text().toStdString(), "Fast fertig");
  // Counts the frame's children, so a second dialog left hidden would be noticed too.
  EXPECT_EQ(Frame->findChildren<QWidget*>("HldWaitDialog").size(), 1);
  Run("HideWait");
  // The window must be gone when Run returns; hiding it would not be enough.
  EXPECT_TRUE(shown.isNull());
  EXPECT_FALSE(Frame->WaitDialogWindow().Visible());
  // The process's wait dialog is the main window's.
  EXPECT_EQ(WaitDialog(), &Frame->WaitDialogWindow());
}

TEST_F(GlobalFunctionsTest, EndProgSetsTheAbortFlag) {
  // The abort is no runtime error: Run still answers 0.
  EXPECT_EQ(Run("Trace('vorher'); EndProg; Trace('nachher')"), 0);
  EXPECT_TRUE(Frame->AbortRequested());
  // The program was aborted: nothing after EndProg ran.
  EXPECT_EQ(Messages(), std::vector<std::string>{"vorher"});
}

TEST_F(GlobalFunctionsTest, PrintDocumentCancelledPrintsNothingAndForgetsTheReport) {
  std::vector<std::string> asked;
  // The question about the printer is replaced by one that notes the document's name and answers
  // false, which cancels the printing.
  THldShellRegistry::Instance().Dialogs.PrintTarget = [&](THldPrintTarget& Target) {
    asked.push_back(Target.DocumentName);
    return false;
  };
  // Nothing prepared: no question.
  Run("PrintDocument");
  EXPECT_TRUE(asked.empty());
  Run("OpenReport('Bericht')");
  ASSERT_NE(Frame->PreparedReport(), nullptr);
  Run("PrintDocument(0)");
  EXPECT_EQ(asked, std::vector<std::string>{"Bericht"});
  // A cancelled print uses up the prepared report too, so a further PrintDocument would have
  // nothing to print.
  EXPECT_EQ(Frame->PreparedReport(), nullptr);
  // Cancelling must not raise a message. If one came up, the failure prints its text.
  EXPECT_TRUE(Boxes.Boxes().empty()) << testing::PrintToString(Boxes.Shown());
}

}  // namespace
