// SPDX-License-Identifier: MIT
// `rpk new DIR`: writes a small, complete presentation source tree (title
// pictures and tune, a main menu in four languages, a sequence of two cards
// with a tune, translations and an animated sprite, the help texts, About,
// the busy picture and the icon) with a manifest whose comments say what
// each part does. It builds with no finding and runs as it is.
#include "tools/rpk/starter.h"
#include "tools/writer/output_files.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

// A picture drawn with square pixels for the 4:3 screen (640 x 480): the
// compiler brings it to the page's 640 x 350.
std::string screen_svg(const std::string& sky, const std::string& ground, const std::string& body) {
  // The order is the layering: sky fills the whole canvas, ground covers y 330 to 480 over it, and
  // body comes last so that it lies on top of both. On the page the ground's top edge falls near
  // row 241 (330 x 350 / 480 = 240.6). The three strings are pasted in as they are, so sky and
  // ground must be colours an SVG fill takes and body must hold complete SVG elements.
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"480\">\n"
         "  <rect width=\"640\" height=\"480\" fill=\"" +
         sky +
         "\"/>\n"
         "  <rect y=\"330\" width=\"640\" height=\"150\" fill=\"" +
         ground + "\"/>\n" + body + "</svg>\n";
}

// A raw string, written out byte for byte as presentation.toml: its comments are the user's own
// guide to the format, so they must stay true when a section changes. Each file it names has to
// come out of starter_files() under the same path, where {lang} stands for e, s, r and u. Names
// are also tied to each other inside it: the menu item's script "Walk" is the sequence, whose
// scripts are the two cards, which in turn name pictures, texts, a tune and the frames "Bird".
const char* const kManifest = R"(# A presentation for rpkview. Build it with
#   rpk build THIS-FOLDER -o OUT     (add --strict to make warnings errors)
# and show it with
#   rpkview --dir=OUT
# Every section and key is described in docs/format.md of rpkview.

# The languages the presentation is written in, the fallback first. With
# fewer than four (say ["e", "r"]), the others show the fallback's texts.
languages = ["e", "s", "r", "u"]

# ---- Pictures (pictures.rpk) --------------------------------------------------
# Full-screen pictures. A file of 640 x 350 is taken pixel for pixel; any
# other size (these are 640 x 480) is taken as drawn with square pixels for
# the 4:3 screen, so circles stay round. aspect = "page" or "screen" says it
# explicitly.

[[picture]]
name = "title"          # the first title screen (a name the viewer looks for)
file = "art/title.svg"

[[picture]]
name = "titles"         # the second title screen, which waits for a key
file = "art/titles.svg"
# What speech says of it, before "Press any key to begin."; also said of a
# picture shown as a slide or an illustration.
description = "My presentation: green hills under a blue-green sky."

[[picture]]
name = "menu"
file = "art/menu.svg"

[[picture]]
name = "meadow"
file = "art/meadow.svg"

[[picture]]
name = "night"
file = "art/night.svg"

[[picture]]
name = "stars"          # the night card's illustration (F5)
file = "art/stars.svg"
description = "Stars over the dark hills."

# The busy picture, shown at 310, 160 while a picture loads.
[busy]
file = "art/watch.svg"

# The icon, drawn at 0, 0 over every menu and card: keep captions clear of it.
[icon]
frames = ["art/icon.svg"]

# Sprites for the card's animation: a sheet of two 24 x 16 frames. Frame 0
# is the first; a record's frame list ends at a 0, so it starts at 1 here.
[[frames]]
name = "Bird"
frames = ["art/blank.svg", { sheet = "art/bird.svg", size = [24, 16] }]

# ---- Tunes (present.rpk) ------------------------------------------------------
# PLAY-like notation: T tempo, O octave, L length, notes C to B, P rests;
# a final * repeats the tune.

[[tune]]
name = "Title.snd"      # the title tune
file = "tunes/title.tune"

[[tune]]
name = "Meadow.snd"
notes = "T100 O4 L8 C E G > C < G E C4 P4 *"

