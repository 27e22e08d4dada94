// SPDX-License-Identifier: MIT
// The system dialogs as the reader meets them through the hot keys: the
// system menu with its sound and language items, the exit question, help
// and About, each refusing a second opening, nesting over one another and
// giving the screen back exactly when it closes.
#include <filesystem>

#include "input/hotkey_actions.h"
#include "input/input.h"
#include "library/library.h"
#include "platform/platform.h"
#include "sound/sound.h"
#include "tests/ui/ui_fixture.h"
#include "ui/ui.h"

namespace uitest {
namespace {

const Rect kSoundBox{7, 37, 140, 52};
const Rect kLanguageBox{7, 53, 140, 68};
const Rect kYesBox{286, 168, 328, 182};
const Rect kNoBox{342, 168, 390, 182};

class DialogTest : public UiTest {
 protected:
  // A run whose key script may take pictures of the shown page (snap:NAME).
  void start_with_snaps(const std::string& keys) { start(keys, {"--snap-dir=" + dir_.str()}); }
  Screen snap(const std::string& name) {
    const Screen s = test::read_snapshot(path(name + ".png"));
    EXPECT_FALSE(s.empty()) << "no picture " << name;
    return s.empty() ? Screen(640 * 350, 0xFF) : s;
  }
};

// What a menu item looks like when drawn alone with the given colours.
Screen drawn_item(const char* text, const Rect& box, uint16_t text_colour, uint16_t box_colour) {
  select_draw_page(1);
  draw_text_boxed(text, box, text_colour, box_colour);
  const Screen s = screen(1);
  select_draw_page(0);
  return s;
}

std::string box_difference(const Screen& a, const Screen& b, const Rect& box) {
  for (int y = box.y1; y <= box.y2; ++y) {
    for (int x = box.x1; x <= box.x2; ++x) {
      if (pixel(a, x, y) != pixel(b, x, y)) {
        return "(" + std::to_string(x) + ", " + std::to_string(y) +
               "): " + std::to_string(pixel(a, x, y)) + " != " + std::to_string(pixel(b, x, y));
      }
    }
  }
  return "";
}

std::vector<ToneEvent> sounding(const std::vector<ToneEvent>& events) {
  std::vector<ToneEvent> out;
  for (const ToneEvent& e : events) {
    if (e.divisor != 0) out.push_back(e);
  }
  return out;
}

TEST_F(DialogTest, SystemMenuReopensOnTheItemChosenLastAndRefusesASecondOpening) {
  start("Alt-F1 Down Esc Alt-F1 Enter Esc Alt-F1 Alt-F1 Esc z");
  paint_pattern(1);
  const Screen before = screen();
  EXPECT_EQ(read_key(), key::kAltF1);  // moved to Sound, left with Esc
  EXPECT_EQ(first_difference(screen(), before), "");
  EXPECT_EQ(sound_enabled(), 1);
  EXPECT_EQ(read_key(), key::kAltF1);  // reopened on Sound: Enter switched it off
  EXPECT_EQ(sound_enabled(), 0);
  EXPECT_EQ(first_difference(screen(), before), "");
  EXPECT_EQ(read_key(), key::kAltF1);  // the inner Alt-F1 opened nothing: one Esc closes it
  EXPECT_EQ(first_difference(screen(), before), "");
  EXPECT_EQ(read_key(), 'z');
}

TEST_F(DialogTest, EnterOnSoundFlipsTheLabelAndBeepsOnlyWhenTurningOn) {
  start_with_snaps("Down Enter snap:off Enter snap:on Esc z");
  paint_pattern(2);
  const Screen before = screen();
  EXPECT_EQ(system_menu(), 1);
  EXPECT_EQ(sound_enabled(), 1);
  EXPECT_EQ(read_key(), 'z');
  EXPECT_EQ(first_difference(screen(), before), "");
  const std::vector<ToneEvent> tones = sounding(platform_take_tone_events());
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_EQ(tones[0].divisor, 1193181 / 550);
  EXPECT_EQ(
      box_difference(snap("off"), drawn_item(" Sound     @rOFF ", kSoundBox, 14, 1), kSoundBox),
      "");
  EXPECT_EQ(
      box_difference(snap("on"), drawn_item(" Sound     @rON  ", kSoundBox, 14, 1), kSoundBox), "");
}

TEST_F(DialogTest, TheSoundHotKeyAndTheMenuLabelAgree) {
  start_with_snaps("Ctrl-S Alt-F1 snap:menu Esc Alt-S z");
  EXPECT_EQ(read_key(), key::kCtrlS);
  EXPECT_EQ(sound_enabled(), 0);
  EXPECT_EQ(read_key(), key::kAltF1);
  EXPECT_EQ(read_key(), key::kAltS);
  EXPECT_EQ(sound_enabled(), 1);
  EXPECT_EQ(read_key(), 'z');
  EXPECT_EQ(
      box_difference(snap("menu"), drawn_item(" Sound     @rOFF ", kSoundBox, 0, 15), kSoundBox),
      "");
  EXPECT_EQ(sounding(platform_take_tone_events()).size(), 1u);
}

TEST_F(DialogTest, LetterLCyclesTheLanguageLabel) {
  start_with_snaps("l snap:1 l snap:2 l snap:3 l snap:0 Esc z");
  paint_pattern(3);
  const Screen before = screen();
  EXPECT_EQ(system_menu(), 1);
  EXPECT_EQ(language_index(), 0);
  EXPECT_EQ(read_key(), 'z');
  EXPECT_EQ(first_difference(screen(), before), "");
  const char* labels[] = {" Language  @rENG ", " Language  @rSPA ", " Language  @rRUS ",
                          " Language  @rUKR "};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(box_difference(snap(std::to_string(i)), drawn_item(labels[i], kLanguageBox, 14, 1),
                             kLanguageBox),
              "")
        << labels[i];
  }
}

TEST_F(DialogTest, EscAFunctionKeyOrALanguageChangeClosesTheSystemMenu) {
  struct Case {
    const char* key;
    int16_t language;
  };
  for (const Case c :
       {Case{"Esc", 0}, Case{"F2", 0}, Case{"F10", 0}, Case{"Alt-L", 1}, Case{"Ctrl-L", 1}}) {
    SCOPED_TRACE(c.key);
    start(std::string("Down ") + c.key + " Alt-F1 Esc z");
    paint_pattern(4);
    const Screen before = screen();
    EXPECT_EQ(system_menu(), 1);
    EXPECT_EQ(language_index(), c.language);
    EXPECT_EQ(sound_enabled(), 1);  // nothing was chosen
    EXPECT_EQ(first_difference(screen(), before), "");
    EXPECT_EQ(read_key(), key::kAltF1);  // and it opens again
    EXPECT_EQ(first_difference(screen(), before), "");
    EXPECT_EQ(read_key(), 'z');
  }
}

TEST_F(DialogTest, QuitThenEscGoesBackWhereTheReaderWas) {
  start_with_snaps("q snap:ask Esc z");
  paint_pattern(5);
  const Screen before = screen();
  EXPECT_EQ(system_menu(), 1);
  EXPECT_EQ(read_key(), 'z');
  EXPECT_EQ(first_difference(screen(), before), "");
  const Screen ask = snap("ask");
  EXPECT_EQ(pixel(ask, kNoBox.x1, kNoBox.y1), 7);      // "No" highlighted
  EXPECT_EQ(pixel(ask, kYesBox.x1, kYesBox.y1), 4);    // "Yes" not
  EXPECT_EQ(pixel(ask, 1, 14), pixel(before, 1, 14));  // the system menu has gone
  EXPECT_EQ(pixel(ask, 240, 120), 4);                  // inside the question's window
}

TEST_F(DialogTest, TheExitQuestionSoundsItsToneWhileItIsDrawn) {
  start("Esc z");
  EXPECT_EQ(confirm_exit(), 1);
  EXPECT_EQ(read_key(), 'z');
  const std::vector<ToneEvent> events = platform_take_tone_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].divisor, 1193181 / 100);
  EXPECT_EQ(events[1].divisor, 0);
  // The tone ends once the question is drawn, before the answer is waited
  // for: nothing between the two waits for a tick.
  EXPECT_EQ(events[1].tick, events[0].tick);
}

