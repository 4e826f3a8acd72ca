// The calls by which built-in routines reach the language host: the print
// position of the print-out, running program text, memos as HTML, playing
// sounds, the application's parameters, compiling modules and fonts.  The
// host installs them on the session's solver; until it does, each routine
// answers as without a host.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TKdbHostHooks {
  // Sets the print position; its result is GotoXY's.
  std::function<int32_t(int64_t X, int64_t Y)> GotoXY;
  // The print column and line.
  std::function<int64_t()> WhereX;
  std::function<int64_t()> WhereY;
  // Runs program text given as lines (single-byte); its status is
  // ExecProg's result.
  std::function<int32_t(const std::vector<std::string>& Lines)> RunProgram;
  // Writes the memo of Column of Table's current record as an HTML file.
  std::function<int32_t(int16_t Table, int16_t Column, const std::u16string& FileName, const std::u16string& Reserved,
                        const std::u16string& BackPicture, const std::u16string& DefaultPicture,
                        const std::u16string& FirstPicture, const std::u16string& BaseUrl)>
      MemoToHtml;
  // Plays WAV data (Embedded) or the WAV file named by Data, synchronously:
  // 0 when it played, else 254.
  std::function<int32_t(const std::string& Data, bool Embedded)> PlaySound;
  // The string routines SetPara (with the flag 1), GetPara, Compile and
  // InitFont: each takes the text and answers an Integer; without a hook
  // the answer is 0.
  std::function<int32_t(const std::u16string& Text, int32_t Flag)> SetParam;
  std::function<int32_t(const std::u16string& Text)> GetParam;
  std::function<int32_t(const std::u16string& FileName)> Compile;
  std::function<int32_t(const std::u16string& Definition)> InitFont;
};
