/*
 * Implements a memo editor, alone and bound to a dataset field. A stored byte string comes in
 * through ShowStoredValue, which builds a document from RTF or plain text and swaps it into the
 * editor; StoredValue turns the document back into bytes. The user's edits arrive through OnChange
 * and UserChanged, and editing commands such as paste ask BeginChange first, which in the bound
 * class brings the dataset into the edit state. FShowing and FUserChanging keep the two directions
 * from setting each other off, and FValueShown, FEdited and FShownValue tell whether a value shown
 * again can be skipped.
 */
#include "app/forms/HldMemo.h"

#include <QKeyEvent>
#include <algorithm>
#include <cctype>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextList>

#include "app/forms/HldControlParts.h"
#include "app/forms/model/HldFormDataElements.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/DataSet.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"
#include "platform/ui/Actions.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Menus.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/RtfDocument.h"
#include "platform/ui/UiGraphics.h"
#include "platform/ui/UiStrings.h"

using KdbDataSet::TKdbDataType, KdbDataSet::dtMemo, KdbDataSet::dtString, KdbDataSet::dtWideMemo;

namespace {

QString Utf8Text(const char* Text) { return QString::fromUtf8(Text); }
std::u16string Utf8Wide(const char* Text) { return Utf8ToWide(Text); }

// Only the first bytes decide, so a blank before the brace makes the value plain text.
bool IsRtf(std::string_view Value) { return Value.starts_with("{\\rtf"); }

// A stored plain text (CR LF, LF or CR between lines) as the editor's
// lines, and back with CR LF.
QString StoredToPlain(const std::string& Value) {
  // CR LF has to go first: "a\r\nb" becomes "a\nb", while replacing the single CR first would give
  // two line breaks.
  QString text = AnsiToQString(Value);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QChar('\r'), QChar('\n'));
  return text;
}
std::u16string PlainWithCrLf(const QString& Text) {
  // Text must hold bare LF, as the editor gives it; a CR LF in it would come out as CR CR LF.
  QString text = Text;
  text.replace(QChar('\n'), QStringLiteral("\r\n"));
  return text.toStdU16String();
}

// A file's bytes as text: UTF-8 when they are valid UTF-8 with a
// byte-order mark or with multi-byte sequences, else Windows-1252.
QString FileBytesToText(const std::string& Data) {
  // Pure ASCII without a mark skips the decoder, since it reads the same either way. A
  // Windows-1252 "ä" (0xE4) followed by an ASCII letter is not valid UTF-8, so such a file fails
  // the decoder and is read as Windows-1252 as a whole.
  const bool bom = Data.starts_with("\xEF\xBB\xBF");
  const bool multiByte = std::any_of(Data.begin(), Data.end(), [](char C) { return (C & 0x80) != 0; });
  if (bom || multiByte) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(QByteArrayView(Data.data() + (bom ? 3 : 0), qsizetype(Data.size()) - (bom ? 3 : 0)));
    // The decoder works only when its result is turned into the QString, so the error state means
    // something only after that.
    if (!decoder.hasError()) return text;
  }
  return AnsiToQString(Data);
}

// A text for a file: Windows-1252 with CR LF when every character has a
// byte there, else UTF-8 with a byte-order mark.
std::string TextToFileBytes(const std::u16string& Text) {
  // WideCharToAnsi answers '?' for a character that has no byte. A real question mark is ASCII and
  // passes the first test already. One character without a byte is enough to send the whole text
  // to UTF-8.
  const bool ansi = std::all_of(Text.begin(), Text.end(), [](char16_t C) {
    return C < 0x80 || (WideCharToAnsi(C) != '?' || C == u'?');
  });
  if (ansi) return WideToAnsi(Text);
  return "\xEF\xBB\xBF" + WideToUtf8(Text);
}

// The RTF of a piece of a document.
std::string FragmentRtf(const QTextDocumentFragment& Fragment, const QFont& DefaultFont) {
  // The writer takes whole documents, so the piece goes into a temporary one. That gets the
  // editor's font as its default, so that text without a font of its own is written with the font
  // it is shown in.
  QTextDocument document;
  document.setDefaultFont(DefaultFont);
  QTextCursor(&document).insertFragment(Fragment);
  return WriteRtfDocument(document);
}

