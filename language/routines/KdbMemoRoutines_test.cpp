/*
 * Runs the routines as script text against a real table and compares the printed results, where
 * "I" marks an integer, "S" a text and "error" a raised error. Each test starts with one posted
 * record in table 1, whose memo holds "ab". The effects are then checked past the routines,
 * through the accessor, the files in the test folder, the RAM text or functions put in place of
 * the host's.
 */
#include "language/routines/KdbMemoRoutines.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/RamText.h"
#include "language/routines/KdbEasyFile.h"
#include "language/coder/tests/support/LanguageSessionFixture.h"

namespace {

// The helpers address columns by number, so the order in which SetUp lists them matters: 2 is the
// memo, 3 the wide memo and 4 the blob.
class MemoRoutinesTest : public LanguageSessionTest {
protected:
  void SetUp() override {
    LanguageSessionTest::SetUp();
    ASSERT_EQ(AddTable("Notes", 5,
                       {{"Nr", ctLongInt, 0, 0, ""},
                        {"Notiz", ctMemo, 0, 0, ""},
                        {"Breit", ctWideMemo, 0, 0, ""},
                        {"Bild", ctBlob, 0, 0, ""}}),
              1);
    // Makes the table current, so that scripts can name its fields without the table name.
    FSession->Context().SetCurrentTable(1);
    ASSERT_EQ(Notes().NewRecord(), 0);
    ASSERT_EQ(Notes().SetMemo(2, "ab"), 0);
    ASSERT_EQ(Notes().Post(), 0);
    // Puts the accessor on the new record in browse state, the state the tests start from.
    ASSERT_EQ(Notes().First(), 0);
  }
  void TearDown() override {
    // Closes what the routines may have left open before the session goes.
    ResetTextFiles();
    LanguageSessionTest::TearDown();
  }
  TKdbAccessor& Notes() const { return *FSession->GetAccessor(1); }
  std::string Path(const std::string& Name) const { return FDir / Name; }
  // Binary mode keeps line ends and zero bytes unchanged, so that byte counts can be compared.
  void WriteFile(const std::string& Name, const std::string& Bytes) {
    std::ofstream(Path(Name), std::ios::binary) << Bytes;
  }
  std::string ReadFile(const std::string& Name) {
    std::ifstream in(Path(Name), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  std::string Memo() {
    std::string text;
    EXPECT_EQ(Notes().GetMemo(2, text), 0);
    return text;
  }
  // Returns the raw data including the type word, not just the embedded content.
  std::string Blob() {
    std::string data;
    EXPECT_EQ(Notes().GetBlob(4, data), 0);
    return data;
  }
};

TEST_F(MemoRoutinesTest, ReadMemoAppendsOrReplaces) {
  WriteFile("cd.txt", "cd");
  EXPECT_EQ(RunText("ReadMemo(Notiz, '" + Path("cd.txt") + "')"), "I 0");
  EXPECT_EQ(Memo(), "abcd");
  // ReadMemo opened the edit itself, so it must also have ended it.
  EXPECT_EQ(Notes().State(), KdbStateBrowse);
  EXPECT_EQ(RunText("ReadMemo(Notiz, '" + Path("cd.txt") + "', 1)"), "I 0");
  EXPECT_EQ(Memo(), "cd");
  // The record was written.
  ASSERT_EQ(Notes().First(), 0);
  EXPECT_EQ(Memo(), "cd");
  // Only the error number is compared, as the rest of the message contains the path.
  EXPECT_EQ(RunText("ReadMemo(Notiz, '" + Path("missing.txt") + "')").substr(0, 8), "error 1 ");
  // The edit was started before the file was opened, so the failure must have cancelled it.
  EXPECT_EQ(Notes().State(), KdbStateBrowse);
}

TEST_F(MemoRoutinesTest, AFailedPostEndsTheEditReadMemoStarted) {
  // Another session holds a read lock of the table: the edit starts, its
  // post finds no write lock (104).
  ReleaseKeptLock(*FSession, *SessionTable(*FSession, 1));
  TKdbLocalSession& other = NewSession();
  other.SetLocation(FSession->Location());
  ASSERT_EQ(other.OpenDatabase(), 0);
  ASSERT_EQ(other.OpenTable("Notes", u"", 15, false, false, false), 1);
  ASSERT_EQ(other.GetRelation(1)->TryBeginRead(), 0);
  // Lets the post give up soon instead of waiting long for the other session.
  FSession->Services().SetLockWaitTime(1);
  WriteFile("cd.txt", "cd");
  EXPECT_EQ(RunText("ReadMemo(Notiz, '" + Path("cd.txt") + "')"), "I 104");
  EXPECT_EQ(Notes().State(), KdbStateBrowse);
  // The other session's own locks go first, so that the edit below can fail only because of a lock
  // ReadMemo left behind.
  other.GetRelation(1)->EndRead();
  ReleaseKeptLock(other, *SessionTable(other, 1));
  // The record lock went with the edit: the other session can edit it.
  TKdbAccessor& theirs = *other.GetAccessor(1);
  ASSERT_EQ(theirs.First(), 0);
  EXPECT_EQ(theirs.ModifyRecord(), 0);
  EXPECT_EQ(theirs.Cancel(), 0);
  // The failed post must not have changed the memo.
  EXPECT_EQ(Memo(), "ab");
}

TEST_F(MemoRoutinesTest, MemoTexts) {
  // Longer than the default of 255, so that the default, an explicit length and no limit give
  // different results.
  const std::string long1000(1000, 'x');
  ASSERT_EQ(Notes().ModifyRecord(), 0);
  ASSERT_EQ(Notes().SetMemo(2, long1000), 0);
  // Two characters in four bytes: a length counted in bytes would give 4 instead of the 2 expected
  // below.
  ASSERT_EQ(Notes().SetWideMemo(3, u"\u00E4\u00F6"), 0);
  ASSERT_EQ(Notes().Post(), 0);
  EXPECT_EQ(RunText("MemoStr(Notiz)"), "S " + long1000.substr(0, 255));
  EXPECT_EQ(RunText("MemoStr(Notiz, 0)"), "S " + long1000);
  EXPECT_EQ(RunText("MemoStr(Notiz, 3)"), "S xxx");
  EXPECT_EQ(RunText("MemoStr(Breit)"), "S äö");
  EXPECT_EQ(RunText("MemoLen(Notiz)"), "I 1000");
  EXPECT_EQ(RunText("MemoLen(Breit)"), "I 2");
  EXPECT_EQ(RunText("CopyMemo(Notiz, '" + Path("out.txt") + "')"), "I 0");
  EXPECT_EQ(ReadFile("out.txt"), long1000);
}

TEST_F(MemoRoutinesTest, FieldsOfAnotherTypeAreRefused) {
  // Covers both directions: a plain field for each kind of routine, a blob given to a memo routine
  // and a memo given to a blob routine.
  const struct {
    const char* Text;
    const char* Expected;
  } cases[] = {
      {"MemoStr(Nr)", "error 169 Memo-Feld erwartet"},
      {"MemoLen(Bild)", "error 169 Memo-Feld erwartet"},
      {"BlobSize(Notiz)", "error 168 Blob-Feld erwartet"},
      {"ClearBlob(Nr)", "error 168 Blob-Feld erwartet"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunText(c.Text), c.Expected) << c.Text;
}

TEST_F(MemoRoutinesTest, BlobsEmbeddedAndLinked) {
  // The blob is still empty, so taking off the two bytes of the type word gives -2.
  EXPECT_EQ(RunText("BlobSize(Bild)"), "I -2");
  WriteFile("p.gif", "GIF89");
  // EmbedBlob and ClearBlob work only within an edit; it stays open until the post further down.
  ASSERT_EQ(Notes().ModifyRecord(), 0);
  EXPECT_EQ(RunText("EmbedBlob(Bild, '" + Path("p.gif") + "')"), "I 5");
  // The length is given because the literal contains a zero byte, at which the string would
  // otherwise end. 0A 00 is twice the media kind 5.
  EXPECT_EQ(Blob(), std::string("\x0A\x00GIF89", 7));
  EXPECT_EQ(RunText("BlobSize(Bild)"), "I 5");
  EXPECT_EQ(RunText("CopyBlob(Bild, '" + Path("copy.gif") + "')"), "I 0");
  EXPECT_EQ(ReadFile("copy.gif"), "GIF89");
  EXPECT_EQ(RunText("EmbedBlob(Bild, '')"), "I 0");
  EXPECT_EQ(Blob(), "");
  // A type word with no content is a blob of size 0, unlike the empty blob above with -2.
  ASSERT_EQ(Notes().SetBlob(4, std::string("\x0A\x00", 2)), 0);
  EXPECT_EQ(RunText("BlobSize(Bild)"), "I 0");
  // Raised as an error here, while LinkBlob below returns the same code 111 as a plain result.
  EXPECT_EQ(RunText("EmbedBlob(Bild, '" + Path("p.txt") + "')"),
            "error 111 Blob-Datei \"" + Path("p.txt") + "\" kann nicht geöffnet werden");
  ASSERT_EQ(Notes().Post(), 0);

  EXPECT_EQ(RunText("LinkBlob(Bild, 'p.txt')"), "I 111");
  // No edit is open here: LinkBlob writes the record itself.
  EXPECT_EQ(RunText("LinkBlob(Bild, 'p.gif')"), "I 0");
  ASSERT_EQ(Notes().First(), 0);
  // The type word 5 x 2 - 1 = 9, the name length 5, then the name, which gives 9 bytes in all.
  EXPECT_EQ(Blob(), std::string("\x09\x00\x05\x00p.gif", 9));
  const std::string linked = FSession->Location() + "/p.gif";
  EXPECT_EQ(RunText("GetLinkedFile(Bild)"), "S " + linked);
  // The content differs from the GIF89 embedded before, so the copy can only have come from the
  // linked file.
  std::ofstream(linked, std::ios::binary) << "GIF87";
  EXPECT_EQ(RunText("CopyBlob(Bild, '" + Path("linked.gif") + "')"), "I 0");
  EXPECT_EQ(ReadFile("linked.gif"), "GIF87");
  // 105 when the accessor stands on no record.
  Notes().ResetPosition();
  EXPECT_EQ(RunText("LinkBlob(Bild, 'p.gif')"), "I 105");
}

// Memo and blob values wait in the accessor until a post: outside an
// edit of the current record the routines refuse them, and the values of
// an edit reach only the record edited.
TEST_F(MemoRoutinesTest, MemoAndBlobValuesGoOnlyIntoTheEditedRecord) {
  WriteFile("p.gif", "GIF89");
  // A second record with values of its own, into which a value left pending on record 1 could
  // leak.
  ASSERT_EQ(Notes().NewRecord(), 0);
  ASSERT_EQ(Notes().SetFieldAsString(1, "2", false), 0);
  ASSERT_EQ(Notes().SetMemo(2, "zwei"), 0);
  ASSERT_EQ(Notes().SetBlob(4, std::string("\x0A\x00GIF87", 7)), 0);
  ASSERT_EQ(Notes().Post(), 0);
  const std::string embed = "EmbedBlob(Bild, '" + Path("p.gif") + "')";
  const std::string refused = "error 181 Der Datensatz ist nicht im Editiermodus (rufen Sie NewRec oder ModifyRec auf)";
  for (const std::string& routine : {std::string("SetField(1, 2, 'leak')"), std::string("ClearBlob(Bild)"), embed}) {
    // Record 1 is current but not being edited, so the routine must refuse the call.
    ASSERT_EQ(Notes().GotoRecord(1), 0);
    EXPECT_EQ(RunText(routine), refused) << routine;
    ASSERT_EQ(Notes().GotoRecord(2), 0);
    // An edit of another record follows at once. Had the refused value stayed in the accessor,
    // this post would write it into record 2.
    ASSERT_EQ(Notes().ModifyRecord(), 0);
    EXPECT_EQ(RunText("SetField(1, 1, '7')"), "I 0");
    ASSERT_EQ(Notes().Post(), 0) << routine;
    EXPECT_EQ(Memo(), "zwei") << routine;
    EXPECT_EQ(Blob(), std::string("\x0A\x00GIF87", 7)) << routine;
    EXPECT_EQ(Notes().GotoRecord(1), 0);
    // Record 1, where the refused call was made, must be unchanged as well.
    EXPECT_EQ(Memo(), "ab") << routine;
  }
  // In an edit each one writes the edited record.
  ASSERT_EQ(Notes().ModifyRecord(), 0);
  EXPECT_EQ(RunText("SetField(1, 2, 'neu')"), "I 0");
  EXPECT_EQ(RunText(embed), "I 5");
  ASSERT_EQ(Notes().Post(), 0);
  EXPECT_EQ(Memo(), "neu");
  EXPECT_EQ(Blob(), std::string("\x0A\x00GIF89", 7));
  ASSERT_EQ(Notes().ModifyRecord(), 0);
  EXPECT_EQ(RunText("ClearBlob(Bild)"), "I 0");
  ASSERT_EQ(Notes().Post(), 0);
  EXPECT_EQ(Blob(), "");
}

TEST_F(MemoRoutinesTest, PlaySoundThroughTheHost) {
  ASSERT_EQ(Notes().ModifyRecord(), 0);
  // The type word 6 is twice the media kind 3, an embedded wave sound.
  ASSERT_EQ(Notes().SetBlob(4, std::string("\x06\x00RIFF", 6)), 0);
  ASSERT_EQ(Notes().Post(), 0);
  // No host function is set yet, which gives 254.
  EXPECT_EQ(RunText("PlaySound(Bild)"), "I 254");
  std::string played;
  FSolver->HostHooks.PlaySound = [&](const std::string& Data, bool Embedded) {
    played = Data + (Embedded ? " embedded" : " linked");
    return 0;
  };
  EXPECT_EQ(RunText("PlaySound(Bild)"), "I 0");
  // The host receives the data without the type word.
  EXPECT_EQ(played, "RIFF embedded");
  ASSERT_EQ(Notes().ModifyRecord(), 0);
  // The type word 10 stands for kind 5, which is not a wave sound.
  ASSERT_EQ(Notes().SetBlob(4, std::string("\x0A\x00GIF", 5)), 0);
  ASSERT_EQ(Notes().Post(), 0);
  EXPECT_EQ(RunText("PlaySound(Bild)"), "I 0");
  // The text of the earlier call is still there, so the host was not called again although the
  // result is 0.
  EXPECT_EQ(played, "RIFF embedded");
}

TEST_F(MemoRoutinesTest, ALinkChainReachesTheLinkedRecordsMemo) {
  ASSERT_EQ(AddTable("Info", 5, {{"Id", ctRecordId, 4, 0, ""}, {"Text", ctMemo, 0, 0, ""}}, {{true, "", "Id"}}),
            2);
  ASSERT_EQ(AddTable("Haus", 5, {{"Verweis", ctLink, 4, 0, "Info"}}), 3);
  FSession->RebuildLinks(1);
  TKdbAccessor& info = *FSession->GetAccessor(2);
  // The loop ends with the accessor on the second record, "zwei", which the link made below then
  // refers to.
  for (const char* text : {"eins", "zwei"}) {
    ASSERT_EQ(info.NewRecord(), 0);
    ASSERT_EQ(info.SetMemo(2, text), 0);
    ASSERT_EQ(info.Post(), 0);
  }
  LinkToCurrentRecord(3, 1, info);
  // Moved away from the linked record on purpose: reading "zwei" now shows that the link was
  // followed and not the current position used.
  ASSERT_EQ(info.First(), 0);
  FSession->Context().SetCurrentTable(3);
  EXPECT_EQ(RunText("MemoStr(Haus.Verweis.Text)"), "S zwei");
  EXPECT_EQ(RunText("MemoLen(Haus.Verweis.Text)"), "I 4");
  WriteFile("neu.txt", "neu");
  EXPECT_EQ(RunText("ReadMemo(Haus.Verweis.Text, '" + Path("neu.txt") + "', 1)"), "I 0");
  // The type check goes by the last column of the chain, not by the link field it starts from.
  EXPECT_EQ(RunText("BlobSize(Haus.Verweis.Text)"), "error 168 Blob-Feld erwartet");
  // The linked table's position is given back each time.
  EXPECT_EQ(info.RecNo(), 1);
  // The chain must have written record 2, so the change is looked up there.
  ASSERT_EQ(info.GotoRecord(2), 0);
  std::string text;
  ASSERT_EQ(info.GetMemo(2, text), 0);
  EXPECT_EQ(text, "neu");
}

TEST_F(MemoRoutinesTest, Memo2HtmlGoesToTheHost) {
  // Without a host function the routine does nothing and gives 0.
  EXPECT_EQ(RunText("Memo2Html(Notiz, 'f.html', 'http://x/', 'a.gif', 'b.gif', 'c.gif')"), "I 0");
  std::u16string seen;
  FSolver->HostHooks.MemoToHtml = [&](int16_t Table, int16_t Column, const std::u16string& File,
                                      const std::u16string& Reserved, const std::u16string& Back,
                                      const std::u16string& Default, const std::u16string& First,
                                      const std::u16string& Base) {
    seen = File + u"|" + Reserved + u"|" + Back + u"|" + Default + u"|" + First + u"|" + Base;
    // Encodes both numbers in one result: table 1 and column 2 give 12.
    return Table * 10 + Column;
  };
  EXPECT_EQ(RunText("Memo2Html(Notiz, 'f.html', 'http://x/', 'a.gif', 'b.gif', 'c.gif')"), "I 12");
  // The three pictures arrive in the reverse of the script's order, and the second text is empty.
  EXPECT_EQ(seen, u"f.html||c.gif|b.gif|a.gif|http://x/");
  seen.clear();
  // With 0 as the second argument the call gives the preset result and must not reach the host.
  EXPECT_EQ(RunText("Memo2Html(Notiz, 'f.html', '', '', '', '')", 0), "I 0");
  EXPECT_TRUE(seen.empty());
}

TEST_F(MemoRoutinesTest, RamTextReplacementAndClipboard) {
  RamTextRewrite();
  RamTextWrite(u"Hallo NAME!");
  EXPECT_EQ(RunText("Subst('NAME', 'Welt')"), "I 0");
  // Only the first Length characters count as the text, so the comparison cuts the buffer there.
  EXPECT_EQ(RamText().Text.substr(0, size_t(RamText().Length)), u"Hallo Welt!");
  // A text that is not found gives 1.
  EXPECT_EQ(RunText("Subst('fehlt', 'x')"), "I 1");
  // The table form: table 1, column 2 is the memo of the current record, so "Welt" becomes "ab".
  EXPECT_EQ(RunText("Subst('Welt', 1, 2)"), "I 0");
  EXPECT_EQ(RamText().Text.substr(0, size_t(RamText().Length)), u"Hallo ab!");
  // There is no table 7, which gives -2; the next call names column 9 of a table with four
  // columns, which gives -3.
  EXPECT_EQ(RunText("Subst('x', 7, 2)"), "I -2");
  EXPECT_EQ(RunText("Subst('x', 1, 9)"), "I -3");
  EXPECT_EQ(RunText("Text2Clip"), "I 0");
  // Emptied in between, so that the text found afterwards must have come from the clipboard.
  RamTextRewrite();
  EXPECT_EQ(RunText("Clip2Text"), "I 0");
  EXPECT_EQ(RamText().Text.substr(0, size_t(RamText().Length)), u"Hallo ab!");
}

}  // namespace
