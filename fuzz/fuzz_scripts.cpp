// SPDX-License-Identifier: MIT
// Arbitrary bytes as a script member, run by the script dispatcher in a
// headless run: the member "X" sits in a present.rpk beside a few well-formed
// members it may name (a card with a tune, text and animation, a slide, a
// sequence, a frame table, a tune, a text), on a fixed picture library and
// font library, and a key script walks through it with the keys a reader
// uses. Whatever the member says, the run may only fail or end.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "display/display.h"
#include "input/input.h"
#include "library/library.h"
#include "platform/platform.h"
#include "present/present.h"
#include "sound/sound.h"
#include "tools/writer/libwriter.h"
#include "tools/writer/members.h"
#include "ui/program_exit.h"
#include "ui/ui.h"

namespace {

// The orderly end (a used-up key script, a confirmed exit) leaves the run by
// this exception, which unwinds every owner on the way back here.
struct RunEnded {};

constexpr const char* kSuffixes[] = {"e", "s", "r", "u"};
// The reader's keys: leaving, choosing, moving, the card's feature keys, the
// hot keys (help, About, sound, language, system menu) and the exit question
// answered with no.
constexpr const char* kKeys =
    "Enter Down Right F2 F3 F4 PgDn Up Left Enter F1 Esc Alt-A Esc F10 Esc Alt-S Alt-L "
    "PgUp Home Enter End wait:5000 Enter Alt-X n F5 PgDn PgDn Esc Esc";

char folder[64] = {};

MemberSource plain(const std::string& name, std::vector<uint8_t> bytes, int16_t kind = 1,
                   int16_t items = 0) {
  MemberSource member;
  member.name = name;
  member.kind = kind;
  member.item_count = items;
  member.bytes = std::move(bytes);
  return member;
}

MemberSource lines(const std::string& name, const std::vector<std::string>& text) {
  return plain(name, make_string_list(text), 3, static_cast<int16_t>(text.size()));
}

std::vector<uint8_t> solid_block(int width, int height, uint8_t colour) {
  return make_image_block(width, height,
                          std::vector<uint8_t>(static_cast<size_t>(width) * height, colour));
}

MemberSource frames(const std::string& name, const std::vector<uint8_t>& colours) {
  std::vector<std::vector<uint8_t>> blocks;
  for (uint8_t colour : colours)
    blocks.push_back(solid_block(16, 12, colour));
  return plain(name, make_pointer_table_member(blocks), 3, static_cast<int16_t>(blocks.size()));
}

MemberSource picture(const std::string& name, uint8_t colour) {
  return plain(name, make_picture(std::vector<uint8_t>(640 * 350, colour)));
}

std::vector<uint8_t> font(int height) {
  std::vector<uint8_t> glyphs(static_cast<size_t>(256) * height);
  for (size_t i = 0; i < glyphs.size(); ++i)
    glyphs[i] = static_cast<uint8_t>(i * 7 + 1);
  return glyphs;
}

std::string file(const char* name) {
  return std::string(folder) + "/" + name;
}

bool write(const char* name, const std::vector<MemberSource>& members) {
  std::string error;
  return write_library(file(name), members, &error);
}

// The members the fuzzed script may name, besides itself.
std::vector<MemberSource> present_members() {
  CardScriptSource card;
  card.picture = "pic";
  card.tune = "tune";
  card.box = Rect{40, 40, 199, 99};
  card.box_colour = 7;
  card.text = "Tx";
  card.translation = "Tr";
  card.illustration = "pic2";
  card.animation = "F";
  card.records = {{300, 200, 5, 4, 8, 0, {1, 2}}};
  MenuScriptSource menu;
  menu.picture = "pic2";
  menu.items = {{"@wCard", "A", Rect{100, 100, 199, 119}},
                {"Slide", "S", Rect{100, 130, 199, 149}}};
  std::vector<MemberSource> members = {
      plain("A", make_card_script(card)),
      plain("S", make_slide_script("pic2")),
      plain("L", make_sequence_script({"S", "A"})),
      plain("M", make_menu_script(menu)),
      plain("N", make_animation_script("F", {{100, 100, 3, 6, 16, 4, {1, 2, 0}}})),
      frames("F", {9, 10, 11}),
      plain("tune", make_tune({{440, 30}, {660, 30}, {0, 0}})),
      lines("Tx", {"@wA text", "of two lines"}),
  };
  for (const char* suffix : kSuffixes)
    members.push_back(lines(std::string("Tr") + suffix, {"", "a translation"}));
  return members;
}

void reset_run() {
  platform_set_quit_handler(&shutdown);
  heap_set_budget(size_t{8} << 20);
  reset_display();
  set_video_mode(0x10);
  set_text_colour(15);
  set_language_index(0);
  set_sound_enabled(1);
  reset_dialogs();
  reset_presentation();
  install_timer();
}

}  // namespace

[[noreturn]] void shutdown() {
  throw RunEnded{};
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::snprintf(folder, sizeof folder, "%s/fuzz_scripts_%d", base, static_cast<int>(::getpid()));
  ::mkdir(folder, 0700);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  std::vector<MemberSource> binary = {plain("Font8x8", font(8)), plain("Font8x14", font(14)),
                                      plain("Font8x16", font(16)), frames("Icon", {1, 2, 3})};
  for (const char* help : {"CardHelp", "AllMenu", "VertMenu", "HorizMenu"}) {
    for (const char* suffix : kSuffixes) {
      const std::string name = std::string(help) + suffix;
      binary.push_back(lines(name, {"@w" + name, "a second line"}));
    }
  }
  binary.push_back(lines("About", {"@yAbout", "a second line"}));
  const std::vector<MemberSource> pictures = {picture("title", 1), picture("pic", 2),
                                              picture("pic2", 3),
                                              plain("Watch", solid_block(20, 16, 14))};
  if (!write("binary.rpk", binary) || !write("pictures.rpk", pictures)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<MemberSource> members = present_members();
  members.push_back(plain("X", std::vector<uint8_t>(data, data + size)));
  if (!write("present.rpk", members)) return 0;
  char program[] = "rpkview";
  char headless[] = "--headless";
  std::string keys = std::string("--keys=") + kKeys;
  char* argv[] = {program, headless, keys.data(), nullptr};
  if (platform_start(3, argv) != -1) std::abort();

  // Fonts, icon and libraries as start-up leaves them.
  static Member fonts[3];
  static Member icon;
  LibraryFile binary;
  if (library_open(binary, file("binary.rpk").c_str()) != kLibraryOk) std::abort();
  const char* font_names[] = {"Font8x8", "Font8x14", "Font8x16"};
  for (int i = 0; i < 3; ++i) {
    if (load_member(binary, font_names[i], fonts[i]) != kLibraryOk) std::abort();
    set_font_slot(i, fonts[i].data());
  }
  LibraryEntry icon_entry;
  if (load_member(binary, "Icon", icon, &icon_entry) != kLibraryOk) std::abort();
  register_icon_frames(&icon, entry_item_count(icon_entry));
  library_close(binary);
  library_close(help_library());
  library_open(help_library(), file("binary.rpk").c_str());
  reset_pictures();
  if (open_pictures(file("pictures.rpk").c_str()) != 1) std::abort();

  reset_run();
  select_font(1);
  {
    LibraryFile present;
    if (library_open(present, file("present.rpk").c_str()) == kLibraryOk) {
      try {
        run_script(present, "X");
      } catch (const RunEnded&) {
      }
    }
  }
  stop_tune();
  restore_timer();
  reset_presentation();
  reset_pictures();
  remove_swap_file();
  return 0;
}