// The command's number serves as the row's id and the action's Tag. The commands start at 1, which
// leaves 0 free for separators.
constexpr int32_t MemoRow(TMemoCommand Command) { return static_cast<int32_t>(Command); }
// The menu in order; 0 stands for a separator.
const TCommandMenuRow MenuRows[] = {
    {MemoRow(TMemoCommand::Undo), "Rückgängig"},
    {MemoRow(TMemoCommand::Cut), "Ausschneiden"},
    {MemoRow(TMemoCommand::Copy), "Kopieren"},
    {MemoRow(TMemoCommand::Paste), "Einfügen"},
    {MemoRow(TMemoCommand::Delete), "Löschen"},
    {MemoRow(TMemoCommand::SelectAll), "Alles auswählen"},
    {0, "-"},
    {MemoRow(TMemoCommand::Find), "Suchen"},
    {MemoRow(TMemoCommand::Replace), "Ersetzen"},
    {0, "-"},
    {MemoRow(TMemoCommand::Bold), "Fett"},
    {MemoRow(TMemoCommand::Italic), "Kursiv"},
    {MemoRow(TMemoCommand::Underline), "Unterstrichen"},
    {MemoRow(TMemoCommand::Font), "Schriftart..."},
    {MemoRow(TMemoCommand::Bullets), "Aufzählung"},
    {0, "-"},
    {MemoRow(TMemoCommand::LoadText), "Text laden..."},
    {MemoRow(TMemoCommand::SaveText), "Text speichern..."},
    {MemoRow(TMemoCommand::SaveSelection), "Markierten Text speichern..."},
};

// The file dialog of the memo's file commands.
TFileDialogRequest TextFileRequest(bool Rich) {
  // Plain text stays on offer when formatting is on, because SaveText goes by the extension of the
  // chosen name and LoadText by the content of the file.
  TFileDialogRequest request;
  request.FileName = Rich ? "*.rtf" : "*.txt";
  request.DefaultExt = Rich ? "rtf" : "txt";
  request.Filter = Rich ? u"Rich Text (*.rtf)|*.rtf|Text (*.txt)|*.txt|Alle Dateien (*.*)|*.*"
                        : u"Text (*.txt)|*.txt|Alle Dateien (*.*)|*.*";
  request.OverwritePrompt = true;
  return request;
}

// Reads the last system error while it builds the message, so it has to be called straight after
// the failed file operation. Only the first %s of the pattern is replaced.
void FileErrorBox(const char* Pattern, const std::string& FileName) {
  std::u16string text = Utf8Wide(Pattern);
  const size_t at = text.find(u"%s");
  if (at != std::u16string::npos) text.replace(at, 2, AnsiToWide(FileName));
  MessageBox(text + u"\n" + AnsiToWide(SysErrorMessage(SysGetLastError())), u"Fehler", MB_OK | MB_ICONERROR);
}

}  // namespace

// ---------------------------------------------------------------------------
// THldMemo

THldMemo::THldMemo(TComponent* AOwner, bool DataBound) : Base(AOwner, DataBound) {
  // The rich inner editor has to exist before RichEdit() is used below.
  MakeRichText();
  TRichInnerEdit* editor = RichEdit();
  // A word too long for the line is broken anywhere, so nothing runs out to the right and the
  // horizontal scroll bar can stay off while wrapping is on.
  editor->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  editor->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  editor->setTabChangesFocus(true);
  // This keeps Qt's own context menu away, whose copy and paste would carry formats and pass by
  // the AllowExport flag.
  editor->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(editor, &QWidget::customContextMenuRequested, this,
                   [this](const QPoint& Position) { ShowPopup(RichEdit()->mapToGlobal(Position)); });
  FDamageBar = new QLabel(Utf8Text("Der formatierte Text ist beschädigt; gezeigt wird, was lesbar ist."), this);
  FDamageBar->setWordWrap(true);
  FDamageBar->setAutoFillBackground(true);
  FDamageBar->setContentsMargins(4, 2, 4, 2);
  FDamageBar->setPalette(PaletteWithColors(FDamageBar->palette(), {{QPalette::Window, QColor(0xFF, 0xF4, 0xC2)},
                                                                  {QPalette::WindowText, QColor(Qt::black)}}));
  FDamageBar->hide();
  SetTopBar(FDamageBar);
  SetEditControlFrameType(*this, THldFrameType::ftStandard);
  BuildPopupMenu();
  OnChange = [this] {
    // Text set by the program, such as a record being shown, also raises the change event but must
    // not mark the memo as modified.
    if (FShowing) return;
    // The change may put the dataset into the edit state, which shows the
    // record again: the editor keeps the user's text meanwhile.
    FUserChanging = true;
    // The flag is cleared on every way out, also when UserChanged throws. Left set, it would make
    // ShowStoredValue ignore each later record.
    struct TDone {
      bool& Flag;
      ~TDone() { Flag = false; }
    } done{FUserChanging};
    UserChanged();
  };
}

// The handler captures this memo. Without the reset, a change raised while the base classes are
// taken down would call into a memo whose own part is already gone.
THldMemo::~THldMemo() { OnChange = nullptr; }

