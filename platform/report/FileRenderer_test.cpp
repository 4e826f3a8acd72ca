/*
 * Checks the exact bytes that drawing calls leave in the file, the measures the renderer reports
 * and what is on disk after a failed job. Written runs a whole job around the drawing it is given
 * and returns the file as read back. The failure test also drives renderers by hand, so that it
 * can stop before EndDoc or make BeginDoc raise. Every test works in its own scratch folder, where
 * a leftover file would show up.
 */
#include "platform/report/FileRenderer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

#include "platform/os/tests/support/TestFiles.h"

namespace {

// Runs Draw between the document and page brackets into a new file.
template <typename TDraw>
std::string Written(const std::string& FileName, int32_t Format, TDraw Draw) {
  TcvFileRenderer renderer;
  renderer.FileName = FileName;
  renderer.FileFormat = Format;
  renderer.BeginDoc();
  renderer.BeginPage();
  Draw(renderer);
  renderer.EndPage();
  renderer.EndDoc();
  // EndDoc has closed the file and put it in place, so it can be read while the renderer still
  // lives.
  return FileContents(FileName);
}

}  // namespace

TEST(FileRendererTest, TextsFollowTheLinesTheyAreMovedToByteForByte) {
  TTempDir folder;
  const struct {
    const char* Name;
    int32_t Format;
    // A plain function pointer, so the drawings in the table cannot capture anything.
    void (*Draw)(TcvRenderer&);
    std::string Bytes;
  } cases[] = {
      {"first line at 0", 2, [](TcvRenderer& R) { R.MoveTo(50, 0); R.TextOut(u"a"); }, "a"},
      {"same line adjoins", 2,
       [](TcvRenderer& R) { R.MoveTo(0, 0); R.TextOut(u"ab"); R.MoveTo(300, 0); R.TextOut(u"cd"); }, "abcd"},
      {"several lines down give one break", 2,
       [](TcvRenderer& R) { R.TextOut(u"a"); R.MoveTo(0, 50); R.TextOut(u"b"); }, "a\r\nb"},
      {"up gives nothing", 2,
       [](TcvRenderer& R) { R.MoveTo(0, 20); R.TextOut(u"a"); R.MoveTo(0, 10); R.TextOut(u"b"); }, "\r\nab"},
      {"DOS text", 1, [](TcvRenderer& R) { R.TextOut(u"\u00E4\u00DF"); }, "\x84\xE1"},
      {"Windows text", 2, [](TcvRenderer& R) { R.TextOut(u"\u00E4\u00DF"); }, "\xE4\xDF"},
      {"lines and pictures are left out", 2,
       [](TcvRenderer& R) { R.TextOut(u""); R.LineTo(100, 0); R.DrawGraphic(nullptr, 0, 1, 10, 10); R.TextOut(u"x"); },
       "x"},
  };
  // The cases share one file name, so from the second on each job also replaces an existing file.
  for (const auto& c : cases)
    EXPECT_EQ(Written(folder / "job.txt", c.Format, c.Draw), c.Bytes) << c.Name;

  // No document is open here: Write drops the bytes, but TextOut still moves the column, by 3 for
  // "abc".
  TcvFileRenderer renderer;
  renderer.TextOut(u"");
  EXPECT_EQ(renderer.GetPenPos(), (TcvExtent{0, 0}));
  renderer.TextOut(u"abc");
  EXPECT_EQ(renderer.GetPenPos(), (TcvExtent{3, 0}));
  // A count of -1, or one beyond the text such as 9, measures all three characters, 3 * 10 = 30; a
  // count of 2 gives 20.
  EXPECT_EQ(renderer.TextExtent(u"abc", -1), (TcvExtent{30, 10}));
  EXPECT_EQ(renderer.TextExtent(u"abc", 2), (TcvExtent{20, 10}));
  EXPECT_EQ(renderer.TextExtent(u"abc", 9), (TcvExtent{30, 10}));
  EXPECT_EQ(renderer.GetPageSize(1), (TcvExtent{800, 660}));
  EXPECT_EQ(renderer.GetMappedPageSize(1), (TcvExtent{1000, 1000}));
  EXPECT_EQ(renderer.GetResolution(), (TcvExtent{254, 254}));
}

TEST(FileRendererTest, AJobOfTwoPagesGivesItsLines) {
  TTempDir folder;
  const std::string text = Written(folder / "job.txt", 2, [](TcvRenderer& R) {
    for (int line = 0; line < 3; ++line) {
      R.MoveTo(0, line * 10);
      R.TextOut(u"Zeile " + std::u16string(1, char16_t(u'1' + line)));
    }
    // Ends the page that Written began; the page begun next is ended by Written.
    R.EndPage();
    R.BeginPage();
    // BeginPage has set the line back to 0 without writing, so this move makes the break before
    // "Seite 2"; a move to 0 would have joined it to "Zeile 3".
    R.MoveTo(0, 10);
    R.TextOut(u"Seite 2");
  });
  EXPECT_EQ(text, "Zeile 1\r\nZeile 2\r\nZeile 3\r\nSeite 2");
}

TEST(FileRendererTest, AFailedJobKeepsTheOldFileAndLeavesNoTemporaryOne) {
  TTempDir folder;
  const std::string target = folder / "job.txt";
  ASSERT_EQ(Written(target, 2, [](TcvRenderer& R) { R.TextOut(u"alt"); }), "alt");
  {
    auto renderer = std::make_unique<TcvFileRenderer>();
    renderer->FileName = target;
    renderer->BeginDoc();
    renderer->BeginPage();
    renderer->TextOut(u"halb");
    renderer->EndPage();
    // The old target and the temporary file beside it.
    EXPECT_EQ(FolderEntries(folder.Path()).size(), 2u);
    // The job fails: the renderer is freed without EndDoc.
  }
  EXPECT_EQ(FileContents(target), "alt");
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"job.txt"});

  TcvFileRenderer renderer;
  // The first name fails when the file is created, as its folder does not exist, the empty one
  // before that. One renderer takes both, since a failed BeginDoc leaves nothing open.
  for (const std::string& name : {folder / "fehlt/job.txt", std::string()}) {
    renderer.FileName = name;
    try {
      renderer.BeginDoc();
      ADD_FAILURE() << name;
    } catch (const EFCreateError& E) {
      EXPECT_EQ(std::string(E.what()), "Datei " + name + " kann nicht erstellt werden.");
    }
  }
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"job.txt"});
}
