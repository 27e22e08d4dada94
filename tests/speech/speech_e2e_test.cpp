// SPDX-License-Identifier: MIT
// Speech through the built viewer, headless: what the screens asked the
// synthesizer to say (the --speech-log lines) on a small presentation of a
// menu and two cards, and what of it reached the recorded sound.
#include <gtest/gtest.h>
#ifdef _WIN32
#include "tests/support/win32_compat.h"
#endif

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/viewer_runs.h"
#include "tools/compiler/cp866.h"

namespace {

using app_test::Presentation;

struct Said {
  uint32_t tick = 0;
  std::string language;  // empty: a stop
  std::string text;
};

std::string cp866(const std::string& utf8) {
  std::string out;
  Cp866Failure failure;
  EXPECT_TRUE(utf8_to_cp866(utf8, out, &failure)) << utf8;
  return out;
}

MemberSource lines(const std::string& name, const std::vector<std::string>& texts) {
  return test::string_list_member(name, texts);
}

MemberSource card(const std::string& name, const std::string& picture, const std::string& text,
                  const std::string& tune = "") {
  CardScriptSource source;
  source.picture = picture;
  source.box = Rect{40, 200, 599, 300};
  source.box_colour = 7;
  source.text = text;
  source.translation = "Tr";
  source.tune = tune;
  return test::plain_member(name, make_card_script(source));
}

// A main menu (Walk, Leave) whose first item walks through two cards: an
// English one with translations in the four languages, and a Russian one.
std::vector<MemberSource> walk_presentation(const std::vector<MemberSource>& more = {}) {
  MenuScriptSource menu;
  menu.picture = "E";
  menu.caption = "@yThe book";
  menu.items = {{"@0Walk", "Tour", Rect{200, 100, 300, 130}},
                {"Leave", "", Rect{200, 150, 300, 180}}};
  menu.start_index = 0;
  menu.exit_index = 1;
  std::vector<MemberSource> members = {
      test::plain_member("MAINe", make_menu_script(menu)),
      app_test::sequence("Tour", {"cEnglish", "cRussian"}),
      card("cEnglish", "A", "TxEnglish", "Tune"),
      card("cRussian", "B", "TxRussian"),
      lines("TxEnglish", {"@nA first line", "", "and its @rend."}),
      lines("TxRussian", {cp866("Вторая карточка.")}),
      lines("Tre", {"", "English lines"}),
      lines("Trs", {"", "Lineas en castellano"}),
      lines("Trr", {"", cp866("Строки по-русски")}),
      lines("Tru", {"", cp866("Рядки українською")}),
      test::plain_member("Tune", make_tune({{440, 3000}, {0, 0}})),
  };
  members.insert(members.end(), more.begin(), more.end());
  return members;
}

// The voices the sound is made with: espeak-ng, which on Windows is there
// only where the reader installed it.
#ifdef _WIN32
bool has_voices() {
  const char* programs = std::getenv("ProgramFiles");
  std::error_code missing;
  return programs != nullptr &&
         std::filesystem::exists(std::string(programs) + "\\eSpeak NG\\libespeak-ng.dll", missing);
}
#else
bool has_voices() {
  return true;
}
#endif
#define SKIP_WITHOUT_VOICES() \
  if (!has_voices()) GTEST_SKIP() << "espeak-ng is not installed"

class SpeechThroughTheViewer : public testing::Test {
 protected:
  std::string log_path() const { return shown_->dir().file("speech.txt"); }

  // Runs with --speech-log (and the extra options) and reads the log back.
  std::vector<Said> run(const std::string& keys, std::vector<std::string> extra = {"--speech"}) {
    extra.push_back("--speech-log=" + log_path());
    result_ = shown_->run(keys, extra);
    EXPECT_EQ(result_.status, 0) << result_.err;
    std::vector<Said> said;
    std::ifstream log(log_path());
    std::string line;
    while (std::getline(log, line)) {
      std::istringstream fields(line);
      Said s;
      std::string tick;
      std::getline(fields, tick, '\t');
      std::getline(fields, s.language, '\t');
      std::getline(fields, s.text);
      s.tick = static_cast<uint32_t>(std::stoul(tick));
      said.push_back(s);
    }
    return said;
  }

  // The said texts as "language: text", stops left out.
  static std::vector<std::string> sayings(const std::vector<Said>& said) {
    std::vector<std::string> out;
    for (const Said& s : said) {
      if (!s.language.empty()) out.push_back(s.language + ": " + s.text);
    }
    return out;
  }

