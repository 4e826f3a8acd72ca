/*
 * Wraps a message in a Qt event and queues it, so the poster carries on before the window handles
 * it.
 */
#include "platform/ui/Messages.h"

#include <QCoreApplication>

TMessageEvent::TMessageEvent(const TMessage& Message) : QEvent(EventType()), Message(Message) {}

// Registered once, on the first call; later calls return the same number.
QEvent::Type TMessageEvent::EventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

bool PostMessage(QObject* Window, uint32_t Msg, intptr_t WParam, intptr_t LParam) {
  if (Window == nullptr) return false;
  TMessage message;
  message.Msg = Msg;
  message.WParam = WParam;
  message.LParam = LParam;
  QCoreApplication::postEvent(Window, new TMessageEvent(message));
  return true;
}
