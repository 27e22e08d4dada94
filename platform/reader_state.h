// SPDX-License-Identifier: MIT
// What a reader's window remembers of each presentation from one start to the
// next, in $XDG_STATE_HOME/rpkview/ (~/.local/state/rpkview/): the language,
// the sound switch and the last card read, in a file named after the presentation's folder and
// its libraries' sizes and dates (a rebuilt presentation starts afresh). With
// nothing remembered, a window starts in the language of the locale
// (LC_ALL, LC_MESSAGES, LANG: es, ru, uk, else English). Headless runs, key
// scripts and --fresh neither read nor write any of it.
#pragma once

#include <string>
#include <string_view>

#include "platform/view_state.h"

namespace platform {

// The LanguageIndex a locale name ("ru_RU.UTF-8", "uk", "C") stands for.
int locale_language(std::string_view locale);
// The locale's language from the environment, as the C library would
// choose the messages' locale.
int environment_language();

// The state file's name for the presentation in the current folder: the
// folder and each library's size and modification time, hashed; empty when
// the folder holds no present.rpk.
std::string reader_state_name();

// At the start of a window's run: reads what was remembered (the language
// goes to *language when it is still -1, from the locale when nothing is
// remembered). Returns the remembered state.
ViewState recall_reader_state(int* language);
// The sound switch as the system set it last; the one remembered (0 off, 1
// on, -1 nothing).
void note_sound(bool on);
int remembered_sound();
// A card came on view: the last one read, kept for the next start with the
// sequence it was read in and its title (noted after it).
void note_last_card(const std::string& name);
// The question that offers going on from the card (its title, else its name).
std::string resume_question(const std::string& card_title);
// The script to start with in place of the title: the card last read, as
// the entry of the sequence it was read in when there was one, when the
// window asked the reader whether to go on from it and the reader said yes;
// empty otherwise. Asked once, at the first call. Yes also brings back the
// card's translation and illustration as they were.
std::string resume_script();
// At the orderly end of a window's run: keeps where the reader is.
void remember_reader_state();
void reader_state_reset();

}  // namespace platform
