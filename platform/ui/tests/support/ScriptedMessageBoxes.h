// A message-box service for tests: it records every box and answers from a
// queue of scripted answers.  A box that nobody scripted fails the test (it
// is answered as if closed), and so does an answer left over at the end.
// It installs itself while it lives.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/ui/MessageBoxes.h"

class TScriptedMessageBoxes : public IMessageBoxService {
public:
  TScriptedMessageBoxes();
  ~TScriptedMessageBoxes() override;
  TScriptedMessageBoxes(const TScriptedMessageBoxes&) = delete;
  TScriptedMessageBoxes& operator=(const TScriptedMessageBoxes&) = delete;

  // Queues the answer of the next box.
  void Answer(int32_t Answer) { FAnswers.push_back(Answer); }

  int32_t Show(const TMessageBoxRequest& Request) override;

  const std::vector<TMessageBoxRequest>& Boxes() const { return FBoxes; }
  // The texts as "Caption: Text" in UTF-8, for readable test failures.
  std::vector<std::string> Shown() const;
  void Clear() { FBoxes.clear(); }

private:
  IMessageBoxService* FPrevious;
  std::deque<int32_t> FAnswers;
  std::vector<TMessageBoxRequest> FBoxes;
};
