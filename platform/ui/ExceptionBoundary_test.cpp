/*
 * Throws from user hooks reached by actions, menus, timers, posted messages and window events, and
 * checks that each failure ends in one recorded error box while the program keeps running. The
 * Sources table feeds the first two tests; later ones call the guards directly or drive MDI
 * windows. Boxes, from the fixture, collects the boxes, so a test either clears it or counts on
 * from its earlier entries. The last test covers the installation of Qt's German texts.
 */
#include "platform/ui/ExceptionBoundary.h"

#include <QAction>
#include <QFile>
#include <QLibraryInfo>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "platform/classlib/SysUtils.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Timers.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

class ExceptionBoundaryTest : public UiFixture {};

// A form that answers WM_USER+1 by running its handler.
class TMessageForm : public TForm {
public:
  using TForm::TForm;
  std::function<void()> OnUser;
  void Dispatch(TMessage& Message) override {
    // The handler runs before the base class, so when it throws, TForm::Dispatch is not reached
    // for that message.
    if (Message.Msg == WM_USER + 1 && OnUser) OnUser();
    TForm::Dispatch(Message);
  }
};

// Each entry runs Throw from one of our entries out of the event loop and
// waits until it ran.  Calls counts the entries reached.
using TThrowSource = std::function<void(std::function<void()> Throw)>;

struct Source {
  const char* Name;
  TThrowSource Run;
};

const Source Sources[] = {
    {"action triggered",
     [](std::function<void()> Throw) {
       TActionList list(nullptr);
       auto* action = new TAction(&list);
       action->OnExecute = [&](TObject*) { Throw(); };
       // trigger() emits its signal before it returns, so this source needs no event processing.
       action->QtAction()->trigger();
     }},
    {"menu item clicked",
     [](std::function<void()> Throw) {
       TMenuItem item(nullptr);
       item.SetCaption("&Neu");
       item.OnClick = [&](TObject*) { Throw(); };
       item.QtAction()->trigger();
     }},
    {"timer tick",
     [](std::function<void()> Throw) {
       TTimer timer(nullptr);
       timer.SetInterval(1);
       bool ran = false;
       timer.OnTimer = [&](TObject* Sender) {
         // The timer is stopped before the throw, since nothing after Throw would run and further
         // ticks could add boxes.
         static_cast<TTimer*>(Sender)->SetEnabled(false);
         ran = true;
         Throw();
       };
       ASSERT_TRUE(ProcessEventsUntil([&] { return ran; }));
     }},
    {"posted message",
     [](std::function<void()> Throw) {
       TMessageForm form(nullptr);
       bool ran = false;
       form.OnUser = [&] {
         // Set before Throw, or the wait below would not see that the handler ran.
         ran = true;
         Throw();
       };
       PostMessage(&form, WM_USER + 1);
       ASSERT_TRUE(ProcessEventsUntil([&] { return ran; }));
     }},
    {"show hook",
     [](std::function<void()> Throw) {
       TForm form(nullptr);
       form.OnShow = [&](TObject*) { Throw(); };
       form.Show();
       EXPECT_TRUE(form.Visible());
     }},
};

TEST_F(ExceptionBoundaryTest, AThrowingEntryShowsOneErrorBoxAndTheProgramGoesOn) {
  for (const Source& source : Sources) {
    SCOPED_TRACE(source.Name);
    // Cleared for each source, so the count of one below belongs to this source alone.
    Boxes.Clear();
    Boxes.Answer(IDOK);
    source.Run([] { throw Exception::FromUtf8("Datei nicht gefunden"); });
    ASSERT_EQ(Boxes.Boxes().size(), 1u);
    EXPECT_EQ(Boxes.Boxes()[0].Caption, u"Fehler");
    EXPECT_EQ(Boxes.Boxes()[0].Text, u"Datei nicht gefunden");
    EXPECT_EQ(Boxes.Boxes()[0].Buttons, TMsgButtons::OK);
    EXPECT_EQ(Boxes.Boxes()[0].Icon, TMsgIcon::Error);

    // The same entry runs again: nothing was left broken.
    int calls = 0;
    source.Run([&] { ++calls; });
    EXPECT_EQ(calls, 1);
  }
}

TEST_F(ExceptionBoundaryTest, AbortShowsNothing) {
  for (const Source& source : Sources) {
    SCOPED_TRACE(source.Name);
    // No answer is prepared here, because no box is expected from any source.
    source.Run([] { Abort(); });
  }
  EXPECT_TRUE(Boxes.Boxes().empty());
}