# ---- Texts ----------------------------------------------------------------------
# Texts are UTF-8 in code page 866's letters (Spanish without accents). Markup:
# @ and a colour code (@0 ... @9, @g @c @r @m @y @w), \ for a new line.
# A card's text uses lines 1, 3, 5, ...; its translation lines 2, 4, 6, ...,
# the bands that hiding the translation (F4) clears again.

[[text]]
name = "Meadow"
file = "texts/meadow.txt"
colour = "black"

[[translation]]
name = "MeadowT"        # MeadowTe, MeadowTs, MeadowTr, MeadowTu
file = "texts/meadow.{lang}.txt"
colour = "blue"

[[text]]
name = "Night"
file = "texts/night.txt"
colour = "white"

[[translation]]
name = "NightT"
file = "texts/night.{lang}.txt"
colour = "yellow"

# The help texts the viewer looks for ({lang} is e, s, r, u).
[[help]]
name = "CardHelp"       # F1 on a card
file = "help/card.{lang}.txt"
colour = "black"

[[help]]
name = "AllMenu"        # F1 on a menu
file = "help/menu.{lang}.txt"
colour = "black"

[[help]]
name = "VertMenu"       # F1 in the system menu (Alt-F1)
file = "help/system.{lang}.txt"
colour = "black"

[[help]]
name = "HorizMenu"      # F1 in the exit question
file = "help/exit.{lang}.txt"
colour = "black"

[about]
file = "help/about.txt" # Alt-A

# ---- Scripts (present.rpk) ------------------------------------------------------

# The main menu, one per language: MAINe, MAINs, MAINr, MAINu.
[[menu]]
name = "MAIN"
localized = true
picture = "menu"
start = 0
exit = 1                # the item that leaves the presentation
colours = { text = "black", box = "light grey", highlight_text = "white", highlight_box = "blue" }
caption = { at = [200, 80], text = { e = '@wA new presentation', s = '@wUna presentacion nueva', r = '@wНовая презентация', u = '@wНова презентація' } }

[[menu.item]]
text = { e = "Begin", s = "Empezar", r = "Начать", u = "Почати" }
script = "Walk"
rect = [232, 200, 407, 223]

[[menu.item]]
text = { e = "Leave", s = "Salir", r = "Выход", u = "Вихід" }
rect = [232, 240, 407, 263]

# The cards, one after the other: PgDn and PgUp move, Home goes back.
[[sequence]]
name = "Walk"
scripts = ["CardMeadow", "CardNight"]

[[card]]
name = "CardMeadow"
picture = "meadow"
tune = "Meadow.snd"     # F2 switches it off and on
box = [8, 252, 631, 327]
box_colour = "light grey"
text = "Meadow"
translation = "MeadowT" # F4 shows it in the current language
animation = "Bird"      # F3 stops and starts the records below
# No illustration here: with a tune, an animation, a text and an illustration
# the status line would need 91 of the row's 80 columns.

# A bird flapping in place. A card's records start again from their first
# step after every key, and nothing is removed: a sprite that moves would be
# left behind where a key stopped it.
[[card.record]]
at = [300, 60]
steps = 10
delay = 200             # ticks: 932 a second
frames = [1, 2]

[[card]]
name = "CardNight"
picture = "night"
box = [8, 252, 631, 327]
box_colour = "dark grey"
text = "Night"
translation = "NightT"
illustration = "stars"  # F5 shows it, any key comes back
)";

// One file of the new tree: path is relative to the folder being made, with forward slashes, and
// text is its whole content, UTF-8 where it goes beyond ASCII.
struct File {
  std::string path;
  std::string text;
};