TEST_F(DialogTest, AnsweringNoOrLeavingTheQuestionReturns) {
  for (const char* keys :
       {"n z", "Esc z", "Right Right Enter z", "Left Right Enter z", "Alt-L z"}) {
    SCOPED_TRACE(keys);
    start(keys);
    paint_pattern(6);
    const Screen before = screen();
    EXPECT_EQ(confirm_exit(), 1);
    EXPECT_EQ(read_key(), 'z');
    EXPECT_EQ(first_difference(screen(), before), "");
  }
}

using DialogDeathTest = DialogTest;

TEST_F(DialogDeathTest, AnsweringYesEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* scripts[] = {"q y", "q Y", "q Left Enter", "Up Enter y"};
  for (const char* keys : scripts) {
    SCOPED_TRACE(keys);
    EXPECT_EXIT(
        {
          start(keys);
          system_menu();
          std::fputs("system menu returned\n", stderr);
          std::exit(0);
        },
        testing::ExitedWithCode(kShutdownStatus), "shutdown called");
  }
  for (const char* keys : {"Ctrl-Q y", "Ctrl-X y", "Alt-Q y", "Alt-X Left Enter"}) {
    SCOPED_TRACE(keys);
    EXPECT_EXIT(
        {
          start(keys);
          read_key();
          std::exit(0);
        },
        testing::ExitedWithCode(kShutdownStatus), "shutdown called");
  }
}

