// SPDX-License-Identifier: MIT
// Every file the manifest names, checked against the folder of the tree.
#include "tools/compiler/manifest_paths.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

// Begins with a space because it follows the quoted file name in the three messages that use it.
constexpr const char* kOutside = " lies outside the presentation's folder";

// Inside: the path below the root, or the root itself.
bool below(const fs::path& path, const fs::path& root) {
  // The comparison works on text alone, so both paths must already be normalized. With root /p,
  // /p/a.bmp gives "a.bmp" and is inside, /p itself gives "." and is inside, and /q/a gives
  // "../q/a" and is not. An empty result means no relative path could be formed. Whole components
  // are compared, so a file called "..a" is not mistaken for a step upwards.
  const fs::path relative = path.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

// Resolves the root once and tests the files against it, adding a finding for each one refused. It
// keeps a reference to the findings, which must outlive it.
class PathChecker {
 public:
  PathChecker(const std::string& source_root, Findings& findings) : findings_(findings) {
    std::error_code failure;
    // canonical fails if the folder does not exist. The fallback is then at least absolute and
    // free of dot components, as below() needs.
    root_ = fs::canonical(source_root, failure);
    if (failure) root_ = fs::absolute(source_root, failure).lexically_normal();
  }

  void check(const SourcePlace& place, const std::string& who, const std::string& file) {
    // An empty name means that the declaration takes its content from elsewhere, such as a tune
    // with its notes in the manifest, so there is nothing to check.
    if (file.empty()) return;
    const std::string problem = path_outside_tree(root_, file);
    if (!problem.empty()) findings_.error(place, who + ": " + problem);
  }

  // A localized text's file in each language the build reads it in.
  void check_text(const TextDecl& text, const std::vector<int>& languages) {
    const size_t at = text.file.find("{lang}");
    if (at == std::string::npos) return check(text.place, "text " + quoted(text.name), text.file);
    for (const int language : languages) {
      std::string file = text.file;
      // 6 is the length of "{lang}". With language 2, "help{lang}.txt" is checked as "helpr.txt".
      file.replace(at, 6, std::string(1, kLanguageSuffixes[static_cast<size_t>(language)]));
      check(text.place, "text " + quoted(text.name), file);
    }
  }

 private:
  Findings& findings_;
  fs::path root_;
};

}  // namespace

std::string path_outside_tree(const fs::path& canonical_root, const std::string& file) {
  // A std::string can carry a NUL, but system calls end a path at it, so the file opened would not
  // be the one checked.
  if (file.find('\0') != std::string::npos) return quoted(file) + " holds a NUL byte";
  const fs::path named(file);
  // Must come before the joins below: joining an absolute path with / discards the root. Such a
  // name is refused even if it points into the folder.
  if (named.is_absolute()) {
    return quoted(file) + kOutside + " (a file is named relative to the folder)";
  }
  // Catches names such as "../x" from their text, without touching the disk; "a/../b" stays inside
  // and passes.
  if (!below((canonical_root / named).lexically_normal(), canonical_root)) {
    return quoted(file) + kOutside;
  }
  // Links followed; what does not exist yet stays as written (and is then
  // not found when it is read).
  std::error_code failure;
  const fs::path resolved = fs::weakly_canonical(canonical_root / named, failure);
  if (failure) return quoted(file) + " cannot be followed: " + failure.message();
  // A second test, because a link passes the first: if "art" in the tree links to /other, "art/x"
  // looks inside but resolves to /other/x.
  if (!below(resolved, canonical_root)) {
    return quoted(file) + kOutside + " (a link on its way leads to " + quoted(resolved.string()) +
           ")";
  }
  return {};
}

void check_manifest_paths(const std::string& source_root, const Manifest& manifest,
                          Findings& findings) {
  PathChecker checker(source_root, findings);
  for (const RawDecl& raw : manifest.raws)
    checker.check(raw.place, "raw member " + quoted(raw.name), raw.file);
  for (const PictureDecl& picture : manifest.pictures)
    checker.check(picture.place, "picture " + quoted(picture.name), picture.file);
  for (const SpriteDecl& sprite : manifest.sprites) {
    for (const SpriteFrameSource& source : sprite.frames) {
      // A frame cut from a picture has no file and perhaps no overlay; check() passes over the
      // empty names.
      checker.check(source.place, "a frame of " + quoted(sprite.name), source.file);
      checker.check(source.place, "a frame of " + quoted(sprite.name), source.overlay);
    }
  }
  for (const TuneDecl& tune : manifest.tunes)
    checker.check(tune.place, "tune " + quoted(tune.name), tune.file);
  for (const TextDecl& text : manifest.texts)
    checker.check_text(text, text.localized ? manifest.languages : std::vector<int>{});
  for (const FontDecl& font : manifest.fonts) {
    if (font.named_in_manifest) checker.check(font.place, "font " + quoted(font.name), font.file);
  }
}