  Presentation presentation_{walk_presentation()};
  const Presentation* shown_ = &presentation_;  // the one run() runs
  test::RunResult result_;
};

TEST_F(SpeechThroughTheViewer, ScreensSayTheirTextsInTheirLanguages) {
  const std::vector<Said> said =
      run("wait:400 Enter wait:300 Down wait:300 Up wait:300 Enter wait:300 F1 wait:300 Esc "
          "wait:300 Alt-L wait:300 F4 wait:300 PgDn wait:300 Alt-X wait:300 Esc");
  const std::vector<std::string> expected = {
      "en: Press any key to begin.",  // the title, which has no description
      "en: The book. Walk",           // the menu opens with its caption
      "en: Leave",                    // Down
      "en: Walk",                     // Up
      "en: A first line and its end.",
      "en: CardHelpe line two of CardHelpe",  // help on F1, in the language on view
      "es: Lineas en castellano",             // F4 after Alt-L
      "ru: Вторая карточка.",                 // the next card, by its letters
      "en: Exit to DOS? No",
  };
  EXPECT_EQ(sayings(said), expected);
}

}  // namespace

namespace {

TEST_F(SpeechThroughTheViewer, NothingIsSaidUnlessSpeechIsOnAndNothingAfterItIsSwitchedOff) {
  SKIP_WITHOUT_VOICES();
  const std::string keys = "wait:400 Enter wait:300 Down wait:300 Up wait:300 Enter wait:300 PgDn";
  EXPECT_EQ(run(keys, {}).size(), 0u);
  // F11 switches it on, announced, and the menu on view is read; again,
  // and it is off.
  const std::vector<std::string> expected = {"en: speech on. The book. Walk", "en: Leave",
                                             "en: Walk", "en: speech off"};
  EXPECT_EQ(sayings(run("wait:400 Enter wait:300 F11 wait:300 Down wait:300 Up wait:300 F11 "
                        "wait:300 Enter wait:300 PgDn",
                        {})),
            expected);
  EXPECT_EQ(result_.err, "");
}

// A screen shown while speech was off is read when it is switched on: a
// card in its language, help over it, the card again once help has gone.
TEST_F(SpeechThroughTheViewer, SwitchingSpeechOnReadsTheScreenOnView) {
  const std::vector<std::string> expected = {
      "en: speech on. A first line and its end.", "en: CardHelpe line two of CardHelpe",
      "en: speech off", "en: speech on. A first line and its end."};
  EXPECT_EQ(sayings(run("wait:400 Enter wait:300 Enter wait:300 F11 wait:300 F1 wait:300 Esc "
                        "wait:300 F11 wait:300 F11",
                        {})),
            expected);
}

TEST_F(SpeechThroughTheViewer, AKeyStopsWhatIsBeingSaidAndANewScreenSpeaksAtOnce) {
  const std::vector<Said> whole = run("wait:400 Enter wait:300 Enter wait:200 PgDn wait:300 Esc");
  // The title speaks and the first key stops it. The card's text is cut by
  // PgDn, 200 ticks in; the next card speaks as soon as it is on view; Esc
  // stops it.
  ASSERT_GE(whole.size(), 2u);
  EXPECT_EQ(whole[0].text, "Press any key to begin.");
  EXPECT_EQ(whole[1].language, "");
  const std::vector<Said> said(whole.begin() + 2, whole.end());
  ASSERT_EQ(said.size(), 6u);
  EXPECT_EQ(said[1].language, "");
  EXPECT_EQ(said[2].text, "A first line and its end.");
  EXPECT_EQ(said[3].language, "");
  EXPECT_EQ(said[3].tick, said[2].tick + 200);
  EXPECT_EQ(said[4].text, "Вторая карточка.");
  EXPECT_LE(said[4].tick - said[3].tick, 2u);
  EXPECT_EQ(said[5].language, "");
}

}  // namespace