void THldMemo::BuildPopupMenu() {
  // All items share one command handler and one update handler, told apart by the Tag. The update
  // handler holds its action by reference, which is sound because the handler is stored in that
  // same action.
  FPopupMenu = BuildCommandMenu(
      this, MenuRows, FActions, [this](int32_t Command) { RunCommand(TMemoCommand(Command)); },
      [this](TAction& Action) { Action.OnUpdate = [this, &Action](TObject*) { UpdateAction(Action); }; });
}

// Execute uses the result without a null test, so each command needs its row in MenuRows.
TAction* THldMemo::Action(TMemoCommand Command) const { return FActions->FindByTag(static_cast<int32_t>(Command)); }

void THldMemo::ShowPopup(const QPoint& Position) {
  // The selection, the dataset's state and the text may have changed since the menu was last open,
  // so the states are worked out anew before it appears.
  UpdateActions();
  FPopupMenu->Popup(Position.x(), Position.y());
}

bool THldMemo::HasSelection() const { return RichEdit()->textCursor().hasSelection(); }

bool THldMemo::TextEmpty() const { return RichEdit()->document()->isEmpty(); }

// Read-only wins over everything else. After that the control's own data source counts, and the
// bound one only when there is none. A source without automatic editing allows changes only while
// its dataset is already editing or inserting, so a dataset that is merely showing a record gives
// false.
bool THldMemo::IsEditable() {
  if (ReadOnly()) return false;
  TDataSource* source = GetControlDataSource(this);
  if (source == nullptr) source = BoundDataSource();
  if (source == nullptr || source->AutoEdit()) return true;
  TDataSet* dataSet = source->DataSet();
  return dataSet != nullptr &&
         (dataSet->State() == TDataSetState::dsEdit || dataSet->State() == TDataSetState::dsInsert);
}

// Two conditions meet here: editable rules the commands that change the text, FAllowExport those
// that let text out of the memo. Cut does both and needs both.
void THldMemo::UpdateAction(TAction& Action) {
  const bool editable = IsEditable();
  const bool rich = FFormatting && editable;
  const bool hasText = !TextEmpty();
  const QTextCursor cursor = RichEdit()->textCursor();
  const QTextCharFormat chars = cursor.charFormat();
  bool enabled = true;
  bool checked = false;
  switch (TMemoCommand(Action.Tag())) {
    case TMemoCommand::Undo:
    case TMemoCommand::SelectAll:
    case TMemoCommand::Find: break;
    case TMemoCommand::Cut: enabled = editable && FAllowExport; break;
    case TMemoCommand::Copy:
    case TMemoCommand::SaveText: enabled = FAllowExport && hasText; break;
    case TMemoCommand::SaveSelection: enabled = FAllowExport && hasText && cursor.hasSelection(); break;
    case TMemoCommand::Paste:
    case TMemoCommand::Delete:
    case TMemoCommand::Replace:
    case TMemoCommand::LoadText: enabled = editable; break;
    case TMemoCommand::Bold:
      enabled = rich;
      // Weights above bold count as bold too. ToggleCharFormat uses the same limit, so the check
      // mark and the effect of the command agree.
      checked = chars.fontWeight() >= QFont::Bold;
      break;
    case TMemoCommand::Italic:
      enabled = rich;
      checked = chars.fontItalic();
      break;
    case TMemoCommand::Underline:
      enabled = rich;
      checked = chars.fontUnderline();
      break;
    // In a plain memo the font belongs to the control and not to the text, so it may be chosen
    // even when the text may not be changed.
    case TMemoCommand::Font: enabled = editable || !FFormatting; break;
    case TMemoCommand::Bullets:
      enabled = rich;
      checked = cursor.currentList() != nullptr;
      break;
  }
  Action.SetEnabled(enabled);
  Action.SetChecked(checked);
}

void THldMemo::UpdateActions() {
  for (int32_t i = 0; i < FActions->ActionCount(); ++i) UpdateAction(*FActions->Actions(i));
}

bool THldMemo::Execute(TMemoCommand Command) {
  // The enabled state decides whether the action runs, so it must be fresh; otherwise a command
  // could run, or be refused, on the state of an earlier record.
  UpdateActions();
  return Action(Command)->Execute();
}

// Does not look at the enabled state itself. The caller has to: Execute goes through the action,
// and InnerKeyPress tests Enabled first.
void THldMemo::RunCommand(TMemoCommand Command) {
  TRichInnerEdit* editor = RichEdit();
  switch (Command) {
    case TMemoCommand::Undo: editor->undo(); break;
    case TMemoCommand::Cut:
      // The selection is tested first, so that a cut with nothing selected does not bring the
      // dataset into the edit state. Copying comes before the insert, which removes the selection.
      if (!HasSelection() || !BeginChange()) break;
      CopySelection();
      InsertAtCaret(QString());
      break;
    case TMemoCommand::Copy: CopySelection(); break;
    case TMemoCommand::Paste: Paste(); break;
    case TMemoCommand::Delete:
      if (HasSelection() && BeginChange()) InsertAtCaret(QString());
      break;
    case TMemoCommand::SelectAll: editor->selectAll(); break;
    case TMemoCommand::Find: ShowFindDialog(false); break;
    case TMemoCommand::Replace: ShowFindDialog(true); break;
    case TMemoCommand::Bold:
    case TMemoCommand::Italic:
    case TMemoCommand::Underline: ToggleCharFormat(Command); break;
    case TMemoCommand::Font: ChooseFont(); break;
    case TMemoCommand::Bullets: ToggleBullets(); break;
    case TMemoCommand::LoadText: LoadText(); break;
    case TMemoCommand::SaveText: SaveText(false); break;
    case TMemoCommand::SaveSelection: SaveText(true); break;
  }
}

