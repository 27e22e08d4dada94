// SPDX-License-Identifier: MIT
// The file of --view-state: where the reader is, as lines "language=ru",
// "card=NAME", "translation=1", "illustration=0". The viewer writes it;
// `rpk preview` reads it to start the next viewer in the same place.
#pragma once

#include <string>
#include <string_view>

namespace platform {

struct ViewState {
  int language = 0;  // a LanguageIndex: 0 English, 1 Spanish, 2 Russian, 3 Ukrainian
  std::string card;  // empty: no card on view
  bool translation = false;
  bool illustration = false;
};

// The LanguageIndex of "en", "es", "ru" or "uk", else -1; and back ("" for
// an index outside 0..3).
int view_language_index(std::string_view code);
const char* view_language_code(int language);

std::string view_state_text(const ViewState& state);
// Lines it does not know are passed over; a missing line keeps its default.
ViewState parse_view_state(std::string_view text);

}  // namespace platform
