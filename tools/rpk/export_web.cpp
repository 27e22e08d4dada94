// SPDX-License-Identifier: MIT
// `rpk export --web SRC_OR_DIR -o OUT`: a presentation as a folder of files
// that any static host serves: the viewer's page with the presentation's
// title, the viewer itself (rpkview.js, rpkview.wasm), its sound worklet and
// the three libraries, which the page fetches from its own folder. The
// libraries come from a folder that holds them, or are compiled from a
// source tree as `rpk build` does. The viewer's files are the ones the web
// build made; they are looked for in --viewer=DIR, then beside an installed
// rpk (../share/rpkview/web), then in the source tree's build/web/site.
#include "tools/rpk/export_web.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "library/library.h"
#include "tools/compiler/compiler.h"
#include "tools/compiler/cp866.h"
#include "tools/compiler/findings.h"
#include "tools/rpk/first_bytes.h"
#include "tools/rpk/html_text.h"
#include "tools/rpk/license_text.h"
#include "tools/writer/output_files.h"

namespace {

namespace fs = std::filesystem;

constexpr int kExitFault = 1;
constexpr int kExitUsage = 2;

constexpr const char* kLibraries[] = {"present.rpk", "pictures.rpk", "binary.rpk"};
constexpr const char* kViewerFiles[] = {"index.html", "rpkview.js", "rpkview.wasm",
                                        "rpkview-sound.js"};
// The installable page's service worker, manifest and icons: copied when the
// viewer's folder has them.
constexpr const char* kViewerExtras[] = {"rpkview-sw.js",   "rpkview.webmanifest",
                                         "rpkview.svg",     "rpkview-192.png",
                                         "rpkview-512.png", "rpkview-maskable.png"};
constexpr std::string_view kTitlePlaceholder = "<title>rpkview</title>";

#ifndef RPK_WEB_BUILD_DIR
#define RPK_WEB_BUILD_DIR ""
#endif

int usage_error(const std::string& what) {
  std::fprintf(stderr,
               "rpk export: %s\nusage: rpk export --web [--strict] SRC_OR_DIR -o OUT "
               "[--title=TEXT] [--viewer=DIR]\n"
               "       rpk export --web --viewer-only -o OUT [--viewer=DIR]\n",
               what.c_str());
  return kExitUsage;
}

int fault(const std::string& file, const std::string& what) {
  std::fprintf(stderr, "rpk: %s: %s\n", file.c_str(), what.c_str());
  return kExitFault;
}

bool holds_all(const fs::path& dir, std::initializer_list<const char*> names) {
  std::error_code error;
  for (const char* name : names)
    if (!fs::is_regular_file(dir / name, error)) return false;
  return true;
}

bool holds_libraries(const fs::path& dir) {
  return holds_all(dir, {kLibraries[0], kLibraries[1], kLibraries[2]});
}

bool holds_viewer(const fs::path& dir) {
  return holds_all(dir, {kViewerFiles[0], kViewerFiles[1], kViewerFiles[2], kViewerFiles[3]});
}

// The folder of the viewer's files, or empty when none is found.
fs::path find_viewer(const std::string& given) {
  if (!given.empty()) return holds_viewer(given) ? fs::path(given) : fs::path();
  std::error_code error;
  const fs::path self = fs::canonical("/proc/self/exe", error);
  std::vector<fs::path> places;
  if (!error) places.push_back((self.parent_path() / RPK_WEB_FROM_BIN).lexically_normal());
  if (*RPK_WEB_BUILD_DIR != 0) places.emplace_back(RPK_WEB_BUILD_DIR);
  for (const fs::path& place : places)
    if (holds_viewer(place)) return place;
  return {};
}

bool read_file(const fs::path& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream contents;
  contents << in.rdbuf();
  *text = contents.str();
  return static_cast<bool>(in) || in.eof();
}

// The viewer's page, checked to have the title to fill in.
int viewer_page(const fs::path& viewer, std::string* page) {
  const fs::path source = viewer / "index.html";
  if (!read_file(source, page)) return fault(source.string(), "cannot be read");
  if (page->find(kTitlePlaceholder) == std::string::npos)
    return fault(source.string(), "is not the viewer's page (no title)");
  return 0;
}

// The page with its title and, where there are libraries beside it, the
// bytes of theirs that its first screen reads.
std::string titled(std::string page, const std::string& title, const std::string& first_bytes) {
  std::string head = "<title>" + html_escaped(title) + "</title>";
  if (!first_bytes.empty())
    head += "\n<meta id=\"first-bytes\" name=\"rpk-first-bytes\" content=\"" +
            html_escaped(first_bytes) + "\">";
  page.replace(page.find(kTitlePlaceholder), kTitlePlaceholder.size(), head);
  return page;
}

// A markup line as it is seen, to its end or its first line break: the
// colour codes left out, what no font shows (control bytes) made a space,
// runs of spaces made one.
std::string seen_text(std::span<const uint8_t> markup) {
  std::string seen;
  for (size_t i = 0; i < markup.size() && markup[i] != 0 && markup[i] != '\\'; ++i) {
    if (markup[i] == '@') {
      ++i;  // the colour code goes with it
      continue;
    }
    const char shown = markup[i] < 0x20 ? ' ' : static_cast<char>(markup[i]);
    if (shown != ' ' || (!seen.empty() && seen.back() != ' ')) seen += shown;
  }
  while (!seen.empty() && seen.back() == ' ')
    seen.pop_back();
  return seen;
}

// The first line of the About text in the library folder's binary.rpk that
// shows anything, in UTF-8; empty when there is none (or no such library).
std::string about_title(const fs::path& libraries) {
  LibraryFile library;
  library_init(library);
  if (library_open(library, (libraries / "binary.rpk").string().c_str()) != kLibraryOk) return {};
  Member about;
  if (load_member(library, "About", about) != kLibraryOk) return {};
  for (int i = 0; i < about.item_count(); ++i) {
    const std::string seen = seen_text(about.item_bytes(i));
    if (!seen.empty()) return cp866_to_utf8(seen);
  }
  return {};
}

std::span<const uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A file staged into the site under its own name; false after saying why.
bool stage_file(const OutputFolder& out, const std::string& name, const std::string& bytes,
                std::vector<StagedFile>& staged) {
  std::string problem;
  if (!staged.emplace_back().stage(out, name, bytes_of(bytes), &problem)) {
    std::fprintf(stderr, "rpk: %s\n", problem.c_str());
    return false;
  }
  return true;
}

bool stage_copy(const fs::path& from, const OutputFolder& out, std::vector<StagedFile>& staged) {
  std::string bytes;
  if (!read_file(from, &bytes)) {
    fault(from.string(), "cannot be read");
    return false;
  }
  return stage_file(out, from.filename().string(), bytes, staged);
}

// True when a and b name one folder.
bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code error;
#ifdef _WIN32
  // Windows finds no folder whose name ends in a separator.
  const auto trimmed = [](fs::path p) {
    while (!p.has_filename() && p.has_relative_path())
      p = p.parent_path();
    return p;
  };
  return fs::equivalent(trimmed(a), trimmed(b), error);
#else
  return fs::equivalent(a, b, error);
#endif
}

