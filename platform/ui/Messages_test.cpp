/*
 * Checks posted messages with real forms and Qt's event queue: their order, their loss when the
 * window goes, and closing by message. A recording form overrides Dispatch to note each message,
 * run the test's hook and then pass the message on to TForm. The tests post first, then process
 * events and look at what arrived or whether the form still exists.
 */
#include "platform/ui/Messages.h"

#include <QPointer>
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/Forms.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

class MessagesTest : public UiFixture {};

// Records the messages it receives.
class TRecordingForm : public TForm {
public:
  using TForm::TForm;
  std::vector<TMessage> Received;
  std::function<void(TMessage&)> OnMessage;
  void Dispatch(TMessage& Message) override {
    // Copied before the hook runs, so the record shows the message as it arrived.
    Received.push_back(Message);
    if (OnMessage) OnMessage(Message);
    TForm::Dispatch(Message);
  }
};

TEST_F(MessagesTest, PostedMessagesArriveInOrderAfterTheHandlerReturns) {
  TRecordingForm form(nullptr);
  bool handlerDone = false;
  std::vector<bool> doneWhenReceived;
  form.OnMessage = [&](TMessage& Message) {
    doneWhenReceived.push_back(handlerDone);
    if (Message.Msg == WM_USER + 1) {
      // A handler posting more: they come after it returns, in order.
      PostMessage(&form, WM_USER + 2, 20, 21);
      PostMessage(&form, WM_USER + 3, 30, 31);
      // Set after both posts: a delivery from inside PostMessage would record false for the later
      // messages.
      handlerDone = true;
    }
  };
  ASSERT_TRUE(PostMessage(&form, WM_USER + 1, 10, 11));
  EXPECT_TRUE(form.Received.empty());
  ASSERT_TRUE(ProcessEventsUntil([&] { return form.Received.size() == 3; }));
  // For i = 1 this expects WM_USER + 2 with 20 and 21.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(form.Received[i].Msg, WM_USER + 1 + i);
    EXPECT_EQ(form.Received[i].WParam, static_cast<intptr_t>(10 * (i + 1)));
    EXPECT_EQ(form.Received[i].LParam, static_cast<intptr_t>(10 * (i + 1) + 1));
  }
  EXPECT_EQ(doneWhenReceived, (std::vector<bool>{false, true, true}));
  EXPECT_FALSE(PostMessage(nullptr, WM_USER));
}

TEST_F(MessagesTest, AMessageToAFreedWindowIsDropped) {
  auto* form = new TRecordingForm(nullptr);
  PostMessage(form, WM_USER + 1);
  PostMessage(form, WM_CLOSE);
  delete form;
  // Nothing arrives anywhere (the sanitizer would see a freed window).
  QCoreApplication::processEvents();
  RunDeferredDeletes();

  // A window released by its own handler drops what was queued behind.
  QPointer<TRecordingForm> second = new TRecordingForm(nullptr);
  second->OnMessage = [&](TMessage& Message) {
    // Dispatch goes on using the form after this hook, so Release must not destroy it at once.
    if (Message.Msg == WM_USER + 1) second->Release();
  };
  PostMessage(second, WM_USER + 1);
  PostMessage(second, WM_USER + 2);
  ASSERT_TRUE(ProcessEventsUntil([&] { return second.isNull(); }));
  QCoreApplication::processEvents();
}

TEST_F(MessagesTest, WmCloseClosesTheWindow) {
  QPointer<TForm> form = new TForm(nullptr);
  // With caFree the close destroys the form, which clears the QPointer and ends the wait below.
  form->OnClose = [](TObject*, TCloseAction& Action) { Action = TCloseAction::caFree; };
  form->Show();
  PostMessage(form, WM_CLOSE);
  EXPECT_TRUE(form->Visible());
  ASSERT_TRUE(ProcessEventsUntil([&] { return form.isNull(); }));
}

}  // namespace