TEST_F(ExceptionBoundaryTest, MessagesOfEveryKindOfException) {
  struct Case {
    const char* Name;
    std::function<void()> Throw;
    std::u16string Text;
  };
  // The standard library text is UTF-8 and has to come back as the same text in UTF-16; the thrown
  // int fits no exception class and gets the fixed text.
  const Case cases[] = {
      {"class library", [] { throw Exception(std::u16string(u"Schlüssel verletzt")); }, u"Schlüssel verletzt"},
      {"standard library", [] { throw std::runtime_error("Größe"); }, u"Größe"},
      {"anything else", [] { throw 42; }, u"Unbekannte Ausnahme"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Boxes.Clear();
    Boxes.Answer(IDOK);
    // The result is false although the exception was dealt with, because the body did not finish.
    EXPECT_FALSE(Guarded(c.Throw));
    ASSERT_EQ(Boxes.Boxes().size(), 1u);
    EXPECT_EQ(Boxes.Boxes()[0].Text, c.Text);
  }
}

TEST_F(ExceptionBoundaryTest, TheLastNetTurnsAnEscapedExceptionIntoABox) {
  Boxes.Answer(IDOK);
  // The return type is spelled out because a body that only throws would be deduced as void and
  // would not fit the bool callback.
  EXPECT_FALSE(GuardedNotify([]() -> bool { throw Exception::FromUtf8("entkommen"); }));
  ASSERT_EQ(Boxes.Boxes().size(), 1u);
  EXPECT_EQ(Boxes.Boxes()[0].Text, u"entkommen");
  EXPECT_TRUE(GuardedNotify([] { return true; }));
}

TEST_F(ExceptionBoundaryTest, AReplacedHandlerSeesEverythingButAbort) {
  std::u16string seen;
  // The handler refers to the local variable seen but is kept in static storage, so it has to be
  // replaced before the test ends.
  SetExceptionHandler([&](std::exception_ptr Error) { seen = ExceptionMessage(Error); });
  Guarded([] { Abort(); });
  EXPECT_EQ(seen, u"");
  Guarded([] { throw Exception::FromUtf8("Laufzeitfehler"); });
  EXPECT_EQ(seen, u"Laufzeitfehler");
  SetExceptionHandler(nullptr);
  // A handler that raises itself ends at the error output, not in Qt.
  SetExceptionHandler([](std::exception_ptr) { throw std::runtime_error("im Handler"); });
  EXPECT_FALSE(Guarded([] { throw Exception::FromUtf8("erster"); }));
  SetExceptionHandler(nullptr);
  EXPECT_TRUE(Boxes.Boxes().empty());
}

// Hooks of the window base that throw while the event loop drives them:
// each shows one box, and the window stays usable.
TEST_F(ExceptionBoundaryTest, HooksThatThrowUnderTheEventLoopShowABox) {
  auto* host = new TMdiHostForm(nullptr);
  SetMainForm(host);
  host->resize(600, 400);
  host->Show();
  auto makeChild = [](const char* Name) {
    auto* form = new TForm(nullptr);
    form->SetName(Name);
    form->SetFormStyle(TFormStyle::fsMDIChild);
    return form;
  };
  // The variadic lambda accepts any arguments, so one helper serves hooks with different
  // signatures.
  auto fail = [](const char* Text) { return [Text](auto&&...) { throw Exception::FromUtf8(Text); }; };

  // Close query from the frame's close button: the form stays.
  QPointer<TForm> a = makeChild("A");
  a->Show();
  a->OnCloseQuery = fail("Abfrage");
  Boxes.Answer(IDOK);
  a->MDIFrame()->close();
  // The QPointer turns null when the form is deleted, so this tells that the failed query did not
  // let the close go through.
  EXPECT_FALSE(a.isNull());
  EXPECT_TRUE(a->Visible());

  // The close step from a posted WM_CLOSE.
  a->OnCloseQuery = nullptr;
  // With the query cleared, the close gets as far as OnClose, which is the hook that throws this
  // time.
  a->OnClose = fail("Schließen");
  Boxes.Answer(IDOK);
  PostMessage(a, WM_CLOSE);
  // The box list is not cleared within this test, so two means the box of the query and this one.
  ASSERT_TRUE(ProcessEventsUntil([&] { return Boxes.Boxes().size() == 2; }));
  EXPECT_FALSE(a.isNull());

  // Activation: the form losing it throws; the one gaining it still hears.
  QPointer<TForm> b = makeChild("B");
  a->FocusWindow();
  a->OnDeactivate = fail("Deaktivieren");
  bool bActivated = false;
  b->OnActivate = [&](TObject*) { bActivated = true; };
  Boxes.Answer(IDOK);
  b->Show();
  b->FocusWindow();
  EXPECT_TRUE(bActivated);

  // Show through the window system (a frame shown again).
  b->OnShow = fail("Anzeigen");
  // Hidden first, so that showing the frame is a real change and OnShow runs again.
  b->Hide();
  Boxes.Answer(IDOK);
  b->MDIFrame()->show();

  // The order counts too: the four failures have to appear as they were caused, one box each.
  ASSERT_EQ(Boxes.Shown(), (std::vector<std::string>{"Fehler: Abfrage", "Fehler: Schließen", "Fehler: Deaktivieren",
                                                     "Fehler: Anzeigen"}));
  EXPECT_TRUE(b->Visible());
}

}  // namespace

TEST_F(ExceptionBoundaryTest, QtsGermanTextsWhenTheTranslationIsThere) {
  // A folder without the translation, or with a damaged one, changes
  // nothing.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  EXPECT_EQ(InstallQtGermanTranslation(folder.path()), nullptr);
  QFile damaged(folder.filePath("qtbase_de.qm"));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write("not a translation");
  damaged.close();
  EXPECT_EQ(InstallQtGermanTranslation(folder.path()), nullptr);
  // translate returns the source text when no translator has it, so this shows that neither failed
  // load left one installed.
  EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Undo"), "&Undo");
  if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_de.qm"))
    GTEST_SKIP() << "Qt's German translation is not installed";
  QTranslator* german = InstallQtGermanTranslation();
  ASSERT_NE(german, nullptr);
  EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Undo"), QString::fromUtf8("&Rückgängig"));
  // Removed and deleted here, or the German texts would stay with the application after this test.
  QCoreApplication::removeTranslator(german);
  delete german;
}