void THldMemo::CopySelection() {
  // Without a selection the clipboard keeps what it holds. Only plain text is put there, also from
  // a rich memo.
  if (!HasSelection()) return;
  QString text = RichEdit()->textCursor().selection().toPlainText();
  FileDialogService().SetClipboardText(PlainWithCrLf(text));
}

void THldMemo::InsertAtCaret(const QString& Text) {
  // textCursor() gives a copy: inserting through it changes the document and replaces its
  // selection, but the visible caret moves only when the cursor is set back. An empty Text just
  // deletes the selection.
  QTextCursor cursor = RichEdit()->textCursor();
  cursor.insertText(Text);
  RichEdit()->setTextCursor(cursor);
}

void THldMemo::Paste() {
  const std::u16string text = FileDialogService().ClipboardText();
  // An empty clipboard ends the command before BeginChange, so the dataset is not put into the
  // edit state for nothing.
  if (text.empty() || !BeginChange()) return;
  QString plain = QString::fromStdU16String(text);
  plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  plain.replace(QChar('\r'), QChar('\n'));
  InsertAtCaret(plain);
}

void THldMemo::ToggleCharFormat(TMemoCommand Command) {
  if (!BeginChange()) return;
  QTextCursor cursor = RichEdit()->textCursor();
  const QTextCharFormat current = cursor.charFormat();
  // Holds just the one property being toggled, so merging it leaves font, size and colour of the
  // text as they are.
  QTextCharFormat change;
  switch (Command) {
    case TMemoCommand::Bold:
      change.setFontWeight(current.fontWeight() >= QFont::Bold ? QFont::Normal : QFont::Bold);
      break;
    case TMemoCommand::Italic: change.setFontItalic(!current.fontItalic()); break;
    default: change.setFontUnderline(!current.fontUnderline()); break;
  }
  if (cursor.hasSelection())
    cursor.mergeCharFormat(change);
  else
    RichEdit()->mergeCurrentCharFormat(change);
  RichEdit()->setTextCursor(cursor);
}

void THldMemo::ToggleBullets() {
  if (!BeginChange()) return;
  QTextCursor cursor = RichEdit()->textCursor();
  // In a list, the command takes the caret's paragraph out of it; elsewhere it starts a new list.
  if (QTextList* list = cursor.currentList()) {
    QTextBlock block = cursor.block();
    list->remove(block);
    // The format has to be read after the removal, because Qt then moves the list's indent into
    // the paragraph. A bulleted paragraph comes out with indent 1, and setting 0 brings it back to
    // the margin.
    QTextBlockFormat format = block.blockFormat();
    format.setIndent(0);
    cursor.setBlockFormat(format);
    return;
  }
  QTextListFormat format;
  format.setStyle(QTextListFormat::ListDisc);
  format.setIndent(1);
  cursor.createList(format);
}

// Works in two ways: with formatting the chosen font goes to the selected text, without it to the
// whole control. The dialog starts with the font now in use.
void THldMemo::ChooseFont() {
  QTextCursor cursor = RichEdit()->textCursor();
  const QTextCharFormat chars = cursor.charFormat();
  TFont font = Style().Font;
  if (FFormatting) {
    // Text without a foreground of its own would report the colour of an empty brush, so the
    // control's font colour stands in for it.
    font = QFontToFont(chars.font(), chars.hasProperty(QTextFormat::ForegroundBrush)
                                         ? QColorToColor(chars.foreground().color())
                                         : Style().Font.Color);
    // A QFont has no charset, so it travels in a property of its own on the text; the same
    // property is set again below with the chosen font.
    if (chars.hasProperty(RtfFontCharsetProperty)) font.Charset = uint8_t(chars.intProperty(RtfFontCharsetProperty));
  }
  // The dialog comes before BeginChange, so cancelling it leaves the dataset untouched.
  if (!FileDialogService().ChooseFont(font)) return;
  if (!FFormatting) {
    // Only name and size are taken over; the control's colour and the rest of its font stay,
    // whatever was picked in the dialog.
    TFont own = Style().Font;
    own.Name = font.Name;
    own.Size = font.Size;
    SetFont(own);
    MemoFont() = {font.Name, font.Size};
    return;
  }
  if (!BeginChange()) return;
  QTextCharFormat change;
  change.setFont(FontToQFont(font));
  change.setForeground(ColorToQColor(font.Color));
  change.setProperty(RtfFontCharsetProperty, int(font.Charset));
  // Without a selection the format applies to what is typed next at the caret.
  if (cursor.hasSelection())
    cursor.mergeCharFormat(change);
  else
    RichEdit()->mergeCurrentCharFormat(change);
}

