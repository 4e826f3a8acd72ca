// Posted messages: a window posts a message to itself or another window so
// that it runs after the current handler has returned.  Messages arrive in
// the order they were posted; one posted to a window that is freed before
// it arrives is dropped (Qt discards the posted events of a deleted object).
#pragma once

#include <QEvent>
#include <cstdint>

class QObject;

constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_MDITILE = 0x0226;
constexpr uint32_t WM_MDICASCADE = 0x0227;
constexpr uint32_t WM_MDIICONARRANGE = 0x0228;
constexpr uint32_t WM_USER = 0x0400;

// WParam of WM_MDITILE: side by side, or one above the other.
constexpr intptr_t MDITILE_VERTICAL = 0x0000;
constexpr intptr_t MDITILE_HORIZONTAL = 0x0001;

struct TMessage {
  uint32_t Msg = 0;
  intptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};

// The Qt event that carries a posted message.
class TMessageEvent : public QEvent {
public:
  explicit TMessageEvent(const TMessage& Message);
  static QEvent::Type EventType();
  TMessage Message;
};

// Queues the message for Window (a TWidgetComponent answers it through its
// Dispatch).  False when Window is null.
bool PostMessage(QObject* Window, uint32_t Msg, intptr_t WParam = 0, intptr_t LParam = 0);
