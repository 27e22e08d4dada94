// The page has no synthesizer of its own yet (speech there would be the
// browser's): every utterance is finished at once, empty, and F11 stays the
// browser's key.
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
