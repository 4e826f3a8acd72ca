/*
 * Replaces the print slots with handlers that write each call to a log and answer with values a
 * test can set. The constructor saves the slots in force before it installs its own, and the
 * destructor puts the saved ones back. The handlers hold a pointer to the renderer, so they may
 * only be called while it lives. Renderers that overlap must end in reverse order of their
 * creation, or the wrong slots come back.
 */
#include "programs/modules/tests/support/RecordingRenderer.h"

#include <utility>

#include "platform/classlib/CodePages.h"

namespace {

std::string Quoted(const std::u16string& Text) { return "\"" + WideToUtf8(Text) + "\""; }

std::string Numbers(std::initializer_list<int32_t> Values) {
  std::string out;
  for (int32_t value : Values) out += " " + std::to_string(value);
  return out;
}

}  // namespace

TRecordingRenderer::TRecordingRenderer(bool Debugger) : FPrevious(*PrintSlots()) {
  TKdbPrintSlots slots;
  slots.BeginDocument = [this] {
    Log("BeginDocument");
    return BeginDocumentAnswer;
  };
  slots.EndDocument = [this] { Log("EndDocument"); };
  slots.BeginPage = [this] {
    Log("BeginPage");
    return 0;
  };
  slots.EndPage = [this](int32_t State) {
    Log("EndPage" + Numbers({State}));
    return EndPageAnswer;
  };
  slots.SetFont = [this](const std::u16string& FontName, int32_t Size, int32_t Italic, int32_t Bold,
                         int32_t Underline) {
    Log("SetFont " + Quoted(FontName) + Numbers({Size, Italic, Bold, Underline}));
    return 0;
  };
  slots.SetBold = [this](int32_t On) {
    Log("SetBold" + Numbers({On}));
    return 0;
  };
  slots.SetItalic = [this](int32_t On) {
    Log("SetItalic" + Numbers({On}));
    return 0;
  };
  slots.GetPageSize = [this](int32_t& Width, int32_t& Height) {
    Log("GetPageSize");
    // The answers are read at the time of the call, so a test may change them between two calls.
    Width = PageWidth;
    Height = PageHeight;
  };
  slots.GetResolution = [this](int32_t& Horizontal, int32_t& Vertical) {
    Log("GetResolution");
    Horizontal = ResolutionX;
    Vertical = ResolutionY;
  };
  slots.TextOut = [this](int32_t X, int32_t Y, const std::u16string& Text) {
    Log("TextOut" + Numbers({X, Y}) + " " + Quoted(Text));
  };
  slots.GetTextExtent = [this](const std::u16string& Text, int32_t& Width, int32_t& Height) {
    Log("GetTextExtent " + Quoted(Text));
    // The call is already logged here, so a test's own measuring does not hide it from Calls().
    if (Extent) {
      Extent(Text, Width, Height);
      return;
    }
    // Counts UTF-16 units: "Hallo" measures 5 * 10 = 50 by default, and a character stored as a
    // surrogate pair counts twice.
    Width = CharWidth * static_cast<int32_t>(Text.size());
    Height = CharHeight;
  };
  slots.MoveTo = [this](int32_t X, int32_t Y) {
    Log("MoveTo" + Numbers({X, Y}));
    return 0;
  };
  slots.LineTo = [this](int32_t X, int32_t Y) {
    Log("LineTo" + Numbers({X, Y}));
    return 0;
  };
  slots.DrawPicture = [this](const uint8_t* Bytes, int32_t Count, int32_t Kind, int32_t X, int32_t Y,
                             int32_t Width, int32_t Height) {
    Log("DrawPicture" + Numbers({Count, Kind, X, Y, Width, Height}));
    // A call without bytes adds an empty entry, which keeps Pictures in step with the DrawPicture
    // lines of the log.
    Pictures.emplace_back(Bytes != nullptr && Count > 0 ? std::string(reinterpret_cast<const char*>(Bytes), Count)
                                                        : std::string());
    return 0;
  };
  if (Debugger) {
    slots.DebugPaused = [this](int32_t Paused) {
      Log("DebugPaused" + Numbers({Paused}));
      return 0;
    };
  } else {
    // Carries the former handler into the new set, so pauses still reach it and stay out of the
    // log.
    slots.DebugPaused = FPrevious.DebugPaused;
  }
  InstallPrintSlots(std::move(slots));
}

TRecordingRenderer::~TRecordingRenderer() { InstallPrintSlots(FPrevious); }

std::vector<std::string> TRecordingRenderer::Output() const {
  std::vector<std::string> out;
  for (const std::string& call : FCalls) {
    // GetTextExtent is logged with its text and needs a prefix test; the other two queries are
    // whole lines.
    if (call.starts_with("GetTextExtent") || call == "GetPageSize" || call == "GetResolution") continue;
    out.push_back(call);
  }
  return out;
}

std::vector<std::string> TRecordingRenderer::CallsOf(const std::string& Name) const {
  std::vector<std::string> out;
  for (const std::string& call : FCalls) {
    // The blank ends the name, so "Set" finds neither SetFont nor SetBold lines.
    if (call == Name || call.starts_with(Name + " ")) out.push_back(call);
  }
  return out;
}

// Empties the log and the pictures together; the answers set by a test stay.
void TRecordingRenderer::Clear() {
  FCalls.clear();
  Pictures.clear();
}

void TRecordingRenderer::Log(std::string Line) { FCalls.push_back(std::move(Line)); }