TEST_F(DialogTest, ALanguageHotKeyInsideHelpRedrawsItInTheNewLanguage) {
  open_help(test::standard_binary_members());
  start_with_snaps("snap:english Alt-L snap:spanish Esc z");
  paint_pattern(7);
  const Screen before = screen();
  EXPECT_EQ(show_help("VertMenu"), 1);
  EXPECT_EQ(language_index(), 1);
  EXPECT_EQ(read_key(), 'z');
  EXPECT_EQ(first_difference(screen(), before), "");
  const Screen english = snap("english");
  const Screen spanish = snap("spanish");

  // The same help opened in Spanish from the start.
  start_with_snaps("snap:reference Esc z");
  set_language_index(1);
  paint_pattern(7);
  EXPECT_EQ(show_help("VertMenu"), 1);
  EXPECT_EQ(read_key(), 'z');
  const Screen reference = snap("reference");
  EXPECT_EQ(first_difference(spanish, reference), "");
  EXPECT_NE(first_difference(english, reference), "");
  EXPECT_EQ(first_difference(screen(), before), "");
}

TEST_F(DialogTest, HelpRefusesASecondOpening) {
  // F1 in the exit question over the help window would open the help again.
  start("Ctrl-Q F1 Esc z");
  paint_pattern(8);
  const Screen before = screen();
  EXPECT_EQ(show_help("CardHelp"), 1);  // no library: an empty help window
  EXPECT_EQ(first_difference(screen(), before), "");
  EXPECT_EQ(read_key(), 'z');
}

TEST_F(DialogTest, CtrlAInsideAboutDoesNotOpenASecondOne) {
  open_help(test::standard_binary_members());
  start("Ctrl-A z");
  paint_pattern(9);
  const Screen before = screen();
  show_about();
  EXPECT_EQ(read_key(), 'z');
  EXPECT_EQ(first_difference(screen(), before), "");
}

TEST_F(DialogTest, AboutIsSizedFromItsText) {
  std::vector<MemberSource> members = test::standard_binary_members({"About"});
  std::vector<std::string> lines(10, "short line");
  lines[4] = std::string(40, 'W');
  lines[6] = "@y" + std::string(30, 'x');
  members.push_back(test::string_list_member("About", lines));
  open_help(members);
  start_with_snaps("snap:about x z");
  paint_pattern(10);
  const Screen before = screen();
  show_about();
  EXPECT_EQ(read_key(), 'z');
  EXPECT_EQ(first_difference(screen(), before), "");
  // 10 lines, the longest 40 visible characters: 152, 84 to 496, 252.
  const Screen about = snap("about");
  for (int x = 152; x <= 496; ++x) {
    EXPECT_EQ(pixel(about, x, 84), 0) << "x " << x;
    EXPECT_EQ(pixel(about, x, 252), 0) << "x " << x;
  }
  for (int y = 84; y <= 252; ++y) {
    EXPECT_EQ(pixel(about, 152, y), 0) << "y " << y;
    EXPECT_EQ(pixel(about, 496, y), 0) << "y " << y;
  }
  EXPECT_EQ(pixel(about, 151, 100), pixel(before, 151, 100));
  EXPECT_EQ(pixel(about, 300, 83), pixel(before, 300, 83));
  EXPECT_EQ(pixel(about, 497, 95), pixel(before, 497, 95));  // the shadow starts 12 rows down
  EXPECT_EQ(pixel(about, 200, 100), 7);
}