namespace {

// The recorded sound at a tick of the run.
size_t sample_of(uint32_t tick) {
  return static_cast<size_t>(std::llround(tick * 1280.0 / 1193182.0 * 44100.0));
}

// The largest difference between two recordings in [from, to).
int largest_difference(const app_test::Wav& a, const app_test::Wav& b, size_t from, size_t to) {
  int largest = 0;
  for (size_t i = from; i < to && i < a.samples.size() && i < b.samples.size(); ++i)
    largest = std::max(largest, std::abs(a.samples[i] - b.samples[i]));
  return largest;
}

TEST_F(SpeechThroughTheViewer, TheRecordedSoundHoldsTheSpeechWhereItWasSaidAndTheTuneUnchanged) {
  SKIP_WITHOUT_VOICES();
  // The menu speaks; the card with the 440 Hz tune speaks over it until Esc
  // stops it; the second card speaks; the question ends the run.
  const std::string keys =
      "wait:400 Enter wait:2500 Enter wait:600 Esc wait:1500 PgDn wait:2000 Alt-X "
      "wait:100 y";
  run(keys, {});
  const app_test::Wav silent = app_test::read_wav(presentation_.wav_path());
  const std::vector<Said> whole = run(keys);
  const app_test::Wav spoken = app_test::read_wav(presentation_.wav_path());
  ASSERT_FALSE(silent.samples.empty());
  ASSERT_EQ(spoken.samples.size(), silent.samples.size());
  // The title first, stopped by the first key.
  ASSERT_EQ(whole.size(), 10u);
  const std::vector<Said> said(whole.begin() + 2, whole.end());
  const Said& menu = said[0];
  const Said& card_text = said[2];
  const Said& esc = said[3];
  const Said& second = said[4];
  ASSERT_EQ(esc.language, "");
  // Edges of the synthesizer's sound and of the square wave reach a little
  // to either side of their sample.
  constexpr size_t kMargin = 64;
  EXPECT_EQ(largest_difference(silent, spoken, 0, sample_of(whole[0].tick) - kMargin), 0)
      << "sound before anything was said";
  const size_t tenth_s = 4410;
  for (const Said& s : {whole[0], menu, card_text, second}) {
    EXPECT_GT(
        largest_difference(silent, spoken, sample_of(s.tick), sample_of(s.tick) + 5 * tenth_s),
        1000)
        << "no speech after " << s.text;
  }
  EXPECT_EQ(largest_difference(silent, spoken, sample_of(esc.tick) + kMargin,
                               sample_of(second.tick) - kMargin),
            0)
      << "speech after Esc stopped it";
  // Speech stays below the tune without being drowned by it: over the
  // 20 ms stretches where it sounds, its level lies between 20 dB and 6 dB
  // below the square wave's (whose level is its height, 8000).
  double sum = 0;
  int stretches = 0;
  const size_t stretch = 882;
  for (size_t at = 0; at + stretch <= spoken.samples.size(); at += stretch) {
    double power = 0;
    for (size_t i = at; i < at + stretch; ++i) {
      const double d = spoken.samples[i] - silent.samples[i];
      power += d * d;
    }
    if (power / stretch < 100.0 * 100.0) continue;
    sum += power / stretch;
    ++stretches;
  }
  ASSERT_GT(stretches, 0);
  const double level = std::sqrt(sum / stretches);
  EXPECT_LT(level, 8000 / 2.0);
  EXPECT_GT(level, 8000 / 10.0);
}

// espeak-ng finds its voices in ESPEAK_DATA_PATH's espeak-ng-data folder.
// Without them, speech that cannot start says so with a short beep in the
// recorded sound each time it is switched on (by --speech, or by F11), and
// once a run on stderr.
TEST_F(SpeechThroughTheViewer, WithoutTheVoicesTheViewerBeepsWhenSpeechIsSwitchedOn) {
  SKIP_WITHOUT_VOICES();
  const std::string keys =
      "wait:400 Enter wait:300 F11 wait:300 F11 wait:300 Enter wait:300 PgDn wait:300 Home "
      "wait:300 Alt-X wait:100 y";
  const test::TempDir empty;
  std::filesystem::create_directories(empty.path() / "espeak-ng-data");
  setenv("ESPEAK_DATA_PATH", empty.str().c_str(), 1);
  const auto beeps = [](const app_test::Wav& wav) {
    const std::vector<app_test::PitchRun> runs = app_test::pitch_runs(wav);
    return std::count_if(runs.begin(), runs.end(), [](const app_test::PitchRun& r) {
      return std::abs(r.frequency_hz - 880) < 10 && r.periods > 100 && r.periods < 160;
    });
  };
  struct Case {
    std::vector<std::string> options;
    long beeps;
  };
  // With --speech: at the first screen said, and at F11 switching it on
  // again. Without: at F11 switching it on.
  for (const Case& c : {Case{{"--speech"}, 2}, Case{{}, 1}}) {
    const std::vector<Said> said = run(keys, c.options);
    const std::string err = result_.err;
    const app_test::Wav wav = app_test::read_wav(presentation_.wav_path());
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("speech is unavailable"), std::string::npos) << err;
    // What was asked is still recorded.
    EXPECT_FALSE(sayings(said).empty());
    EXPECT_EQ(beeps(wav), c.beeps) << c.options.size();
  }
  unsetenv("ESPEAK_DATA_PATH");
  // With the voices there is no beep.
  run(keys, {"--speech"});
  EXPECT_EQ(beeps(app_test::read_wav(presentation_.wav_path())), 0);
}

}  // namespace

namespace {

// The compiler records the languages of the texts in "Languages"; lines
// that name no known language, or no text, change nothing.
TEST_F(SpeechThroughTheViewer, ACardTextIsSaidInTheLanguageTheLibraryRecordsForIt) {
  const Presentation recorded{walk_presentation(
      {lines("Languages", {"*=uk", "TxEnglish=es", "TxRussian=fr", "TxRussian", "=en"})})};
  shown_ = &recorded;
  const std::vector<std::string> expected = {"en: Press any key to begin.", "en: The book. Walk",
                                             "es: A first line and its end.",
                                             "uk: Вторая карточка."};
  EXPECT_EQ(sayings(run("wait:400 Enter wait:300 Enter wait:300 PgDn")), expected);
}

}  // namespace