// Everything of the site is staged first, the libraries built or copied,
// and only then are the files put in place, so a failure (a full disk)
// leaves no partial site.
int write_site(const std::string& source, bool strict, const std::string& output,
               const fs::path& viewer, const std::string& page, std::string title,
               const std::string& folder_name) {
  OutputFolder out;
  std::string problem;
  if (!out.open(output, true, &problem)) {
    std::fprintf(stderr, "rpk: %s\n", problem.c_str());
    return kExitFault;
  }
  std::vector<StagedFile> staged;
  staged.reserve(std::size(kViewerFiles) + std::size(kViewerExtras) + std::size(kLibraries) + 1);
  if (!stage_file(out, "LICENSE.txt", kLicenseText, staged)) return kExitFault;
  for (const char* name : kViewerFiles) {
    if (std::string_view(name) != "index.html" && !stage_copy(viewer / name, out, staged))
      return kExitFault;
  }
  std::error_code error;
  for (const char* name : kViewerExtras) {
    if (fs::is_regular_file(viewer / name, error) && !stage_copy(viewer / name, out, staged))
      return kExitFault;
  }
  if (source.empty()) {
    // The viewer alone: the reader brings the presentation.
  } else if (holds_libraries(source)) {
    for (const char* name : kLibraries)
      if (!stage_copy(fs::path(source) / name, out, staged)) return kExitFault;
  } else {
    BuildRequest request;
    request.source = source;
    request.out_dir = output;
    request.strict = strict;
    if (const int status = run_build(request); status != 0) return status;
  }
  // The title the page has, else the About text's first line, else the
  // presentation folder's name.
  const fs::path libraries = holds_libraries(source) ? fs::path(source) : fs::path(output);
  if (title.empty() && !source.empty()) title = about_title(libraries);
  if (title.empty()) title = folder_name;
  const std::string first_bytes = source.empty() ? std::string() : first_screen_bytes(libraries);
  if (!stage_file(out, "index.html", titled(page, title, first_bytes), staged)) return kExitFault;
  for (StagedFile& file : staged) {
    if (!file.commit(&problem)) {
      std::fprintf(stderr, "rpk: %s\n", problem.c_str());
      return kExitFault;
    }
  }
  return 0;
}

}  // namespace

