// SPDX-License-Identifier: MIT
// The page has no synthesizer of its own: the browser's voices speak (the web
// backend's say), and an utterance that reaches the synthesizer all the same
// is finished at once, empty.
#include "platform/internal.h"

namespace platform {

void synthesizer_start() {}

bool synthesizer_available(std::string* reason) {
  if (reason != nullptr) *reason = "speech is not available in the web page";
  return false;
}

void synthesizer_submit(const std::shared_ptr<Utterance>& utterance,
                        const std::vector<SpeechText>&) {
  tone_speech_finished(utterance);
}

}  // namespace platform
