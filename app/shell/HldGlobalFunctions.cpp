// The global functions of ":HldGlobal": one dispatcher for the numbers 1 to
// 43, the data window's members from 44 handed to the active data window,
// and the last error that member number 0 answers.
#include <QApplication>
#include <QEventLoop>
#include <QProcess>

#include "access/KdbTableCalls.h"
#include "access/KdbTableComponent.h"
#include "app/forms/HldInputDialog.h"
#include "app/forms/HldMaskControl.h"
#include "app/project/HldProject.h"
#include "app/project/HldProjectElement.h"
#include "app/project/HldProjectFamily.h"
#include "app/shell/HldFrame.h"
#include "app/shell/HldGlobalTable.h"
#include "app/shell/HldProjectWindow.h"
#include "app/shell/HldShellRegistry.h"
#include "app/shell/HldWaitDialog.h"
#include "programs/host/calls/KdbLanguageCalls.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "language/values/MemberDefinitions.h"
#include "language/values/UserStack.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/Clipboard.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Keys.h"
#include "platform/ui/MediaPlayer.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Printers.h"
#include "platform/ui/UiNames.h"
#include "platform/ui/UiStrings.h"

namespace {

constexpr int16_t ErrorNotFound = 135;
constexpr int16_t ErrorTableNotFound = 88;
constexpr int16_t StatusNoBox = -1;
constexpr int16_t StatusNotAnElement = -44;

// The functions' numbers.
enum : int16_t {
  // GlobalMethodCall picks the dispatcher by comparing with GlobalFunctionCount, so these values
  // are what calling programs pass. The list skips 31, and CallGlobalFunction answers that number
  // through its default branch.
  gfMessage = 1, gfExecute, gfCopyStrToClipboard, gfInput, gfOpenForm, gfFindDataWnd, gfCloseWnd, gfRGB,
  gfActivateForm, gfPlayMedia, gfRun, gfExecDialog, gfShowWait, gfHideWait, gfSetupPrinter, gfBeep,
  gfChoosePicture, gfChooseFile, gfChooseFolder, gfAddStrToClipboard, gfDdeInitiate, gfDdeTerminate,
  gfDdeExecute, gfDdePoke, gfDdeRequest, gfDial, gfMasterPassword, gfSetOutputFile, gfSetPrinter, gfProjekt,
  gfSetKey = 32, gfGetFileName, gfGetCompleteObjectName, gfTrace, gfOpenReport, gfPrintDocument, gfBaseDir,
  gfGetCurrentPrinter, gfStopMedia, gfEndProg, gfPauseMedia, gfImportODBC
};

// Argument k (from 1) of a call.
std::string TextArg(const TUserStack& Stack, int32_t K) { return WideToAnsi(Stack.Text(K + 1)); }

// A number may arrive as a double or as an integer, so the kind of the slot decides how it is
// read. A double loses its fraction toward zero: 2.9 becomes 2 and -2.9 becomes -2.
int64_t IntArg(const TUserStack& Stack, int32_t K) {
  return Stack.Kind(K + 1) == UskDouble ? int64_t(Stack.Double(K + 1)) : Stack.Int64(K + 1);
}

// Slot 0 carries the answer and slot 1 the object, which is why argument k is read from slot k +
// 1. The kind is set along with the value, since the slot may have held something else before.
void SetIntResult(TUserStack& Stack, int64_t Value) {
  Stack.SetKind(0, UskInt64);
  Stack.SetInt64(0, Value);
}

void SetTextResult(TUserStack& Stack, const std::string& Text) {
  Stack.SetKind(0, UskText);
  Stack.SetText(0, AnsiToWide(Text));
}

// A var text argument takes its new value.
void SetTextArg(TUserStack& Stack, int32_t K, const std::string& Text) {
  // The limit passed is one below UserStackTextRoom, the room of a text slot.
  Stack.SetText(K + 1, AnsiToWide(Text), UserStackTextRoom - 1);
}

// The box flags of Message's Type; 0 for a type without box.
uint32_t MessageFlags(int64_t Type) {
  // 0 can stand for "no box" because each valid combination carries an icon flag; MB_OK alone
  // would be 0 too.
  switch (Type) {
    case 0:
    case 1: return MB_OK | MB_ICONINFORMATION;
    case 2: return MB_OKCANCEL | MB_ICONWARNING;
    case 3: return MB_YESNO | MB_ICONQUESTION;
    case 4: return MB_YESNOCANCEL | MB_ICONQUESTION;
    default: return 0;
  }
}

// The picture dialog's filter: one part per FileType bit.
std::u16string PictureFilter(int64_t FileType) {
  static const struct {
    int64_t Bit;
    const char16_t* Part;
  } parts[] = {{2, u"Bitmaps (bmp)|*.bmp|"},
               {4, u"Compuserve (pcx)|*.pcx|"},
               {8, u"Wave (wav)|*.wav|"},
               {16, u"Windows Meta-Datei (wmf)|*.wmf|"},
               {32, u"GIF (gif)|*.gif|"},
               {64, u"JPEG (jpg, jpeg)|*.jpg;*.jpeg|"}};
  // The parts are joined in table order, each ending in its own bar. FileType 36 is 4 + 32 and
  // gives the pcx part followed by the GIF part; a value with none of the listed bits gives an
  // empty filter.
  std::u16string filter;
  for (const auto& part : parts)
    if ((FileType & part.Bit) != 0) filter += part.Part;
  return filter;
}

// Program and parameters of Execute's Dateiname.
void SplitCommand(const std::string& Command, std::string& Program, std::string& Parameters) {
  if (!Command.empty() && Command[0] == '"') {
    // A quoted program may contain blanks. For "a b" -q, quotes included, the closing quote is at
    // 4, so the program is a b and the parameters start at 6 with -q.
    const size_t quote = Command.find('"', 1);
    Program = Command.substr(1, quote == std::string::npos ? std::string::npos : quote - 1);
    // The + 2 steps over the quote and the blank behind it. The size check comes first because
    // substr throws when its start lies beyond the end, as it would for a command that ends with
    // the closing quote.
    Parameters = quote == std::string::npos || quote + 2 > Command.size() ? std::string() : Command.substr(quote + 2);
    return;
  }
  // Without quotes the first blank divides: edit my file gives edit and my file. With no blank the
  // whole text is the program.
  const size_t blank = Command.find(' ');
  Program = Command.substr(0, blank);
  Parameters = blank == std::string::npos ? std::string() : Command.substr(blank + 1);
}

// The slash stays in the result, so a/b.txt gives a/ and gfChooseFile can cut the file name off at
// exactly this length. A path without a slash gives an empty folder.
std::string FolderOf(const std::string& Path) {
  const size_t slash = Path.find_last_of('/');
  return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

// An empty folder stays empty; adding a slash to it would turn "no folder" into the root.
std::string WithDelimiter(const std::string& Folder) {
  return Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
}

// Null covers three cases alike: no project, no element of this name, and an element that is not a
// form.
THldProjectForm* FormElement(const THldProject* Project, const std::string& Name) {
  return Project ? dynamic_cast<THldProjectForm*>(Project->FindElementByCompleteName(Name)) : nullptr;
}

}  // namespace

// Returns the negated number so that callers can store the error and leave with its status in one
// statement: 135 is kept as 135 and returned as -135. Number 0 with empty text clears the last
// error and returns 0.
int16_t THldFrame::SetLastError(int16_t Number, const std::u16string& Text) {
  FLastErrorNumber = Number;
  FLastErrorText = Text;
  return int16_t(-Number);
}

void THldFrame::SetOutputFile(const std::string& FileName, int32_t Format) {
  // A format outside 0 to 3 falls back to 0. gfSetOutputFile subtracts 1 first, so a program's 1
  // to 4 arrive here as 0 to 3.
  FOutputFileName = FileName;
  FOutputFileFormat = Format >= 0 && Format <= 3 ? Format : 0;
}

THldWaitDialog& THldFrame::WaitDialogWindow() {
  // Created on first use and kept by the frame, so showing and hiding act on the same dialog.
  // Hiding before the first show creates it as well.
  if (!FWaitDialog) FWaitDialog = std::make_unique<THldWaitDialog>(this);
  return *FWaitDialog;
}

IMediaPlayer& THldFrame::MediaPlayer() {
  // One player serves the play, stop and pause functions, which is how each of them sees the state
  // the others left.
  if (!FMediaPlayer) FMediaPlayer = CreateMediaPlayer();
  return *FMediaPlayer;
}

void THldFrame::GlobalMethodCall(int16_t GroupID, int16_t CommandID, bool ExtMode, TUserStack& Stack,
                                 int16_t& Error) {
  Error = 0;
  // Member 0 has to be answered before the reset below, otherwise reading the last error would
  // erase it. It can therefore be read repeatedly until another member is called.
  if (CommandID == 0) {
    Stack.SetKind(0, UskText);
    Stack.SetText(0, FLastErrorText);
    return;
  }
  // Each other call starts with a cleared error, even one that ends at the ExtMode check, so
  // number and text never stem from an earlier function.
  SetLastError(0, {});
  if (!ExtMode) return;
  if (CommandID >= 1 && CommandID <= GlobalFunctionCount)
    Error = CallGlobalFunction(CommandID, Stack);
  else if (CommandID > GlobalFunctionCount)
    Error = CallDataWindowMember(GroupID, CommandID, ExtMode, Stack);
}

IHldDataWindow* THldFrame::ActiveDataWindow() const {
  // A data window shown as a dialog stands in front of the element windows.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* form = dynamic_cast<THldStandardForm*>(widget); form && form->isVisible())
      if (auto* data = dynamic_cast<IHldDataWindow*>(form)) return data;
  // The cast gives null when no element window is active or when the active one holds no data, so
  // callers must check the result.
  return dynamic_cast<IHldDataWindow*>(GetActiveElementWindow());
}

int16_t THldFrame::CallDataWindowMember(int16_t GroupID, int16_t CommandID, bool ExtMode, TUserStack& Stack) {
  std::span<const TMemberDefinition> members;
  // Without a registered list the span stays empty, and the position check below then turns away
  // each number.
  if (const auto& list = THldShellRegistry::Instance().DataWindowMembers) members = list();
  const int32_t position = CommandID - GlobalFunctionCount;  // from 1
  // This check must precede the use of members[position - 1] in the message. A number beyond the
  // list is ignored without an error.
  if (position > int32_t(members.size())) return 0;
  IHldDataWindow* window = ActiveDataWindow();
  auto* form = dynamic_cast<THldStandardForm*>(window);
  // A window without a positive language object cannot answer a member call, so it is treated like
  // no window at all. The user sees the box, while the program goes on with status 0.
  if (window == nullptr || form == nullptr || window->EasyObject() <= 0) {
    ShowErrorBox(Utf8ToWide("Der Befehl \"" + std::string(members[position - 1].Name) +
                            "\" kann nicht ausgeführt werden, weil kein Datenfenster aktiv ist."));
    return 0;
  }
  // The window answers as its own language object.
  Stack.SetInt64(1, window->EasyObject());
  int16_t error = 0;
  // The member number is counted on from the first member's own number, so the list must be
  // numbered without gaps. With 43 global functions, command 46 is the third member and calls
  // members[0].Number + 2.
  if (FScripting)
    error = FScripting->CallHostObject(FScripting->GetSessionHandle(), GroupID,
                                       members[0].Number + (CommandID - GlobalFunctionCount - 1), ExtMode ? 1 : 0,
                                       Stack);
  return error;
}

namespace {

// ImportODBC (Tabelle, Datenquelle, Benutzername, Passwort, SqlAbfrage):
// the rows of the query appended to the table of the handle, through a
// table component of its own on the project database.  Result 0, or -1
// with Error (and the answer its number) when the table is not found or
// the import failed; an import that failed is no error of the program.
int16_t ImportOdbcRows(THldProject* Project, TUserStack& Stack, std::u16string& Error) {
  const int64_t handle = IntArg(Stack, 1);
  // The result is set to -1 in advance, so each early exit below reports failure and only the last
  // lines change it to 0.
  SetIntResult(Stack, -1);
  char name[256] = {};
  const auto& import = THldShellRegistry::Instance().ImportOdbc;
  // The handle's range is checked before the cast to the narrower handle type, which could
  // otherwise turn a large number into another table's handle. The tests run left to right, so the
  // name is looked up only for a handle in range.
  if (Project == nullptr || !import || handle <= 0 || handle > INT16_MAX ||
      KdbGetTableName(TKdbRelationHandle(handle), name, 255, 0) < 0 || name[0] == 0) {
    Error = AnsiToWide(Format("Tabelle \"%d\" nicht gefunden", {handle}));
    return ErrorTableNotFound;
  }
  try {
    // The component lives only inside the try block; an exception that skips Close still destroys
    // it.
    KdbDataSet::TKdbTable table;
    table.SetDatabaseName(Project->Database().Name());
    table.SetTableName(name);
    table.Open();
    import(table, TextArg(Stack, 2), TextArg(Stack, 3), TextArg(Stack, 4), TextArg(Stack, 5));
    table.Close();
  } catch (const Exception& e) {
    // Text with number 0 lets the caller keep the message for member 0 while the status stays 0.
    Error = e.Message();
    return 0;
  }
  SetIntResult(Stack, 0);
  return 0;
}

}  // namespace

// The return value becomes the call's status: 0, or a negative number. Answers for the program go
// into slot 0 separately, and some functions leave that slot as it was.
int16_t THldFrame::CallGlobalFunction(int16_t CommandID, TUserStack& Stack) {
  switch (CommandID) {
    case gfMessage: {
      const uint32_t flags = MessageFlags(IntArg(Stack, 3));
      // An unknown type shows nothing and leaves both the result slot and the last error text
      // unset.
      if (flags == 0) return StatusNoBox;
      SetIntResult(Stack, MessageBox(AnsiToWide(TextArg(Stack, 1)), AnsiToWide(TextArg(Stack, 2)), flags));
      update();
      return 0;
    }
    case gfExecute: {
      std::string program, parameters;
      SplitCommand(TextArg(Stack, 1), program, parameters);
      if (program.empty()) {
        SetIntResult(Stack, 1);
        return 0;
      }
      // The program and its parameters cross to the started process.
      const QString programName = NameToQString(program);
      // splitCommand keeps double-quoted parts together: -a "b c" becomes the two arguments -a and
      // b c.
      const QStringList arguments = QProcess::splitCommand(NameToQString(parameters));
      // Only the value 1 waits. Otherwise the program is started detached, because a QProcess
      // object kills its process when it is destroyed.
      if (IntArg(Stack, 2) != 1) {
        SetIntResult(Stack, QProcess::startDetached(programName, arguments) ? 0 : 1);
        return 0;
      }
      QProcess process;
      process.start(programName, arguments);
      if (!process.waitForStarted()) {
        SetIntResult(Stack, 1);
        return 0;
      }
      // The main window waits disabled; the application's events go on.
      setEnabled(false);
      // The state is tested before the loop is built and again after connecting. A process that
      // has already ended sends no further finished signal, and the loop would then never quit.
      if (process.state() != QProcess::NotRunning) {
        QEventLoop loop;
        connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        if (process.state() != QProcess::NotRunning) loop.exec();
      }
      setEnabled(true);
      // 0 means that the program was started and has ended; its exit code is not looked at.
      SetIntResult(Stack, 0);
      return 0;
    }
    case gfCopyStrToClipboard:
      SysSetClipboardText(AnsiToWide(TextArg(Stack, 1)));
      return 0;
    case gfAddStrToClipboard: {
      std::u16string text;
      // The old text is fetched first because setting the clipboard replaces its content: ab with
      // c added leaves abc.
      SysGetClipboardText(text);
      SysSetClipboardText(text + AnsiToWide(TextArg(Stack, 1)));
      return 0;
    }
    case gfInput: {
      // Argument 4 is both the suggested text and the place for the answer. After a cancel it
      // keeps its old value and the result is 0.
      std::string text = TextArg(Stack, 4);
      THldInputDialog dialog(this);
      const bool ok = dialog.Execute(TextArg(Stack, 2), TextArg(Stack, 1), text, IntArg(Stack, 3) == 1);
      if (ok) SetTextArg(Stack, 4, text);
      SetIntResult(Stack, ok ? 1 : 0);
      update();
      return 0;
    }
    case gfOpenForm:
    case gfActivateForm: {
      const std::string name = TextArg(Stack, 1);
      // Checked before a window is opened, so a name that belongs to another kind of element gives
      // -1 here.
      if (FormElement(FProject.get(), name) == nullptr) {
        SetIntResult(Stack, -1);
        return 0;
      }
      THldStandardForm* window = CommandID == gfOpenForm ? OpenProjectElement(name, wkForm, false)
                                                         : ShowProjectElement(name, wkForm, false);
      if (window) {
        ActivateWindow(window);
        SetCurrentWindow(window);
      }
      SetIntResult(Stack, 0);
      return 0;
    }
    case gfFindDataWnd: {
      const std::string name = TextArg(Stack, 1), control = TextArg(Stack, 2);
      // 0 stays the answer when no window or control fits.
      int64_t object = 0;
      for (THldStandardForm* window : ElementWindows()) {
        auto* data = dynamic_cast<IHldDataWindow*>(window);
        // Only form windows that are not in design count, and the name is compared without regard
        // to case.
        if (data == nullptr || window->WindowKind != wkForm || window->DesignFlag != 0 ||
            !SameText(window->ElementName, name))
          continue;
        // Without a control name the window's own object is the answer, otherwise that of the mask
        // control. The search ends at the first matching window, even if it lacks the control.
        if (control.empty()) {
          object = data->EasyObject();
        } else if (auto* mask = dynamic_cast<IHldMaskControl*>(data->FindControlByName(control))) {
          object = mask->GetEasyObject();
        }
        break;
      }
      SetIntResult(Stack, object);
      return 0;
    }
    case gfCloseWnd:
      return 0;
    case gfRGB:
      // Red sits in the lowest byte, then green, then blue: 255, 128, 0 gives 255 + 128 * 256 =
      // 33023. The masks keep one component from spilling into the next, so 256 counts as 0.
      SetIntResult(Stack, (IntArg(Stack, 1) & 0xFF) + (IntArg(Stack, 2) & 0xFF) * 256 + (IntArg(Stack, 3) & 0xFF) * 65536);
      return 0;
    case gfPlayMedia:
      try {
        IMediaPlayer& player = MediaPlayer();
        // A paused player just goes on, and the file name of this call is not used. A playing one
        // is stopped and closed before the new file is opened.
        if (player.State() == TMediaState::Paused) {
          player.Resume();
        } else {
          if (player.State() == TMediaState::Playing) {
            player.Stop();
            player.Close();
            QCoreApplication::processEvents();
          }
          player.Open(TextArg(Stack, 1));
          player.Play();
        }
        SetIntResult(Stack, 0);
      } catch (const Exception&) {
        SetIntResult(Stack, -1);
      }
      return 0;
    case gfStopMedia:
      MediaPlayer().Stop();
      MediaPlayer().Close();
      SetIntResult(Stack, 0);
      return 0;
    case gfPauseMedia:
      // The function toggles: a second call resumes what the first one paused.
      if (MediaPlayer().State() == TMediaState::Paused)
        MediaPlayer().Resume();
      else
        MediaPlayer().Pause();
      return 0;
    case gfExecDialog: {
      const std::string name = TextArg(Stack, 1);
      // 2 is also the answer for Cancel, so a missing form or an exception reads to the program
      // like a cancelled dialog.
      SetIntResult(Stack, 2);
      if (FormElement(FProject.get(), name) == nullptr)
        return SetLastError(ErrorNotFound, AnsiToWide(Format("Formular \"%s\" nicht gefunden", {name})));
      try {
        // The dialog window is owned here and destroyed on leaving the block, also when an
        // exception passes through.
        std::unique_ptr<THldStandardForm> window(CreateDataWindow(this, name));
        auto* data = dynamic_cast<IHldDataWindow*>(window.get());
        if (data == nullptr) {
          SetIntResult(Stack, 0);
          return 0;
        }
        // The record is chosen before the dialog appears; 0 or a negative number leaves the
        // position alone.
        if (IntArg(Stack, 2) > 0) data->GotoRecord(int32_t(IntArg(Stack, 2)));
        const int32_t result = data->ShowAsDialog();
        SetIntResult(Stack, result == mrOk ? 1 : result == mrCancel ? 2 : 0);
      } catch (const Exception& e) {
        ShowErrorBox(AnsiToWide(Format("Cannot execute the dialog %s: %s.", {name, WideToAnsi(e.Message())})));
      }
      update();
      return 0;
    }
    case gfShowWait:
      WaitDialogWindow().Show(TextArg(Stack, 1));
      return 0;
    case gfHideWait:
      WaitDialogWindow().Close();
      return 0;
    case gfSetupPrinter:
      Printer().ExecuteSetup();
      return 0;
    case gfBeep:
      QApplication::beep();
      return 0;
    case gfChoosePicture:
    case gfChooseFile: {
      const int32_t nameArg = 3;
      TFileDialogRequest request;
      request.Title = AnsiToWide(TextArg(Stack, 1));
      std::string name = TextArg(Stack, nameArg);
      // The second argument differs: a sum of file type bits for pictures, a ready filter text for
      // files. Only the file dialog starts from the name already in argument 3: a/b.txt opens in
      // a/ with b.txt.
      if (CommandID == gfChoosePicture) {
        request.Filter = PictureFilter(IntArg(Stack, 2));
      } else {
        request.Filter = AnsiToWide(TextArg(Stack, 2));
        if (!name.empty()) {
          request.InitialDir = FolderOf(name);
          request.FileName = name.substr(request.InitialDir.size());
        }
      }
      const bool chosen = ExecuteOpenDialog(request, name);
      if (chosen) SetTextArg(Stack, nameArg, name);
      SetIntResult(Stack, chosen ? 1 : 0);
      update();
      return 0;
    }
    case gfChooseFolder: {
      TFileDialogRequest request;
      request.Title = AnsiToWide(TextArg(Stack, 1));
      request.InitialDir = TextArg(Stack, 2);
      std::string folder;
      const bool chosen = FileDialogService().ChooseFolder(request, folder);
      // Argument 2 goes in as the starting folder and comes back with a closing slash, so a
      // program can append a file name directly.
      if (chosen) SetTextArg(Stack, 2, WithDelimiter(folder));
      SetIntResult(Stack, chosen ? 1 : 0);
      update();
      return 0;
    }
    case gfDdeInitiate: {
      const auto& connect = THldShellRegistry::Instance().DdeConnect;
      SetIntResult(Stack, 0);
      std::string error;
      if (auto conversation = connect ? connect(TextArg(Stack, 1), TextArg(Stack, 2), error) : nullptr) {
        FDdeChannels.push_back(std::move(conversation));
        // A channel is the position in the list counted from 1, which keeps 0 free for failure;
        // the functions below subtract 1 again.
        SetIntResult(Stack, int64_t(FDdeChannels.size()));
      } else {
        // Channel 0 says why.
        SetLastError(ErrorNotFound, AnsiToWide(error));
      }
      return 0;
    }
    case gfDdeTerminate:
    case gfDdeExecute:
    case gfDdePoke:
    case gfDdeRequest: {
      const int64_t channel = IntArg(Stack, 1);
      // Shared check of the four channel functions; it must come before the list is indexed.
      if (channel < 1 || channel > int64_t(FDdeChannels.size()))
        return SetLastError(ErrorNotFound, u"Ungültiger DDE-Kanal");
      IHldDdeConversation& conversation = *FDdeChannels[size_t(channel - 1)];
      if (CommandID == gfDdeTerminate) FDdeChannels.erase(FDdeChannels.begin() + (channel - 1));
      if (CommandID == gfDdeExecute) SetIntResult(Stack, conversation.ExecuteMacro(TextArg(Stack, 2), true) ? 1 : 0);
      if (CommandID == gfDdePoke)
        SetIntResult(Stack, conversation.PokeData(TextArg(Stack, 2), TextArg(Stack, 3)) ? 1 : 0);
      if (CommandID == gfDdeRequest) SetTextResult(Stack, conversation.RequestData(TextArg(Stack, 2)));
      return 0;
    }
    case gfDial:
      return SetLastError(ErrorNotFound, u"Wählen ist auf diesem System nicht verfügbar.");
    case gfMasterPassword:
      if (FProject) {
        THldProjectPasswords passwords;
        passwords.MasterOnly = true;
        // The dialog starts from the project's present values. The project is marked as modified
        // only if the dialog is confirmed and TakeMasterPassword then returns true.
        passwords.MasterPassword = FProject->GetMasterPassword();
        passwords.MasterKey = FProject->MasterKey();
        if (HldShellDialogs::ProjectPasswords(passwords) && TakeMasterPassword(*FProject, passwords))
          SetProjectModified(true);
      }
      update();
      return 0;
    case gfSetOutputFile:
      SetOutputFile(TextArg(Stack, 1), int32_t(IntArg(Stack, 2) - 1));
      return 0;
    case gfSetPrinter:
      return SetPrinterFromProgram(TextArg(Stack, 1), IntArg(Stack, 2), IntArg(Stack, 3), IntArg(Stack, 4),
                                   IntArg(Stack, 5));
    case gfProjekt:
      SetIntResult(Stack, FProjectObject);
      return 0;
    case gfSetKey: {
      QWidget* target = nullptr;
      // The characters go to the focused widget of the active element window, or to the window
      // itself if nothing in it has the focus. Without such a window the frame is asked in the
      // same way.
      if (THldStandardForm* window = GetActiveElementWindow())
        target = window->focusWidget() ? window->focusWidget() : window;
      if (target == nullptr) target = focusWidget() ? focusWidget() : this;
      for (const char16_t c : AnsiToWide(TextArg(Stack, 1))) SendCharacterKey(target, c);
      return 0;
    }
    case gfGetFileName: {
      const int32_t object = int32_t(IntArg(Stack, 1));
      THldProjectFamily* family = nullptr;
      int32_t index = -1;
      // An element is looked for first and answers with its file name. If there is none, the
      // number may belong to an index of a family, whose name is then the answer.
      if (const THldProjectElement* element = FProject ? FProject->FindElementByScriptObject(object) : nullptr) {
        SetTextResult(Stack, element->FileName());
      } else if (FProject && object > 0 && FProject->FindIndexObject(object, family, index)) {
        KdbDataSet::TKdbTable* table = FamilyTable(*family);
        // A table that is not available, or an index number beyond its definitions, gives an empty
        // text but no error.
        const bool known = table && index < table->IndexDefs().Count();
        SetTextResult(Stack, known ? table->IndexDefs()[index]->Name() : std::string());
      } else {
        SetTextResult(Stack, {});
        return SetLastError(ErrorNotFound, u"Der Ausdruck verweist nicht auf ein gültiges Objekt");
      }
      return 0;
    }
    case gfGetCompleteObjectName: {
      const int32_t object = int32_t(IntArg(Stack, 1));
      if (const THldProjectElement* element = FProject ? FProject->FindElementByScriptObject(object) : nullptr) {
        SetTextResult(Stack, element->CompleteName());
        return 0;
      }
      SetTextResult(Stack, {});
      // Only the text is set, so the stored error number stays 0 from the reset, while the call
      // itself returns -44.
      FLastErrorText = u"<unknown type> -> ProjectElement";
      return StatusNotAnElement;
    }
    case gfTrace:
      AddMessage(TextArg(Stack, 1));
      return 0;
    case gfOpenReport:
      // A name that is not a report leaves an earlier prepared report in place. gfPrintDocument
      // uses it up.
      if (auto* report =
              dynamic_cast<THldProjectReport*>(FProject ? FProject->FindElementByName(TextArg(Stack, 1)) : nullptr))
        FPreparedReport = report;
      return 0;
    case gfBaseDir:
      SetTextResult(Stack, FProject ? WithDelimiter(FProject->ProjectFolder()) : std::string());
      return 0;
    case gfGetCurrentPrinter:
      SetTextResult(Stack, Printer().DeviceName());
      return 0;
    case gfEndProg:
      FAbort = true;
      if (FScripting) KdbAbortProgram(FScripting->GetSessionHandle());
      return 0;
    case gfImportODBC: {
      std::u16string error;
      const int16_t number = ImportOdbcRows(FProject.get(), Stack, error);
      // The text decides whether there is an error, not the number. A missing table gives status
      // -88, a failed import keeps its message with status 0, and a success leaves the last error
      // cleared.
      return error.empty() ? int16_t(0) : SetLastError(number, error);
    }
    case gfRun: {
      const std::string name = TextArg(Stack, 1);
      // The name may be a complete one or a plain one; an unknown name does nothing.
      if (FProject == nullptr || (FProject->FindElementByCompleteName(name) == nullptr &&
                                  FProject->FindElementByName(name) == nullptr))
        return 0;
      // A data window in front lends its records and marks.
      TKdbEasyModule* context = nullptr;
      if (IHldDataWindow* window = ActiveDataWindow()) {
        // Done before the module is handed over, so that the run works with the window's present
        // state.
        window->SyncModuleTables();
        context = window->FormModule();
      }
      KeepRunMessages(RunJobOrReport(name, context, false, int32_t(IntArg(Stack, 2))));
      return 0;
    }
    case gfPrintDocument: {
      THldProjectReport* report = FPreparedReport;
      if (report == nullptr) return 0;
      int32_t target = int32_t(IntArg(Stack, 1));
      // Target 0 asks the user. If it is still 0 afterwards nothing is printed, but the prepared
      // report is dropped all the same and a new gfOpenReport is needed.
      if (target == 0) AskPrintTarget(report->Name(), target);
      if (target != 0) KeepRunMessages(RunJobOrReport(report->CompleteName(), nullptr, false, target));
      FPreparedReport = nullptr;
      return 0;
    }
    default:
      return 0;
  }
}

void THldFrame::KeepRunMessages(const std::vector<std::string>& Messages) {
  if (Messages.empty()) return;
  std::string text;
  // The line break goes before each message but not before the first: a and b become a, CR LF, b.
  // An empty list has returned earlier and leaves the last error text alone.
  for (const std::string& message : Messages) text += (text.empty() ? "" : "\r\n") + message;
  // The status stays as the run left it: a program reads the text as member 0.
  FLastErrorText = AnsiToWide(text);
}

int16_t THldFrame::SetPrinterFromProgram(const std::string& Name, int64_t Format, int64_t Paper, int64_t Width,
                                         int64_t Length) {
  TPrinter& printer = Printer();
  // The printer is chosen before format and paper, so those apply to the new one. An empty name
  // keeps the current printer.
  if (!Name.empty()) {
    const std::vector<std::string> names = printer.Printers();
    int32_t index = -1;
    for (size_t i = 0; i < names.size(); ++i)
      if (SameText(names[i], Name)) index = int32_t(i);
    // Leaves before anything has been changed. The :: is needed because the parameter Format hides
    // the function of that name.
    if (index < 0)
      return SetLastError(ErrorNotFound,
                          AnsiToWide(::Format("Der Drucker \"%s\" wurde nicht gefunden.", {Name})));
    printer.SetPrinterIndex(index);
  }
  if (Format == 1) printer.SetOrientation(TPrinterOrientation::poPortrait);
  if (Format == 2) printer.SetOrientation(TPrinterOrientation::poLandscape);
  // Letter, Legal, A3, A4 and A5; other numbers leave the size.
  if (Paper == 1 || Paper == 5 || Paper == 8 || Paper == 9 || Paper == 11) printer.SetPaper(int32_t(Paper));
  // A custom size comes after the paper number and so has the last word. A side given as 0 keeps
  // the printer's present measure: width 2100 and length 0 change only the width.
  if (Width != 0 || Length != 0)
    printer.SetPaper(DMPAPER_USER, Width != 0 ? int32_t(Width) : printer.PaperWidth(),
                     Length != 0 ? int32_t(Length) : printer.PaperHeight());
  return 0;
}