int rpk_export_command(int argc, char** argv) {
  bool web = false;
  bool viewer_only = false;
  bool strict = false;  // a source tree is built as rpk build --strict builds it
  std::string output, title, viewer_dir;
  std::vector<std::string> positional;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--web") {
      web = true;
    } else if (arg == "--viewer-only") {
      viewer_only = true;
    } else if (arg == "--strict") {
      strict = true;
    } else if (arg == "-o") {
      if (i + 1 >= argc) return usage_error("-o needs a folder");
      output = argv[++i];
    } else if (arg.rfind("--title=", 0) == 0) {
      title = arg.substr(8);
    } else if (arg.rfind("--viewer=", 0) == 0) {
      viewer_dir = arg.substr(9);
    } else if (!arg.empty() && arg[0] == '-') {
      return usage_error(
          "unknown option " + arg +
          did_you_mean(arg, {"--web", "--strict", "-o", "--title=", "--viewer=", "--viewer-only"}));
    } else {
      positional.push_back(arg);
    }
  }
  if (!web) return usage_error("the one export there is, --web, must be asked for");
  if (positional.size() != (viewer_only ? 0u : 1u))
    return usage_error(viewer_only ? "--viewer-only takes no presentation"
                                   : "export takes one source tree or library folder");
  if (output.empty()) return usage_error("export needs -o OUT");
  const std::string source = viewer_only ? std::string() : positional[0];
  std::error_code error;
  if (!viewer_only && !fs::is_directory(source, error)) return fault(source, "is not a folder");
  const fs::path viewer = find_viewer(viewer_dir);
  if (viewer.empty())
    return fault(viewer_dir.empty() ? "rpkview.wasm" : viewer_dir,
                 "no web viewer found (it comes with the package rpkview; or build the web "
                 "preset, or give --viewer=DIR)");
  std::string folder_name = "rpkview";
  if (!viewer_only) {
    fs::path named = fs::absolute(source).lexically_normal();
    if (named.filename().empty()) named = named.parent_path();
    folder_name = named.filename().string();
  }
  // Everything is checked before anything is written.
  std::string page;
  if (const int status = viewer_page(viewer, &page); status != 0) return status;
  if (!viewer_only && same_folder(source, output)) {
    return fault(output,
                 "is the folder being exported; the site goes into another folder (-o OUT)");
  }
  const std::vector<std::string> made = missing_folders(output);
  const int status = write_site(source, strict, output, viewer, page, title, folder_name);
  if (status != 0) {
    remove_empty_folders(made);
    return status;
  }
  std::printf(
      "rpk: %s: the web page (index.html), the viewer (rpkview.js, rpkview.wasm,\n"
      "  rpkview-sound.js), LICENSE.txt and the three libraries; serve the folder with\n"
      "  python3 -m http.server -d %s\n"
      "and open http://127.0.0.1:8000/, or copy it to any web server\n",
      output.c_str(), output.c_str());
  return 0;
}