void THldMemo::LoadText() {
  TFileDialogRequest request = TextFileRequest(FFormatting);
  std::string name;
  if (!ExecuteOpenDialog(request, name)) return;
  std::string data;
  // The file is read in full before BeginChange, so a cancelled dialog or an unreadable file
  // changes neither the text nor the dataset's state.
  if (!SysReadRegularFile(name, data)) {
    FileErrorBox("Die Datei %s kann nicht gelesen werden.", name);
    return;
  }
  if (!BeginChange()) return;
  if (FFormatting && IsRtf(data)) {
    // The RTF reader fills a whole document, while the file's text has to go in at the caret. It
    // is therefore read into a temporary document and inserted as a fragment, replacing the
    // selection.
    QTextDocument document;
    document.setDefaultFont(RichEdit()->font());
    ReadRtfDocument(data, document);
    QTextCursor cursor = RichEdit()->textCursor();
    cursor.insertFragment(QTextDocumentFragment(&document));
    RichEdit()->setTextCursor(cursor);
  } else {
    QString text = FileBytesToText(data);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    InsertAtCaret(text);
  }
}

void THldMemo::SaveText(bool SelectedOnly) {
  TFileDialogRequest request = TextFileRequest(FFormatting);
  std::string name;
  if (!ExecuteSaveDialog(request, name)) return;
  // Anything but ".rtf" is saved as plain text; the memo stays as it is.
  std::string ext = name.substr(std::min(name.size(), name.find_last_of('.') == std::string::npos
                                                          ? name.size()
                                                          : name.find_last_of('.')));
  // "Brief.RTF" gives ".rtf"; a name without a dot gives an empty extension and so plain text. The
  // unsigned parameter matters, because tolower is not defined for the negative values that bytes
  // of umlauts can have as char.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char C) { return char(std::tolower(C)); });
  const bool rich = FFormatting && ext == ".rtf";
  const QTextCursor cursor = RichEdit()->textCursor();
  // With SelectedOnly but nothing selected, the whole text is written.
  const bool selection = SelectedOnly && cursor.hasSelection();
  std::string data;
  if (rich)
    data = selection ? FragmentRtf(cursor.selection(), RichEdit()->font()) : WriteRtfDocument(*RichEdit()->document());
  else
    data = TextToFileBytes(
        PlainWithCrLf(selection ? cursor.selection().toPlainText() : RichEdit()->document()->toPlainText()));
  // The bytes are complete before the file is touched.
  if (!SysReplaceFileContents(name, data)) FileErrorBox("Die Datei %s kann nicht gespeichert werden.", name);
}

void THldMemo::ShowFindDialog(bool Replace) {
  // A reference to the member, so that the dialog made below is kept there. Each kind is made on
  // first use and reused afterwards; the memo owns both.
  TFindDialog*& dialog = Replace ? FReplaceDialog : FFindDialog;
  if (dialog == nullptr) {
    dialog = new TFindDialog(Replace ? TFindDialog::TKind::Replace : TFindDialog::TKind::Find, this);
    dialog->OnFind = [this](const TFindOptions& Options) { FindNext(Options); };
    dialog->OnReplace = [this](const TFindOptions& Options) { ReplaceText(Options); };
  }
  FileDialogService().ShowFindDialog(*dialog);
}

bool THldMemo::FindNext(const TFindOptions& Options) {
  const QString find = QString::fromStdU16String(Options.FindText);
  TRichInnerEdit* editor = RichEdit();
  bool found = false;
  if (!find.isEmpty()) {
    QTextCursor cursor = editor->textCursor();
    // The search starts at the beginning of the selection, so a match inside it is found. If the
    // selection is itself a match, the start moves on by one: with "abab" and "ab" selected at 0,
    // the search starts at 1 and finds the one at 2. It ends at the end of the text without going
    // on from the top.
    int start = cursor.selectionStart();
    if (cursor.selectedText().compare(find, Qt::CaseInsensitive) == 0) ++start;
    QTextDocument::FindFlags flags;
    if (Options.MatchCase) flags |= QTextDocument::FindCaseSensitively;
    if (Options.WholeWord) flags |= QTextDocument::FindWholeWords;
    const QTextCursor match = editor->document()->find(find, start, flags);
    // Without a match the cursor is null and the editor keeps its selection.
    found = !match.isNull();
    if (found) editor->setTextCursor(match);
  }
  editor->setFocus();
  return found;
}

