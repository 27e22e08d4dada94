// SPDX-License-Identifier: MIT
// What `rpk shots` asks of the viewer: every screen of a presentation in
// each of its languages, and the headless runs that show them. The plan
// follows the scripts from each language's main script as the viewer
// would, and gives each run the keys a reader would press, with a "shot"
// where a screen is ready: the title run also opens the system menu, its
// help, About and the exit question; a menu's run highlights each item in
// turn; a card's shows its translation and its illustration; an animation
// is taken halfway through, over the screen it is drawn on.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "tools/decompiler/found.h"

struct ShotScreen {
  std::string file;    // its PNG's name in the output folder
  std::string group;   // the script, picture, text or dialog it shows (UTF-8)
  std::string what;    // which of its screens ("item 2 highlighted", ...)
  int language = 0;    // index into kLanguageSuffixes
  std::string source;  // where it comes from, for its caption
};

struct ViewerRun {
  int language = 0;
  std::string start;            // the script the viewer starts at; empty: the title
  std::string keys;             // the key script
  std::vector<size_t> screens;  // the screens its shots take, in order
};

struct ShotPlan {
  std::vector<ShotScreen> screens;
  std::vector<ViewerRun> runs;
  std::vector<std::string> warnings;  // scripts that could not be followed
};

// Where members come from, for the captions: by member name, a file (and
// line) of the source tree. A member not named is captioned with its library.
using MemberSources = std::map<std::string, std::string>;

// The languages whose main script the presentation holds.
std::vector<int> languages_with_main_script(const FoundLibraries& found);

ShotPlan plan_shots(const FoundLibraries& found, const std::vector<int>& languages,
                    const MemberSources& sources);