// Builds the whole tree in memory and touches no disk; rpk_new_command hands the files on in the
// order of this list, the manifest first. A file added to or renamed in the manifest needs the
// same change here, and a {lang} path needs four entries, one for each language.
std::vector<File> starter_files() {
  std::vector<File> files = {
      {"presentation.toml", kManifest},
      {"art/title.svg",
       screen_svg("#0000AA", "#00AA00",
                  "  <circle cx=\"320\" cy=\"200\" r=\"90\" fill=\"#FFFF55\"/>\n"
                  "  <text x=\"320\" y=\"420\" font-family=\"DejaVu Sans\" font-size=\"44\" "
                  "text-anchor=\"middle\" fill=\"#FFFFFF\">A new presentation</text>\n")},
      {"art/titles.svg",
       screen_svg("#00AAAA", "#00AA00",
                  "  <circle cx=\"200\" cy=\"330\" r=\"120\" fill=\"#55FF55\"/>\n"
                  "  <circle cx=\"460\" cy=\"350\" r=\"90\" fill=\"#55FF55\"/>\n"
                  "  <text x=\"320\" y=\"455\" font-family=\"DejaVu Sans\" font-size=\"28\" "
                  "text-anchor=\"middle\" fill=\"#FFFFFF\">Press any key to begin.</text>\n")},
      {"art/menu.svg",
       screen_svg("#0000AA", "#000000",
                  "  <circle cx=\"320\" cy=\"330\" r=\"160\" fill=\"#5555FF\"/>\n")},
      {"art/meadow.svg",
       screen_svg("#55FFFF", "#00AA00",
                  "  <circle cx=\"520\" cy=\"90\" r=\"50\" fill=\"#FFFF55\"/>\n"
                  "  <rect x=\"100\" y=\"250\" width=\"12\" height=\"90\" fill=\"#AA5500\"/>\n"
                  "  <circle cx=\"106\" cy=\"230\" r=\"50\" fill=\"#00AA00\"/>\n")},
      {"art/night.svg", screen_svg("#000000", "#555555",
                                   "  <circle cx=\"480\" cy=\"100\" r=\"50\" fill=\"#FFFFFF\"/>\n"
                                   "  <circle cx=\"500\" cy=\"90\" r=\"45\" fill=\"#000000\"/>\n")},
      {"art/stars.svg", screen_svg("#000000", "#000000",
                                   "  <circle cx=\"200\" cy=\"330\" r=\"120\" fill=\"#555555\"/>\n"
                                   "  <circle cx=\"460\" cy=\"350\" r=\"90\" fill=\"#555555\"/>\n"
                                   "  <circle cx=\"90\" cy=\"60\" r=\"4\" fill=\"#FFFFFF\"/>\n"
                                   "  <circle cx=\"250\" cy=\"110\" r=\"3\" fill=\"#FFFF55\"/>\n"
                                   "  <circle cx=\"390\" cy=\"50\" r=\"4\" fill=\"#FFFFFF\"/>\n"
                                   "  <circle cx=\"520\" cy=\"140\" r=\"3\" fill=\"#FFFFFF\"/>\n"
                                   "  <circle cx=\"590\" cy=\"70\" r=\"4\" fill=\"#FFFF55\"/>\n")},
      {"art/watch.svg",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\">\n"
       "  <rect width=\"40\" height=\"30\" fill=\"#FFFFFF\"/>\n"
       "  <rect x=\"2\" y=\"2\" width=\"36\" height=\"26\" fill=\"#0000AA\"/>\n"
       "  <rect x=\"19\" y=\"6\" width=\"2\" height=\"10\" fill=\"#FFFFFF\"/>\n"
       "  <rect x=\"19\" y=\"14\" width=\"10\" height=\"2\" fill=\"#FFFFFF\"/>\n"
       "</svg>\n"},
      {"art/icon.svg",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"16\" "
       "shape-rendering=\"crispEdges\">\n"
       "  <rect width=\"24\" height=\"16\" fill=\"#0000AA\"/>\n"
       "  <rect x=\"6\" y=\"3\" width=\"12\" height=\"10\" fill=\"#FFFF55\"/>\n"
       "</svg>\n"},
      {"art/blank.svg",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"16\">\n"
       "  <rect width=\"24\" height=\"16\" fill=\"#000000\"/>\n"
       "</svg>\n"},
      {"art/bird.svg",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"16\" "
       "shape-rendering=\"crispEdges\">\n"
       "  <rect width=\"48\" height=\"16\" fill=\"#55FFFF\"/>\n"
       "  <rect x=\"4\" y=\"4\" width=\"16\" height=\"3\" fill=\"#000000\"/>\n"
       "  <rect x=\"10\" y=\"7\" width=\"4\" height=\"3\" fill=\"#000000\"/>\n"
       "  <rect x=\"28\" y=\"9\" width=\"16\" height=\"3\" fill=\"#000000\"/>\n"
       "  <rect x=\"34\" y=\"6\" width=\"4\" height=\"3\" fill=\"#000000\"/>\n"
       "</svg>\n"},
      {"tunes/title.tune", "; The title tune, played once.\nT90 O4 L4 C E G > C2 < G E C2\n"},
      {"texts/meadow.txt", "A meadow in the morning sun.\n\nPress F4 for the translation.\n"},
      {"texts/meadow.e.txt", "\nA meadow in the morning sun.\n\nPress F4 again to hide it.\n"},
      {"texts/meadow.s.txt", "\nUn prado al sol de la manana.\n\nPulse F4 otra vez.\n"},
      {"texts/meadow.r.txt", "\nЛуг под утренним солнцем.\n\nНажмите F4 ещё раз.\n"},
      {"texts/meadow.u.txt", "\nЛуг під ранковим сонцем.\n\nНатисніть F4 ще раз.\n"},
      {"texts/night.txt", "The same meadow at night.\n\nHome goes back to the menu.\n"},
      {"texts/night.e.txt", "\nThe same meadow at night.\n"},
      {"texts/night.s.txt", "\nEl mismo prado de noche.\n"},
      {"texts/night.r.txt", "\nТот же луг ночью.\n"},
      {"texts/night.u.txt", "\nТой самий луг уночі.\n"},
      {"help/about.txt", "@1A new presentation\n\n@0Made with rpk new.\n"},
  };
  // A help page in the four languages. name is the part of the file name between "help/" and the
  // language letter, and the four fields after it hold the page's text for the letter they are
  // named by. The pointers are to string literals, so they stay valid for the whole run.
  struct Help {
    const char* name;
    const char* e;
    const char* s;
    const char* r;
    const char* u;
  };
  // The names card, menu, system and exit must match the file paths in the manifest's help
  // sections. Every row needs all four texts: a field left out would be a null pointer, and a
  // std::string cannot be made from one.
  const Help helps[] = {
      {"card",
       "PgDn, PgUp: next, previous card\nHome: the main menu\nF2 tune, F3 animation\n"
       "F4 translation, F5 illustration\n",
       "PgDn, PgUp: tarjeta siguiente, anterior\nHome: el menu principal\n"
       "F2 musica, F3 animacion\nF4 traduccion, F5 ilustracion\n",
       "PgDn, PgUp: следующая, предыдущая\nHome: главное меню\nF2 мелодия, F3 анимация\n"
       "F4 перевод, F5 иллюстрация\n",
       "PgDn, PgUp: наступна, попередня\nHome: головне меню\nF2 мелодія, F3 анімація\n"
       "F4 переклад, F5 ілюстрація\n"},
      {"menu", "Arrows: choose an item\nEnter: open it\n", "Flechas: elegir\nEnter: abrir\n",
       "Стрелки: выбор\nEnter: открыть\n", "Стрілки: вибір\nEnter: відкрити\n"},
      {"system", "About, sound, language, quit\nEsc closes the menu\n",
       "Acerca de, sonido, idioma, salir\nEsc cierra el menu\n",
       "О программе, звук, язык, выход\nEsc закрывает меню\n",
       "Про програму, звук, мова, вихід\nEsc закриває меню\n"},
      {"exit", "Y leaves the presentation\nN stays\n", "Y sale de la presentacion\nN sigue\n",
       "Y: выйти из презентации\nN: остаться\n", "Y: вийти з презентації\nN: залишитися\n"},
  };
  // Four pages in four languages make 16 files. The row "card" with the letter "r", for example,
  // gives help/card.r.txt, one of the four that the manifest's help/card.{lang}.txt stands for.
  for (const Help& help : helps) {
    // This is where a field gets its language letter. The compiler cannot notice a mix-up here:
    // two pairs exchanged would put one language's text in the other's file.
    const std::pair<const char*, const char*> texts[] = {
        {"e", help.e}, {"s", help.s}, {"r", help.r}, {"u", help.u}};
    // The path starts from a std::string because two plain character pointers cannot be joined
    // with +. The text is copied into the File, so nothing in the list points back to these local
    // arrays.
    for (const auto& [lang, text] : texts)
      files.push_back({std::string("help/") + help.name + "." + lang + ".txt", text});
  }
  // 39 files in all: the 23 listed at the top (the manifest, 10 drawings, 1 tune, 10 texts and the
  // About text) and the 16 help texts.
  return files;
}