namespace {

// The system's own menus and windows speak their English labels; the sound
// switch silences the tunes, not speech.
TEST_F(SpeechThroughTheViewer, TheSystemMenuSpeaksItsLabelsAndTheSoundSwitchLeavesSpeechOn) {
  SKIP_WITHOUT_VOICES();
  const std::vector<Said> said =
      run("wait:400 Enter wait:300 Alt-F1 wait:400 Down wait:300 Enter wait:300 Esc wait:300 "
          "Alt-A wait:300 Esc wait:300 Enter wait:3000 Alt-X wait:100 y");
  const std::vector<std::string> expected = {
      "en: Press any key to begin.",
      "en: The book. Walk",
      "en: About Program",
      "en: Sound ON",
      "en: Sound OFF",
      "en: Test About a second line third",
      "en: A first line and its end.",
      "en: Exit to DOS? No",
  };
  EXPECT_EQ(sayings(said), expected);
  // The card's tune is silent; its text is heard.
  const app_test::Wav wav = app_test::read_wav(presentation_.wav_path());
  const Said& card_text = said[said.size() - 4];
  ASSERT_EQ(card_text.text, "A first line and its end.");
  int loudest = 0;
  for (size_t i = sample_of(card_text.tick); i < sample_of(card_text.tick) + 22050; ++i)
    loudest = std::max<int>(loudest, std::abs(wav.samples.at(i)));
  EXPECT_GT(loudest, 1000);
  for (const app_test::PitchRun& run : app_test::pitch_runs(wav, 100))
    EXPECT_FALSE(std::abs(run.frequency_hz - 440) < 5) << "the tune sounded with the sound off";
}

}  // namespace

namespace {

// Screens without text say what they are: the title, slides by their place
// in their sequence, an illustration; with a "Descriptions" member, what it
// says of them, in the language on view where it has one. Switching speech
// on reads the screen on view, also the card again once its illustration
// has gone.
TEST_F(SpeechThroughTheViewer, ScreensWithoutTextSayWhatTheyAre) {
  CardScriptSource illustrated;
  illustrated.picture = "A";
  illustrated.box = Rect{40, 200, 599, 300};
  illustrated.box_colour = 7;
  illustrated.text = "TxEnglish";
  illustrated.illustration = "E";
  const std::vector<MemberSource> members = {
      app_test::sequence("MAINe", {"sA", "sB", "cIllustrated"}),
      app_test::sequence("MAINs", {"sA", "sB", "cIllustrated"}),
      app_test::slide("sA", "A"),
      app_test::slide("sB", "B"),
      test::plain_member("cIllustrated", make_card_script(illustrated)),
      lines("TxEnglish", {"The card."}),
  };
  const Presentation plain{members};
  std::vector<MemberSource> described = members;
  described.push_back(
      lines("Descriptions",
            {"picture titles en A book of two colours.", "slide sA en The first slide.",
             "slide sA es La primera.", "picture B en Red.", "picture E es Una bandera."}));
  const Presentation with_descriptions{described};
  const std::string keys =
      "wait:400 x wait:300 x wait:300 x wait:300 F5 wait:300 x wait:300 F11 wait:300 F11 "
      "wait:300 PgDn";
  shown_ = &plain;
  EXPECT_EQ(sayings(run(keys)),
            (std::vector<std::string>{"en: Press any key to begin.",
                                      "en: Picture 1 of 3. Press any key to go on.",
                                      "en: Picture 2 of 3. Press any key to go on.",
                                      "en: The card.", "en: Illustration. Press any key to go on.",
                                      "en: speech off", "en: speech on. The card."}));
  shown_ = &with_descriptions;
  EXPECT_EQ(
      sayings(run(keys)),
      (std::vector<std::string>{"en: A book of two colours. Press any key to begin.",
                                "en: The first slide. Press any key to go on.",
                                "en: Red. Press any key to go on.",  // its picture's
                                "en: The card.", "es: Una bandera.", "en: Press any key to go on.",
                                "en: speech off", "en: speech on. The card."}));
  // In Spanish: the phrases, and the description where it has one.
  EXPECT_EQ(
      sayings(run("wait:400 Alt-L wait:300 x wait:300 x wait:300 x", {"--speech"})),
      (std::vector<std::string>{"en: A book of two colours. Press any key to begin.",
                                "es: La primera. Pulse cualquier tecla para continuar.", "en: Red.",
                                "es: Pulse cualquier tecla para continuar.", "en: The card."}));
}

}  // namespace
