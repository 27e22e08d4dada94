// SPDX-License-Identifier: MIT
// The user's folders and what the window remembers: the pictures folder
// read from user-dirs.dirs as the freedesktop.org format has it, and the
// window's settings file, where anything damaged is refused as a whole;
// where the desktop's screen-reader setting can be kept.
#include <gtest/gtest.h>
#ifdef _WIN32
#include "tests/support/win32_compat.h"
#endif

#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "platform/internal.h"
#include "platform/sdl/window_settings.h"
#include "platform/xdg.h"

namespace {

using platform::parse_window_settings;
using platform::user_dir_from;
using platform::WindowSettings;

// Each text is parsed with ana's home. The quoted value may hold escaped characters, so \"Pics\"
// gives plain quotes, and when the key comes twice the last line wins: a, then b, gives
// /home/ana/b. $HOME must be followed by a slash or the end of the value, and the key must match
// whole, so XDG_PICTURES_DIRS is another key. An empty answer means that no folder is named.
TEST(UserDirs, ThePicturesFolderIsReadAsTheFileFormatHasIt) {
  const std::string home = "/home/ana";
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/home/ana/Bilder"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"/srv/pics\"\n",
       "/srv/pics"},
      {"XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n", "/home/ana/My \"Pics\""},
      {"XDG_PICTURES_DIR=\"$HOME\"\n", "/home/ana"},
      {"  XDG_PICTURES_DIR=\"$HOME/a\"\r\nXDG_PICTURES_DIR=\"$HOME/b\"\n", "/home/ana/b"},
      // Forms the format does not allow name no folder.
      {"XDG_PICTURES_DIR=\"Bilder\"\n", ""},
      {"XDG_PICTURES_DIR=$HOME/Bilder\n", ""},
      {"XDG_PICTURES_DIR=\"$HOMEBilder\"\n", ""},
      {"XDG_PICTURES_DIRS=\"$HOME/x\"\n", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(user_dir_from(c.text, "XDG_PICTURES_DIR", home), c.want) << c.text;
}

// Gives each test a home of its own holding an empty .config, and puts the three variables back
// afterwards, since the environment is shared by the whole test process.
class PicturesFolder : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_PICTURES_DIR"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name,
                          value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    // The process number keeps test programs running side by side out of each other's folders.
    root_ = std::filesystem::temp_directory_path() / ("rpk_places_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_ / "home" / ".config");
    home_ = (root_ / "home").string();
    setenv("HOME", home_.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    // Unset so that a value from the desktop running the tests cannot stand in for the one in the
    // file.
    unsetenv("XDG_PICTURES_DIR");
  }
  void TearDown() override {
    std::filesystem::remove_all(root_);
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  // Writes to the default place under home, so it counts only while XDG_CONFIG_HOME is unset. A
  // second call replaces the text, and the temporary stream closes before the function returns.
  void write_user_dirs(const std::string& text) {
    std::ofstream(root_ / "home" / ".config" / "user-dirs.dirs") << text;
  }
  std::filesystem::path root_;
  std::string home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The steps build on one another: each adds one folder or file to the same home and asks again, so
// their order matters. A folder that is named but does not exist falls back to Pictures, and
// without Pictures to the home itself.
TEST_F(PicturesFolder, NamedFolderThenPicturesThenHome) {
#ifdef _WIN32
  GTEST_SKIP()
      << "the XDG user folders are the Linux desktop's; Windows names its own (Known Folders)";
#else
  EXPECT_EQ(platform::pictures_folder(), home_);
  std::filesystem::create_directory(home_ + "/Pictures");
  EXPECT_EQ(platform::pictures_folder(), home_ + "/Pictures");
  write_user_dirs("XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  EXPECT_EQ(platform::pictures_folder(), home_ + "/Pictures");  // no such folder yet
  std::filesystem::create_directory(home_ + "/Bilder");
  EXPECT_EQ(platform::pictures_folder(), home_ + "/Bilder");
  // The config home moves the file along.
  std::filesystem::create_directories(root_ / "elsewhere");
  // The new config home has no user-dirs.dirs, so Bilder is no longer named although it still
  // exists, and the answer falls back to Pictures.
  setenv("XDG_CONFIG_HOME", (root_ / "elsewhere").c_str(), 1);
  EXPECT_EQ(platform::pictures_folder(), home_ + "/Pictures");
#endif
}

// The two cases set opposite flags, so a reader that mixed them up would fail. The -20 checks that
// a negative place keeps its sign.
TEST(WindowSettingsFile, ReadsWhatItWrites) {
  const WindowSettings cases[] = {{900, 700, true, 50, -20, false}, {1280, 960, false, 0, 0, true}};
  for (const WindowSettings& settings : cases) {
    std::string error;
    const auto back = parse_window_settings(platform::format_window_settings(settings), &error);
    ASSERT_TRUE(back.has_value()) << error;
    EXPECT_EQ(*back, settings);
  }
}

// Most texts hold a good width and height beside the damage, so a parser that kept the good lines
// and dropped the rest would return a value here and fail. An empty text is refused as well.
TEST(WindowSettingsFile, AnythingDamagedIsRefusedWhole) {
  const char* damaged[] = {
      "width=900\n",                                       // no height
      "width=900\nheight=seven\n",                         // not a number
      "width=900\nheight=700\nfullscreen=2\n",             // not a switch
      "width=900\nheight=700\nx=10\n",                     // half a place
      "width=99999999999\nheight=700\n",                   // out of range
      "width=10\nheight=700\n",                            // too small to be a window
      "width=900\nheight=700\ncolour=blue\n",              // unknown
      "width=900\nheight=700\n\x89PNG\x0D\x0A\x1A\x0A\n",  // another file's bytes
      "",
  };
  for (const char* text : damaged) {
    // A fresh string for each text, so a message left by an earlier refusal cannot pass for this
    // one's.
    std::string error;
    EXPECT_FALSE(parse_window_settings(text, &error).has_value()) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  std::string error;
  // What is allowed: comment lines, blank lines, spaces round the key and the value, and a
  // carriage return before the line's end. No place is given, so the expected x and y stay 0.
  const auto with_comments =
      parse_window_settings("# kept\n\n width = 800 \nheight=600\r\nfullscreen=0\n", &error);
  ASSERT_TRUE(with_comments.has_value()) << error;
  EXPECT_EQ(*with_comments, (WindowSettings{800, 600, false, 0, 0, false}));
}

// GIO is opened to read the screen-reader setting only where something can
// hold it on; every place that can is enough alone, and files that only look
// like one are not.
TEST(ScreenReaderSetting, IsReadOnlyWhereSomethingCanHoldItOn) {
  namespace fs = std::filesystem;
  // Everything the cases need lies under this root, and the lookup is given its places as an
  // argument, so the desktop's real settings play no part.
  const fs::path root = fs::temp_directory_path() / ("rpk_setting_" + std::to_string(::getpid()));
  // At most one source is set up per case, so each true shows that source to be enough alone. The
  // false ones are near misses: an override without the key, the key in a file not named as an
  // override, and a profile called gdm where user is looked for.
  const struct {
    const char* what;
    const char* file;  // made under root, with the text below
    const char* text;
    bool may_be_on;
  } cases[] = {
      {"nothing", nullptr, "", false},
      {"GSETTINGS_BACKEND", nullptr, "", true},
      {"DCONF_PROFILE", nullptr, "", true},
      {"the user's dconf database", "config/dconf/user", "GVariant", true},
      {"a dconf profile", "profiles/user", "user-db:user\nsystem-db:site\n", true},
      {"an override of the key", "schemas/90_reader.gschema.override",
       "[org.gnome.desktop.a11y.applications]\nscreen-reader-enabled=true\n", true},
      {"an override of other keys", "schemas/10_vendor.gschema.override",
       "[org.gnome.desktop.interface]\nmonospace-font-name='Monospace 11'\n", false},
      {"the key in a file that is no override", "schemas/notes.txt", "screen-reader-enabled",
       false},
      {"another profile", "profiles/gdm", "user-db:user\n", false},
  };
  for (const auto& c : cases) {
    // Starts from an empty tree, so a file from the case before cannot turn a false into a true.
    fs::remove_all(root);
    fs::create_directories(root / "config");
    fs::create_directories(root / "profiles");
    fs::create_directories(root / "schemas");
    if (c.file != nullptr) {
      fs::create_directories((root / c.file).parent_path());
      std::ofstream(root / c.file) << c.text;
    }
    platform::SettingPlaces places;
    places.config_home = (root / "config").string();
    // The missing folder stands last here and first in the schema folders below: one that is not
    // there must be passed over without ending the search, or the override in schemas would not be
    // found.
    places.profile_folders = {(root / "profiles").string(), (root / "missing").string()};
    places.schema_folders = {(root / "missing").string(), (root / "schemas").string()};
    // These two cases have no file; their label decides which field is filled. Changing the label
    // in the table would leave the field empty and the case expecting true would fail. The
    // string_view makes this a comparison of text, not of pointers.
    if (std::string_view(c.what) == "GSETTINGS_BACKEND") places.backend = "keyfile";
    if (std::string_view(c.what) == "DCONF_PROFILE") places.dconf_profile = "/run/profile";
    EXPECT_EQ(platform::screen_reader_setting_may_be_on(places), c.may_be_on) << c.what;
  }
  fs::remove_all(root);
}

TEST(ScreenReaderSetting, ThePlacesComeFromTheEnvironment) {
#ifdef _WIN32
  GTEST_SKIP()
      << "GNOME's screen-reader setting and the places it is read from are the Linux desktop's";
#else
  const char* names[] = {"GSETTINGS_BACKEND", "DCONF_PROFILE", "XDG_CONFIG_HOME",
                         "XDG_DATA_HOME",     "XDG_DATA_DIRS", "GSETTINGS_SCHEMA_DIR"};
  // Copies taken before the first setenv below; nullopt marks a variable that was unset and must
  // be unset again.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const char* name : names) {
    const char* value = std::getenv(name);
    saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
  }
  setenv("GSETTINGS_BACKEND", "keyfile", 1);
  unsetenv("DCONF_PROFILE");
  setenv("XDG_CONFIG_HOME", "/c", 1);
  setenv("XDG_DATA_HOME", "/h", 1);
  // The middle entry is not an absolute path and must be dropped: only /a and /b appear in the
  // lists expected below.
  setenv("XDG_DATA_DIRS", "/a:relative:/b", 1);
  setenv("GSETTINGS_SCHEMA_DIR", "/s", 1);
  const platform::SettingPlaces places = platform::setting_places_of_environment();
  // The environment is put back before the checks, which need only the places already gathered, so
  // a failing check cannot leave the test's values behind.
  for (const auto& [name, value] : saved) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  EXPECT_EQ(places.backend, "keyfile");
  // An unset variable reads as an empty string.
  EXPECT_EQ(places.dconf_profile, "");
  EXPECT_EQ(places.config_home, "/c");
  // The order counts, as whole vectors are compared: the system's own folder first, then the data
  // folders as listed. The user's data home, /h, gives no profile folder.
  EXPECT_EQ(
      places.profile_folders,
      (std::vector<std::string>{"/etc/dconf/profile", "/a/dconf/profile", "/b/dconf/profile"}));
  // Here the data home comes first, then the data folders. /s comes last and is used as it stands,
  // without glib-2.0/schemas added.
  EXPECT_EQ(places.schema_folders,
            (std::vector<std::string>{"/h/glib-2.0/schemas", "/a/glib-2.0/schemas",
                                      "/b/glib-2.0/schemas", "/s"}));
#endif
}

}  // namespace