void THldMemo::ReplaceText(const TFindOptions& Options) {
  const QString replacement = QString::fromStdU16String(Options.ReplaceText);
  int32_t replaced = 0;
  // Each insert leaves the caret behind the new text with nothing selected, and the next search
  // starts there. Replacing "a" by "aa" therefore ends, since the inserted text is not searched
  // again.
  while (FindNext(Options)) {
    // Asked once, and only after a first match, so a search without a result does not bring the
    // dataset into the edit state.
    if (replaced == 0 && !BeginChange()) break;
    InsertAtCaret(replacement);
    ++replaced;
    if (!Options.ReplaceAll) break;
  }
  // The value is stored once for the whole run and not after each replacement.
  if (replaced > 0) {
    UserChanged();
    StoreValue();
  }
  RichEdit()->setFocus();
}

void THldMemo::SetFormatting(bool Value) {
  if (Value == FFormatting) return;
  FFormatting = Value;
  // An unchanged value is read again the new way; an edited text stays,
  // rich text becoming plain without its formats.
  if (FValueShown && !FEdited) {
    // Without this reset ShowStoredValue would take the value for the one already shown and return
    // without reading it the new way.
    FValueShown = false;
    ShowStoredValue(FShownValue);
    return;
  }
  const QString text = RichEdit()->toPlainText();
  // The swap of the text is not a change by the user, so OnChange has to pass it over. FEdited is
  // set afterwards because the editor no longer shows FShownValue as read, so the next record must
  // not be skipped as equal.
  FShowing = true;
  RichEdit()->setPlainText(text);
  FShowing = false;
  FEdited = true;
}

bool THldMemo::WantTabs() const { return !RichEdit()->tabChangesFocus(); }

void THldMemo::SetWantTabs(bool Value) { RichEdit()->setTabChangesFocus(!Value); }