TEST_F(DialogTest, AnAboutReachingPastTheScreenIsShown) {
  struct Case {
    const char* label;
    int lines;
    int longest;
    Rect window;
  };
  const Case cases[] = {
      // 23 lines: row 350, below the screen, is the window's last.
      {"23 lines", 23, 10, {272, 0, 376, 350}},
      // 76 visible characters: x 640, past the right edge, is its last column.
      {"a line of 76 characters", 3, 76, {8, 140, 640, 210}},
      {"a line of 79 characters", 3, 79, {0, 140, 648, 210}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<MemberSource> members = test::standard_binary_members({"About"});
    std::vector<std::string> lines(static_cast<size_t>(c.lines), "short line");
    lines[0] = std::string(static_cast<size_t>(c.longest), 'W');
    members.push_back(test::string_list_member("About", lines));
    open_help(members);
    start_with_snaps("snap:about x z");
    paint_pattern(10);
    show_about();
    EXPECT_EQ(read_key(), 'z');
    const Screen about = snap("about");
    EXPECT_EQ(pixel(about, c.window.x1, c.window.y1 + 20), 0);  // the black border
    EXPECT_EQ(pixel(about, c.window.x1 + 1, std::min(349, c.window.y2 - 1)), 7);  // the fill
    library_close(help_library());
    TearDown();
  }
}

TEST_F(DialogTest, AMissingAboutShowsNothing) {
  open_help(test::standard_binary_members({"About"}));
  start("z");
  paint_pattern(11);
  const Screen before = screen();
  show_about();
  EXPECT_EQ(first_difference(screen(), before), "");
  EXPECT_EQ(read_key(), 'z');  // no key was waited for
}

// Dialogs opened over dialogs: every inner one closes first and gives back
// what it covered, down to the screen as it was before the outer one.
struct NestCase {
  const char* outer;
  const char* keys;
};

void open_outer(const std::string& outer) {
  if (outer == "help") {
    show_help("AllMenu");
  } else if (outer == "system menu") {
    system_menu();
  } else if (outer == "exit") {
    confirm_exit();
  } else {
    show_about();
  }
}

const NestCase kNestCases[] = {
    {"help", "Ctrl-A x"},
    {"help", "Ctrl-Q Esc"},
    {"help", "Alt-F1 Esc"},
    {"help", "Alt-F1 a x"},
    {"system menu", "snap:a Ctrl-A x snap:b Esc"},
    {"system menu", "snap:a Ctrl-X Esc snap:b Esc"},
    {"system menu", "snap:a F1 x snap:b Esc"},
    {"system menu", "snap:a F1 Ctrl-Q Alt-A x Esc snap:b Esc"},
    {"system menu", "snap:a Alt-F1 Esc"},
    {"exit", "snap:a Alt-A x snap:b Esc"},
    {"exit", "snap:a Alt-F1 Esc snap:b Esc"},
    {"exit", "snap:a F1 x snap:b Esc"},
    {"exit", "snap:a Alt-F1 q snap:b Esc"},
    {"exit", "Ctrl-X Alt-Q Esc"},
    {"about", "Ctrl-Q Esc"},
    {"about", "Alt-F1 Esc"},
    {"about", "Alt-F1 Down Down Down Enter n"},
};

TEST_F(DialogTest, NestedDialogsCloseInnermostFirstAndRestoreTheScreen) {
  open_help(test::standard_binary_members());
  for (const size_t budget : {kLargeBudget, size_t{131070}}) {
    for (const NestCase& c : kNestCases) {
      SCOPED_TRACE(std::string(c.outer) + ": " + c.keys +
                   (budget == kLargeBudget ? "" : " (through the swap file)"));
      // Pictures in the first pass only: they cost time, and the second pass
      // is about the swap file giving the screen back.
      const bool pictures = budget == kLargeBudget;
      if (pictures) {
        start_with_snaps(std::string(c.keys) + " z");
      } else {
        start(std::string(c.keys) + " z");
      }
      heap_set_budget(budget);
      paint_pattern(12);
      const Screen before = screen();
      open_outer(c.outer);
      EXPECT_EQ(read_key(), 'z');
      EXPECT_EQ(first_difference(screen(), before), "");
      EXPECT_FALSE(swap_file_exists());
      EXPECT_EQ(language_index(), 0);
      if (pictures && std::string(c.keys).find("snap:b") != std::string::npos) {
        EXPECT_EQ(first_difference(snap("a"), snap("b")), "");
      }
      heap_set_budget(kLargeBudget);
      std::filesystem::remove(path("a.png"));
      std::filesystem::remove(path("b.png"));
    }
  }
}

// Icon frames 16 x 12 of colours 1, 2 and 3.
class IconTest : public DialogTest {
 protected:
  void SetUp() override {
    open_help(test::standard_binary_members());
    ASSERT_EQ(load_member(help_library(), "Icon", icon_), 0);
  }
  Member icon_;
};

TEST_F(IconTest, TheIconAnimatesAsTheSystemMenuOpensAndCloses) {
  start_with_snaps("wait:300 snap:open Esc z");
  register_icon_frames(&icon_, static_cast<int16_t>(icon_.item_count()));
  paint_pattern(13);
  const Screen before = screen();
  EXPECT_EQ(system_menu(), 1);
  const Screen open = snap("open");
  const Screen closed = screen();
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(pixel(open, x, y), 3) << "(" << x << ", " << y << ")";
      EXPECT_EQ(pixel(closed, x, y), 1) << "(" << x << ", " << y << ")";
    }
  }
  EXPECT_EQ(pixel(closed, 16, 0), pixel(before, 16, 0));
  for (int y = 12; y < 350; ++y) {
    for (int x = 0; x < 640; ++x)
      ASSERT_EQ(pixel(closed, x, y), pixel(before, x, y));
  }
  EXPECT_EQ(read_key(), 'z');
}

