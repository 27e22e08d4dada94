// SPDX-License-Identifier: MIT
// Arbitrary bytes as one source file of a presentation, compiled in-process:
// the first byte chooses the file (0 the manifest, 1 the card's text, 2 its
// English translation, 3 the card's tune in the notation, in its two lowest
// bits) and, in the next bit, whether the pictures are held compressed as
// rpk build holds them, the rest is the file's contents; the other files of the small source tree
// stay as written (the tree as written compiles without an error, so that a mutation may build).
// The compiler may only report findings: it may not crash, hang, read outside a
// buffer or let an exception out, and nothing outside the tree may reach the
// libraries (a file beside the tree, also through the link "texts/outside.txt"
// that leads to it, carries a mark that no member may hold). A presentation
// that compiled without an error can be laid out into its libraries.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "display/pixels.h"
#include "tools/compiler/compile.h"

namespace {

// The paths named here must match the files LLVMFuzzerInitialize writes, so that the unaltered
// tree has every source in place. Each {lang} path stands for four files there: e, s, r and u.
constexpr const char* kManifest = R"([[picture]]
name = "back"
file = "art/back.png"

[busy]
file = "art/watch.png"

[icon]
frames = ["art/icon.png"]

[[frames]]
name = "Sprites"
frames = [{ sheet = "art/sheet.png", size = [16, 8] }]

[[tune]]
name = "Title.snd"
notes = "T120 L4 C D E"

[[tune]]
name = "Card.snd"
file = "tunes/card.tune"

[[text]]
name = "Words"
file = "texts/words.txt"

[[translation]]
name = "WordsT"
file = "texts/words.{lang}.txt"

[[help]]
name = "CardHelp"
file = "help/card.{lang}.txt"

[[help]]
name = "AllMenu"
file = "help/card.{lang}.txt"

[[menu]]
name = "MAIN"
localized = true
picture = "back"
start = 0
exit = 1
caption = { at = [16, 16], text = { e = "Menu", s = "Menu", r = "Меню", u = "Меню" } }

[[menu.item]]
text = { e = "Start", s = "Empezar", r = "Начать", u = "Почати" }
script = "OneCard"
rect = [100, 100, 299, 123]

[[menu.item]]
text = "Exit"
rect = [100, 130, 299, 153]

[[card]]
name = "OneCard"
picture = "back"
tune = "Card.snd"
box = [8, 200, 631, 329]
box_colour = 7
text = "Words"
translation = "WordsT"
animation = "Sprites"

[[card.record]]
at = [500, 20]
step = [2, 0]
steps = 10
delay = 30
frames = [0, 1]
)";

// Indexed in step with originals: entry i is written from originals[i], and the first input byte
// modulo 4 picks i.
constexpr const char* kFuzzedFiles[] = {"presentation.toml", "texts/words.txt", "texts/words.e.txt",
                                        "tunes/card.tune"};

std::string root;
std::string originals[4];
constexpr std::string_view kOutsideMark = "OUTSIDE-THE-TREE-7f3a";

// Every library of a compilation that checked out laid out, as rpk build
// lays it out: the chains made during the compilation and the others.
bool lays_out(Compilation& compilation) {
  for (size_t library = 0; library < compilation.libraries.size(); ++library) {
    const auto& members = compilation.libraries[library];
    auto& stored = compilation.stored[library];
    std::vector<StoredChain> chains;
    for (const MemberSource& member : members) {
      const auto made = stored.find(member.name);
      chains.push_back(made != stored.end()
                           ? made->second
                           : StoredChain{encode_member(member.bytes), member.bytes.size()});
    }
    LibraryFrame frame;
    if (!frame_library(members, chains, frame, nullptr)) return false;
  }
  return true;
}

bool holds_outside_mark(const Compilation& compilation) {
  for (const auto& library : compilation.libraries) {
    for (const MemberSource& member : library) {
      const std::string_view bytes(reinterpret_cast<const char*>(member.bytes.data()),
                                   member.bytes.size());
      if (bytes.find(kOutsideMark) != std::string_view::npos) return true;
    }
  }
  return false;
}

// Replaces the whole file, so nothing of a longer earlier input remains behind a shorter one.
// Binary mode keeps the fuzzed bytes exactly as given.
void write_text(const std::string& name, const std::string& text) {
  const std::filesystem::path path = root + "/" + name;
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Fills the picture with one colour index. A failed write aborts, since later runs would otherwise
// exercise a tree that lacks a picture.
void write_image(const std::string& name, int width, int height, uint8_t colour) {
  IndexedImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<size_t>(width) * height, colour);
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(root + "/" + name).parent_path(),
                                      ignored);
  std::string error;
  if (!write_png(root + "/" + name, image, &error)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  const std::string outside =
      std::string(base) + "/fuzz_compiler_outside_" + std::to_string(::getpid());
  root = std::string(base) + "/fuzz_compiler_" + std::to_string(::getpid());
  ::mkdir(root.c_str(), 0700);
  ::mkdir(outside.c_str(), 0700);
  static std::string outside_folder = outside;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    std::filesystem::remove_all(outside_folder, ignored);
  });
  std::ofstream(outside + "/secret.txt", std::ios::binary) << kOutsideMark << "\n";
  std::filesystem::create_directories(root + "/texts");
  std::error_code ignored;
  std::filesystem::create_symlink(outside + "/secret.txt", root + "/texts/outside.txt", ignored);
  originals[0] = kManifest;
  originals[1] = "@wFirst line\n\n@ySecond @c line\n";
  originals[2] = "\nThe first\n\nThe second\n";
  originals[3] = "T120 L8 C E G *\n";
  for (int i = 0; i < 4; ++i)
    write_text(kFuzzedFiles[i], originals[i]);
  for (const char* lang : {"s", "r", "u"})
    write_text(std::string("texts/words.") + lang + ".txt", originals[2]);
  for (const char* lang : {"e", "s", "r", "u"})
    write_text(std::string("help/card.") + lang + ".txt", "Help\n");
  write_image("art/back.png", 640, 350, 3);
  write_image("art/watch.png", 20, 10, 14);
  write_image("art/icon.png", 16, 12, 4);
  write_image("art/sheet.png", 32, 8, 9);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chosen = data[0] % 4;
  const bool held_compressed = (data[0] & 4) != 0;
  write_text(kFuzzedFiles[chosen], std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  {
    Findings findings(root);
    Compilation compilation;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const bool built = held_compressed ? compile_presentation(root, findings, compilation,
                                                              MemberEncoder(encode_member))
                                       : compile_presentation(root, findings, compilation);
    if (built && input.find(kOutsideMark) == std::string_view::npos &&
        holds_outside_mark(compilation))
      std::abort();  // a file outside the tree was read into a library
    if (built && held_compressed && !lays_out(compilation))
      std::abort();  // the checks let through what the library writer refuses
    for (const Finding& finding : findings.all()) {
      // Every finding must format; the text is not kept.
      volatile size_t length = findings.format(finding).size();
      (void)length;
    }
  }
  write_text(kFuzzedFiles[chosen], originals[chosen]);
  return 0;
}