void THldMemo::SetWordWrap(bool Value) {
  if (Value == FWordWrap) return;
  FWordWrap = Value;
  // Unwrapped lines can be wider than the editor, so only then is the horizontal scroll bar
  // needed.
  RichEdit()->setLineWrapMode(Value ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
  RichEdit()->setHorizontalScrollBarPolicy(Value ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

void THldMemo::SetEditReadOnly(bool Value) {
  FOwnReadOnly = Value;
  ApplyReadOnly();
}

// Both flags are kept apart and combined here, so a binding that becomes writable does not undo
// the memo's own read-only setting.
void THldMemo::ApplyReadOnly() { SetReadOnly(FOwnReadOnly || BindingReadOnly()); }

bool THldMemo::InnerKeyPress(QKeyEvent* Event) {
  // Clipboard keys go the menu's way: plain text, and export only when
  // allowed.
  if (Event->matches(QKeySequence::Paste)) {
    // The key counts as handled even when pasting is refused; passed on, it would reach the
    // editor's own paste, which takes formats.
    if (IsEditable()) Paste();
    return true;
  }
  if (Event->matches(QKeySequence::Copy) || Event->matches(QKeySequence::Cut)) {
    const TMemoCommand command = Event->matches(QKeySequence::Copy) ? TMemoCommand::Copy : TMemoCommand::Cut;
    UpdateActions();
    // RunCommand makes no such test, and a refused copy or cut must also end here and not in the
    // editor.
    if (Action(command)->Enabled()) RunCommand(command);
    return true;
  }
  // Without WantReturns only Ctrl+Enter breaks a line.
  const bool enter = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
  if (enter && !FWantReturns && (Event->modifiers() & Qt::ControlModifier) == 0) return true;
  return Base::InnerKeyPress(Event);
}

void THldMemo::TakeDocument(QTextDocument* Document) {
  TRichInnerEdit* editor = RichEdit();
  // setDocument may free the old document itself. The QPointer then turns null, so it is not
  // deleted a second time below.
  QPointer<QTextDocument> old = editor->document();
  // The editor becomes the owner. The same parent marks the document as ours when it is replaced
  // in its turn.
  Document->setParent(editor);
  // The wrap mode set in the constructor lives in the document's text option and would be lost
  // with the old document.
  Document->setDefaultTextOption(old->defaultTextOption());
  editor->setDocument(Document);
  // Qt frees a replaced document of its own; ours go here.
  if (old != nullptr && old->parent() == editor) delete old.data();
}

void THldMemo::SetDamaged(bool Value) {
  FDamaged = Value;
  FDamageBar->setVisible(Value);
  // The bar takes room above the text, so the editor has to be placed again when it comes or goes.
  Relayout();
}

// A value equal to the last one is still shown when the text was edited: this is how cancelling an
// edit brings back the field's text. Value may be FShownValue itself, as in SetFormatting.
void THldMemo::ShowStoredValue(const std::string& Value) {
  // Going into the edit state shows the record again: the caret and the
  // selection stay when the value did not change.
  if (FUserChanging || (FValueShown && !FEdited && Value == FShownValue)) return;
  FShownValue = Value;
  FValueShown = true;
  FEdited = false;
  // Set before the editor is touched, as the new document can raise the change event. The guard
  // clears it also when reading fails with an exception.
  FShowing = true;
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{FShowing};
  bool damaged = false;
  // The value is read into a separate document and swapped in when finished, so the editor does
  // not pass through half-built states. TakeDocument hands it to the editor.
  auto* document = new QTextDocument();
  document->setDefaultFont(RichEdit()->font());
  if (IsRtf(Value)) {
    damaged = ReadRtfDocument(Value, *document).Damaged;
    // Plain text shows the RTF's text without its formats.
    if (!FFormatting) {
      // The text has to be taken out before clear() empties the document; setting it again leaves
      // the formats behind.
      const QString text = document->toPlainText();
      document->clear();
      document->setPlainText(text);
    }
  } else {
    document->setPlainText(StoredToPlain(Value));
  }
  TakeDocument(document);
  // Called for plain values too, so that the bar of a damaged record goes away with the next one.
  SetDamaged(damaged);
}

// For use only when the field really takes the value. It records the text as shown and unedited,
// so when the field reports the same value back, ShowStoredValue skips it and the caret stays. To
// look at the value alone, StoredValue is the one to call.
std::string THldMemo::TakeStoredValue() {
  std::string value = StoredValue();
  // The field will hold what the editor shows.
  FShownValue = value;
  FValueShown = true;
  FEdited = false;
  return value;
}

std::string THldMemo::StoredValue() const {
  const QTextDocument& document = *RichEdit()->document();
  if (FFormatting) return document.isEmpty() ? std::string() : WriteRtfDocument(document);
  return WideToAnsi(PlainWithCrLf(document.toPlainText()));
}

std::u16string THldMemo::ReadTextMember() {
  QString text = RichEdit()->toPlainText();
  // Drops one line break at the end and no more: "a\n" is read as "a", "a\n\n" as "a" with one CR
  // LF.
  if (text.endsWith(QChar('\n'))) text.chop(1);
  return PlainWithCrLf(text);
}

void THldMemo::WriteTextMember(const std::u16string& Text) {
  FShowing = true;
  // The text goes through the ANSI form, as a stored plain value does, so the editor holds the
  // characters such a value can hold. It is not read as RTF, and the formats of the old text are
  // lost.
  RichEdit()->setPlainText(StoredToPlain(WideToAnsi(Text)));
  FShowing = false;
  FEdited = true;
  SetModified(true);
}

void THldMemo::SetHldName(const std::string& Value) {
  Base::SetHldName(Value);
  // A bound memo without a column has no value to show, so its text is emptied after a rename.
  if (FDataBound && FDataField.empty() && parentWidget() != nullptr) ShowStoredValue("");
}

std::string THldMemo::GetQualifiedFieldName() {
  return FDataBound ? QualifiedFieldName(BoundDataSource(), FDataField) : std::string();
}

std::unique_ptr<THldMaskElement> THldMemo::CreateElement() { return std::make_unique<THldMemoField>(); }

void THldMemo::ReadProperties(const THldMaskElement& Element) {
  auto* memo = dynamic_cast<const THldMemoField*>(&Element);
  ReadCommonProperties(*this, Element);
  SetFontNo(Element.FontNo);
  // An element of another kind supplies just the common properties and the font number; the memo's
  // own settings stay.
  if (memo == nullptr) return;
  SetDataField(memo->DataField);
  ReadEditControlColor(*this, memo->Color);
  SetColorFocused(memo->ColorFocused);
  SetEditReadOnly(memo->ReadOnly != 0);
  FAllowExport = memo->AllowExport != 0;
  // The element stores the opposite flag: PlainText 0 means formatting on.
  SetFormatting(memo->PlainText == 0);
  FWantReturns = memo->WantReturns != 0;
  ReadRuleFields(*memo);
  // The kinds are kept by position: change, double-click, enter, exit. WriteProperties goes
  // through the actions in the same order, so both lists have to be changed together, along with
  // the size of FActionKinds.
  int32_t* kind = FActionKinds;
  for (const THldMaskAction* action : {&memo->ChangeAction, &memo->DblClickAction, &memo->EnterAction, &memo->ExitAction})
    *kind++ = action->Kind;
}

void THldMemo::WriteProperties(THldMaskElement& Element) {
  WriteCommonProperties(Element, *this);
  Element.FontNo = static_cast<int16_t>(GetFontNo());
  auto* memo = dynamic_cast<THldMemoField*>(&Element);
  if (memo == nullptr) return;
  memo->DataField = FDataField;
  memo->Style = 1;
  memo->Color = GetColor();
  memo->ColorFocused = GetColorFocused();
  memo->ReadOnly = FOwnReadOnly ? 1 : 0;
  memo->AllowExport = FAllowExport ? 1 : 0;
  memo->PlainText = FFormatting ? 0 : 1;
  memo->WantReturns = FWantReturns ? 1 : 0;
  WriteRuleFields(*memo);
  const int32_t* kind = FActionKinds;
  for (THldMaskAction* action : {&memo->ChangeAction, &memo->DblClickAction, &memo->EnterAction, &memo->ExitAction}) {
    // An action with text is written as kind 1. One without keeps the kind it was read with, so a
    // kind of 3 with an empty text is written as 3 again.
    action->Kind = action->Text.empty() ? *kind : 1;
    ++kind;
  }
}

uint8_t THldMemo::GetButtonType(const std::string& PropName) {
  return PropName == "DataField" ? 1 : Base::GetButtonType(PropName);
}

std::unique_ptr<TStringList> THldMemo::GetValueList(const std::string& PropName) {
  if (PropName != "DataField") return Base::GetValueList(PropName);
  // Offers only columns whose type can hold the memo's text; an unbound memo passes no source.
  return ColumnNames(FDataBound ? BoundDataSource() : nullptr,
                     [](TKdbDataType Type) { return Type == dtString || Type == dtMemo || Type == dtWideMemo; });
}

bool THldMemo::IsPropertyVisible(const std::string& PropName) {
  if (IsOneOf(PropName, {"DataField", "AllowExport", "Formatting", "WantReturns", "Constraint", "EnableCondition",
                         "EnableNewOnly", "OnChangeAction", "OnDblClickAction", "OnEnterAction", "OnExitAction"}))
    return true;
  return Base::IsPropertyVisible(PropName);
}

// ---------------------------------------------------------------------------
// THldDBMemo

THldDBMemo::THldDBMemo(TComponent* AOwner) : Bound(AOwner, true) {
  // These three handlers are the whole link to the field: ShowText brings a value into the editor,
  // ControlText fetches it for the field, and ReadOnlyChanged reports whether the field may be
  // written. ControlText uses TakeStoredValue because the field takes what it is given.
  FBinding->ShowText = [this](const std::string& Text) { ShowStoredValue(Text); };
  FBinding->ControlText = [this] { return TakeStoredValue(); };
  FBinding->ReadOnlyChanged = [this](bool Value) {
    FBindingReadOnly = Value;
    ApplyReadOnly();
  };
  // FBindingReadOnly starts as true, so the memo is locked until the binding reports that it may
  // be written.
  ApplyReadOnly();
}

void THldDBMemo::UserChanged() {
  THldMemo::UserChanged();
  // Called from OnChange, this runs under FUserChanging, so a record shown again by the change of
  // state does not overwrite what was typed.
  FBinding->Modify();
}

bool THldDBMemo::BeginChange() {
  // Stays false when Edit fails, and the command that asked then gives up without touching the
  // text.
  bool editing = false;
  Guarded([&] { editing = FBinding->Edit(); });
  return editing;
}

void THldDBMemo::StoreValue() {
  // Nothing is stored without a field or when Modify refuses. TakeStoredValue runs before
  // SetFieldText, so FShownValue already matches when the field shows its new value.
  if (FBinding->Field() != nullptr && FBinding->Modify()) FBinding->SetFieldText(TakeStoredValue());
}

bool THldDBMemo::InnerKeyPress(QKeyEvent* Event) {
  // The dataset goes into the edit state before a key changes the text, so
  // that the record it shows then is the one the key changes.
  if (KeyChangesText(*Event) && !ReadOnly() && !BeginChange()) return true;
  return THldMemo::InnerKeyPress(Event);
}

void THldDBMemo::WriteTextMember(const std::u16string& Text) {
  // The edit state first: going into it shows the record again.
  if (FBinding->Field() != nullptr) FBinding->Modify();
  THldMemo::WriteTextMember(Text);
  // The field takes the text at once, so a script that reads the field next finds the new value.
  if (FBinding->Field() != nullptr) FBinding->SetFieldText(TakeStoredValue());
}

// Has to run before the factory is asked for a memo by class name. Each entry makes a new control
// for the owner it is given.
void RegisterHldMemoClasses() {
  RegisterMaskControlClass(THldMemo::ClassName(),
                           [](const THldControlCreateArgs& Args) { return new THldMemo(Args.Owner); });
  RegisterMaskControlClass(THldDBMemo::ClassName(),
                           [](const THldControlCreateArgs& Args) { return new THldDBMemo(Args.Owner); });
}