TEST_F(IconTest, EachFrameOfTheAnimationsIsHeldItsTicks) {
  start("z");
  register_icon_frames(&icon_, static_cast<int16_t>(icon_.item_count()));
  paint_pattern(13);
  // Three frames, each wait one tick longer than asked: 40 ticks a frame on
  // the way in, 20 on the way out.
  uint32_t ticks = tick_count();
  icon_open_animation();
  EXPECT_EQ(tick_count() - ticks, 3u * 41);
  EXPECT_EQ(pixel(screen(), 0, 0), 3);  // the last frame
  ticks = tick_count();
  icon_close_animation();
  EXPECT_EQ(tick_count() - ticks, 3u * 21);
  EXPECT_EQ(pixel(screen(), 0, 0), 1);  // back at the first
  EXPECT_EQ(read_key(), 'z');
}

TEST_F(IconTest, DrawIconShowsTheFirstFrame) {
  start("z");
  paint_pattern(14);
  const Screen without = screen();
  draw_icon();  // nothing registered: nothing drawn
  EXPECT_EQ(first_difference(screen(), without), "");
  register_icon_frames(&icon_, static_cast<int16_t>(icon_.item_count()));
  draw_icon();
  const Screen with = screen();
  EXPECT_NE(pixel(without, 0, 0), 1);
  EXPECT_EQ(pixel(with, 0, 0), 1);
  EXPECT_EQ(pixel(with, 15, 11), 1);
  EXPECT_EQ(pixel(with, 16, 11), pixel(without, 16, 11));
}

TEST_F(DialogTest, ASystemMenuThatCannotOpenIsNotShown) {
  start("z");
  paint_pattern(15);
  const Screen before = screen();
  heap_set_budget(heap_budget() - heap_left() + 64);
  EXPECT_EQ(system_menu(), 0);
  heap_set_budget(kLargeBudget);
  EXPECT_EQ(first_difference(screen(), before), "");
  EXPECT_EQ(read_key(), 'z');
}

TEST_F(DialogTest, HelpAndAboutWithoutTheirWindowsWaitForNoKeyAndOpenLater) {
  open_help(test::standard_binary_members());
  start("Esc x z");
  paint_pattern(17);
  const Screen before = screen();
  // Room to load the About text, but not for a saved half of either window
  // (the About window's bottom half alone is 2792 bytes).
  heap_set_budget(heap_budget() - heap_left() + 2600);
  EXPECT_EQ(show_help("AllMenu"), 1);
  show_about();
  heap_set_budget(kLargeBudget);
  EXPECT_EQ(first_difference(screen(), before), "");
  // Neither took a key, and neither is left marked open: both open now and
  // each takes its key.
  EXPECT_EQ(show_help("AllMenu"), 1);
  show_about();
  EXPECT_EQ(first_difference(screen(), before), "");
  EXPECT_EQ(read_key(), 'z');
}

TEST_F(DialogTest, AnExitQuestionWithoutItsWindowStillAsksAndLeavesItsPixels) {
  start("Esc z");
  paint_pattern(16);
  const Screen before = screen();
  heap_set_budget(heap_budget() - heap_left() + 64);
  EXPECT_EQ(confirm_exit(), 1);
  heap_set_budget(kLargeBudget);
  const Screen after = screen();
  EXPECT_EQ(pixel(after, kNoBox.x1, kNoBox.y1), 7);  // "No" was drawn highlighted
  EXPECT_EQ(pixel(after, kYesBox.x1, kYesBox.y1), 4);
  EXPECT_EQ(pixel(after, 240, 120), pixel(before, 240, 120));  // no window was drawn
  EXPECT_EQ(read_key(), 'z');
}

}  // namespace
}  // namespace uitest
