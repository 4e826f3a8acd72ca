// A source memo in a window of its own, for a look under a real display:
//   tools/ui-look.sh look.png build/test/platform/sourceview_helper FILE
//     [--error LINE COLUMN LENGTH] [--exec LINE] [--quit-after MS]
// Lines and columns count from 1; --exec shows the line as the debugger
// does, scrolled into view.  F5 toggles the breakpoint of the caret
// line; the status line shows "line:column" and "Einfügen" or
// "Überschreiben".
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ui/editor/SourceLineCommands.h"
#include "platform/ui/editor/SourceMemo.h"

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: sourceview_helper FILE [--error LINE COLUMN LENGTH] [--exec LINE] [--quit-after MS]\n");
    return 2;
  }
  QWidget Window;
  Window.setWindowTitle(QString::fromLocal8Bit(argv[1]));
  auto* Memo = new TSourceMemo(&Window);
  auto* Status = new QLabel(&Window);
  auto* Layout = new QVBoxLayout(&Window);
  Layout->addWidget(Memo, 1);
  Layout->addWidget(Status);
  try {
    Memo->LoadFromFile(argv[1]);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
  int32_t Exec = 0;
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--error") && i + 3 < argc) {
      Memo->AddErrorMark(std::atoi(argv[i + 1]) - 1, std::atoi(argv[i + 2]) - 1, std::atoi(argv[i + 3]));
      i += 3;
    } else if (!std::strcmp(argv[i], "--exec") && i + 1 < argc) {
      Exec = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--quit-after") && i + 1 < argc) {
      QTimer::singleShot(std::atoi(argv[++i]), &App, &QApplication::quit);
    }
  }
  auto Update = [Memo, Status] {
    Status->setText(QStringLiteral("%1:%2    %3")
                        .arg(Memo->CaretLine() + 1)
                        .arg(Memo->CaretColumn() + 1)
                        .arg(Memo->Overwrite() ? QStringLiteral("Überschreiben") : QStringLiteral("Einfügen")));
  };
  Memo->OnCaretMoved = Update;
  Memo->OnOverwriteChanged = Update;
  Memo->OnKey = [Memo](QKeyEvent& Key) {
    if (Key.key() != Qt::Key_F5) return false;
    const int32_t Line = Memo->CaretLine();
    Memo->SetBreakpointFlag(Line, !Memo->BreakpointFlag(Line));
    return true;
  };
  Memo->OnGutterClick = [Memo](int32_t Line) { Memo->SetBreakpointFlag(Line, !Memo->BreakpointFlag(Line)); };
  Update();
  Window.resize(900, 600);
  Window.show();
  Memo->setFocus();
  if (Exec > 0) ShowExecutionLine(*Memo, Exec);
  return App.exec();
}
