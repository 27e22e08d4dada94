// SPDX-License-Identifier: MIT
// The contact sheet of `rpk shots`: one HTML page that shows every screen,
// grouped by the script (or picture, text or dialog) it shows and by
// language, each captioned with its name, which of its screens it is and
// the source file it comes from; and the list of screens (screens.tsv)
// that a later `rpk shots --diff` compares against.
#pragma once

#include <string>
#include <vector>

#include "tools/rpk/shot_plan.h"

// How a screen compares with the same screen of an earlier run.
enum class ScreenChange { kNotCompared, kSame, kChanged, kNew };

struct SheetScreen {
  ShotScreen screen;
  ScreenChange change = ScreenChange::kNotCompared;
};

struct ContactSheet {
  std::string presentation;  // its name, as the sheet's title says it
  std::vector<SheetScreen> screens;
  std::vector<std::string> gone;  // screens of the earlier run that this one has not
  bool compared = false;          // a comparison was asked for
};

std::string contact_sheet_html(const ContactSheet& sheet);

// One line per screen: its file, group, language code and what it is, tab
// separated (tabs and line ends in names become spaces).
std::string screen_list(const std::vector<SheetScreen>& screens);
// The files a screen list names; a name that is not a plain file name of a
// picture (a folder, "..", a path) is left out.
std::vector<std::string> listed_files(const std::string& list);
