// The surroundings of the scripting host's tests: a folder database with
// the table "Kunde", a connected database component "Db", a scripting host
// opened on it, module files written into the database folder, and a page
// renderer that logs what reaches it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "access/KdbTableComponent.h"
#include "access/tests/support/DataSetFixture.h"
#include "programs/host/scripting/KdbEasyModule.h"
#include "platform/report/Renderer.h"

// A renderer that logs each call as a line, texts in UTF-8:
//   BeginDoc | EndDoc | BeginPage | EndPage | SetFontName "Arial" |
//   SetFontSize 10 | SetFontStyle 1 | TextOut "Hallo" | MoveTo 1 2 |
//   LineTo 3 4 | DrawGraphic 5 1 10 10 (count, kind, width, height)
// A character measures 10 by 20; the page is 2000 by 3000 at 150 by 200
// dots per inch.  DrawGraphic raises when Kind is 99.
class TLoggingRenderer : public TcvRenderer {
public:
  // Raises EInOutError "Kein Platz" when FailBeginDoc is set.
  void BeginDoc() override;
  void EndDoc() override { Log("EndDoc"); }
  void BeginPage() override { Log("BeginPage"); }
  int32_t EndPage() override {
    Log("EndPage");
    return 0;
  }
  std::u16string GetFontName() override { return FFontName; }
  void SetFontName(const std::u16string& Name) override;
  int32_t GetFontSize() override { return FFontSize; }
  void SetFontSize(int32_t Size) override {
    FFontSize = Size;
    Log("SetFontSize " + std::to_string(Size));
  }
  int32_t GetFontStyle() override { return FFontStyle; }
  void SetFontStyle(int32_t Style) override {
    FFontStyle = Style;
    Log("SetFontStyle " + std::to_string(Style));
  }
  TcvExtent GetPenPos() override { return FPen; }
  void TextOut(const std::u16string& Text) override;
  bool DrawGraphic(const uint8_t* Bytes, size_t Count, int32_t Kind, int32_t Width, int32_t Height) override;
  void MoveTo(int32_t X, int32_t Y) override {
    FPen = {X, Y};
    Log("MoveTo " + std::to_string(X) + " " + std::to_string(Y));
  }
  void LineTo(int32_t X, int32_t Y) override {
    FPen = {X, Y};
    Log("LineTo " + std::to_string(X) + " " + std::to_string(Y));
  }
  TcvExtent TextExtent(const std::u16string& Text, int32_t Count) override {
    return {10 * static_cast<int32_t>(MeasuredText(Text, Count).size()), 20};
  }
  TcvExtent GetAverageCharSize() override { return {10, 20}; }
  TcvExtent GetResolution() override { return {150, 200}; }
  TcvExtent GetMappedPageSize(int32_t) override { return {2000, 3000}; }

  std::vector<std::string> Calls;
  bool FailBeginDoc = false;

private:
  void Log(std::string Line) { Calls.push_back(std::move(Line)); }
  std::u16string FFontName;
  int32_t FFontSize = 0;
  int32_t FFontStyle = 0;
  TcvExtent FPen;
};

class ScriptingTest : public DataSetTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // Writes Lines (joined by CR LF) into the file Name of the database
  // folder; its path.
  std::string WriteFile(const std::string& Name, const std::vector<std::string>& Lines);
  // A module component on the file Name of the database folder, working
  // with the host, owned by Owner when given.
  TKdbEasyModule& Module(const std::string& Name, TComponent* Owner = nullptr);
  // The table component on "Kunde", open, owned by Owner when given.
  KdbDataSet::TKdbTable& Customers(TComponent* Owner = nullptr);

  KdbDataSet::TKdbDatabase* FDatabase = nullptr;
  std::unique_ptr<TKdbEasyScripting> FHost;
  std::vector<std::unique_ptr<TComponent>> FComponents;  // freed before the host
};