// Prints what is wrong and the form of the command on stderr, and returns the usage status 2 so
// that a caller can end with "return usage(...)".
int usage(const std::string& what) {
  std::fprintf(stderr, "rpk new: %s\nusage: rpk new DIR\n", what.c_str());
  return 2;
}

}  // namespace

// Works in three steps: the arguments are checked (status 2), then the place to write to, then the
// files are written one by one (status 1 when either fails). The checks come first so that a
// refused command leaves the disk as it was. Errors go to stderr; standard output gets text only
// once every file is written.
int rpk_new_command(int argc, char** argv) {
  // This must stay ahead of the reading of argv[0], which is there to use only when an argument
  // was given. No argument and two or more get different messages.
  if (argc != 1) return usage(argc == 0 ? "the folder to write is missing" : "one folder only");
  const std::filesystem::path dir = argv[0];
  // A word with a leading dash is taken for an option, and there are none, so "rpk new --help"
  // ends here with the usage text instead of making a folder named --help. A folder whose name
  // does start with a dash can still be given as ./-name.
  if (!dir.empty() && dir.string()[0] == '-') return usage("unknown option " + dir.string());
  // Passing an error code makes the file system calls below return false on an error instead of
  // throwing. Its value is not looked at: an error in exists() leaves the matter to folder.open,
  // while one in is_directory() or is_empty() counts as a place already in use and is refused.
  std::error_code failure;
  // A path with nothing there and an empty folder both go on; a folder with something in it and
  // anything that is not a folder are refused, so the user's own files are not mixed with the
  // starter's. is_directory has to be asked before is_empty, because is_empty on a plain file
  // tells whether its size is 0, and an empty file would pass for an empty folder.
  if (std::filesystem::exists(dir, failure) &&
      (!std::filesystem::is_directory(dir, failure) || !std::filesystem::is_empty(dir, failure))) {
    std::fprintf(stderr,
                 "rpk: %s: already holds files; rpk new writes into a new or empty folder\n",
                 dir.string().c_str());
    // Status 1 and not 2: the command was well formed, it is the place that does not suit.
    return 1;
  }
  // One OutputFolder, opened once, takes all the files. It has to be open before the first write.
  OutputFolder folder;
  std::string problem;
  // On failure problem carries the reason, and only the program's name is put in front of it.
  if (!folder.open(dir.string(), true, &problem)) {
    std::fprintf(stderr, "rpk: %s\n", problem.c_str());
    return 1;
  }
  // The paths carry their subfolder, as in art/title.svg, and nothing here makes art, tunes, texts
  // or help: that is left to folder.write. The list is a temporary, which the loop keeps alive
  // until its end.
  for (const File& file : starter_files()) {
    // The first file that fails ends the command, and the files after it are not tried.
    if (!folder.write(file.path, file.text, &problem)) {
      std::fprintf(stderr, "rpk: %s\n", problem.c_str());
      return 1;
    }
  }
  // The folder is repeated as the user typed it, so the commands shown work from the same working
  // directory. After "rpk new demo" they are "rpk build demo -o demo/out" and "rpkview
  // --dir=demo/out". The four %s take four copies of the path, in the order of the text.
  std::printf(
      "rpk: %s: a new presentation; build it with\n  rpk build %s -o %s/out\n"
      "and show it with\n  rpkview --dir=%s/out\n",
      dir.string().c_str(), dir.string().c_str(), dir.string().c_str(), dir.string().c_str());
  return 0;
}
