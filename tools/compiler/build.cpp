// SPDX-License-Identifier: MIT
// `rpk build`: the command around the compiler. The three libraries are all
// laid out first (their members compressed, in memory), then written to
// temporary files that are renamed into place only when every one was
// written, so a failed build leaves the output folder as it was.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/compiler/build_cache.h"
#include "tools/compiler/compile.h"
#include "tools/compiler/compiler.h"
#include "tools/compiler/images.h"
#include "tools/compiler/parallel.h"
#include "tools/writer/output_files.h"

namespace {

// Returns 2 so that a caller can pass it straight on as its status, distinct from the 1 of a build
// that failed.
int usage(const std::string& what) {
  std::fprintf(stderr,
               "rpk build: %s\n"
               "usage: rpk build [--strict] [--cache=DIR] SRC -o DIR\n"
               "       rpk build --check [--strict] SRC\n"
               "SRC is the source folder or its presentation.toml\n",
               what.c_str());
  return 2;
}

// The source folder: the one named, or the folder of a manifest named.
std::string source_folder(std::string source) {
  std::error_code ignored;
  if (std::filesystem::is_regular_file(source, ignored)) {
    const std::string folder = std::filesystem::path(source).parent_path().string();
    // A bare manifest name has no parent part, so the current folder stands for it.
    return folder.empty() ? "." : folder;
  }
  // Takes off trailing slashes, "talk//" becoming "talk", but stops at one character so that the
  // root "/" survives.
  while (source.size() > 1 && source.back() == '/')
    source.pop_back();
  return source;
}

// Every member's chain of stored blocks: the ones stored during the
// compilation as they are, the others made on every core, the largest
// members started first so that no core is left with a long one at the end.
std::array<std::vector<StoredChain>, kLibraryCount> encode_all(Compilation& compilation,
                                                               const MemberEncoder& encode) {
  std::array<std::vector<StoredChain>, kLibraryCount> chains;
  std::vector<std::pair<size_t, size_t>> jobs;  // library, member
  for (size_t library = 0; library < chains.size(); ++library) {
    const auto& members = compilation.libraries[library];
    auto& stored = compilation.stored[library];
    chains[library].resize(members.size());
    for (size_t member = 0; member < members.size(); ++member) {
      if (const auto made = stored.find(members[member].name); made != stored.end()) {
        chains[library][member] = std::move(made->second);
        stored.erase(made);
      } else {
        jobs.emplace_back(library, member);
      }
    }
  }
  const auto size_of = [&](const std::pair<size_t, size_t>& job) {
    return compilation.libraries[job.first][job.second].bytes.size();
  };
  std::stable_sort(jobs.begin(), jobs.end(),
                   [&](const auto& a, const auto& b) { return size_of(a) > size_of(b); });
  run_jobs(jobs.size(), [&](size_t i) {
    const auto [library, member] = jobs[i];
    const std::vector<uint8_t>& bytes = compilation.libraries[library][member].bytes;
    // An empty member has no chain; the library's checks name it.
    if (!bytes.empty()) chains[library][member] = {encode(bytes), bytes.size()};
  });
  return chains;
}

// A library's file as written: its header, its members' chains in order,
// its directory.
std::vector<std::span<const uint8_t>> library_pieces(const LibraryFrame& frame,
                                                     const std::vector<StoredChain>& chains) {
  std::vector<std::span<const uint8_t>> pieces{frame.header};
  for (const StoredChain& chain : chains)
    pieces.emplace_back(chain.blocks);
  pieces.emplace_back(frame.directory);
  return pieces;
}

int put_libraries(const std::array<LibraryFrame, kLibraryCount>& frames,
                  const std::array<std::vector<StoredChain>, kLibraryCount>& chains,
                  const std::string& out_dir) {
  OutputFolder out;
  std::string problem;
  if (!out.open(out_dir, true, &problem)) {
    std::fprintf(stderr, "rpk: %s\n", problem.c_str());
    return 1;
  }
  // Each library is staged under a fresh name and all three are put in
  // place only when every one was written.
  std::array<StagedFile, kLibraryCount> staged;
  for (size_t library = 0; library < staged.size(); ++library) {
    if (!staged[library].stage(out, library_file_name(static_cast<LibraryId>(library)),
                               library_pieces(frames[library], chains[library]), &problem)) {
      std::fprintf(stderr, "rpk: %s\n", problem.c_str());
      return 1;
    }
  }
  for (StagedFile& file : staged) {
    if (!file.commit(&problem)) {
      std::fprintf(stderr, "rpk: %s\n", problem.c_str());
      return 1;
    }
  }
  return 0;
}

int write_libraries(Compilation& compilation, const std::string& out_dir,
                    const MemberEncoder& encode) {
  for (int library = 0; library < kLibraryCount; ++library) {
    std::printf("rpk: compressing %s (%zu members)\n",
                library_file_name(static_cast<LibraryId>(library)),
                compilation.libraries[static_cast<size_t>(library)].size());
  }
  std::fflush(stdout);
  const std::array<std::vector<StoredChain>, kLibraryCount> chains =
      encode_all(compilation, encode);
  // Every library is laid out, and so checked, before anything is written;
  // the chains go to the files as they are, never copied into an image.
  std::array<LibraryFrame, kLibraryCount> frames;
  for (size_t library = 0; library < frames.size(); ++library) {
    std::string error;
    if (!frame_library(compilation.libraries[library], chains[library], frames[library], &error)) {
      std::fprintf(stderr, "rpk: %s: %s\n", library_file_name(static_cast<LibraryId>(library)),
                   error.c_str());
      return 1;
    }
  }
  // The output folder is made only now that the libraries are laid out, and
  // an ending signal waits until they are in place or the folders made for
  // them are gone again: an interrupted build leaves all three libraries
  // or nothing.
  const EndingSignalsHeld held;
  const std::vector<std::string> made = missing_folders(out_dir);
  const int status = put_libraries(frames, chains, out_dir);
  if (status != 0) remove_empty_folders(made);
  return status;
}

}  // namespace

int rpk_build_command(int argc, char** argv) {
  BuildRequest request;
  std::string cache_folder;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--check") {
      request.check_only = true;
    } else if (arg == "--strict") {
      request.strict = true;
    } else if (arg.rfind("--cache=", 0) == 0 && arg.size() > 8) {
      cache_folder = arg.substr(8);
    } else if (arg == "-o") {
      if (i + 1 == argc) return usage("-o needs the output folder");
      request.out_dir = argv[++i];
    } else if (arg.rfind("-o", 0) == 0 && arg.size() > 2) {
      request.out_dir = arg.substr(2);
    } else if (!arg.empty() && arg[0] == '-') {
      return usage("unknown option " + arg +
                   did_you_mean(arg, {"--check", "--strict", "--cache=", "-o"}));
    } else if (request.source.empty()) {
      request.source = arg;
    } else {
      return usage("one source folder only, not also " + arg);
    }
  }
  if (request.source.empty()) return usage("the source folder is missing");
  if (request.check_only && !request.out_dir.empty())
    return usage("--check writes nothing; leave out -o");
  if (!request.check_only && request.out_dir.empty()) {
    return usage("the output folder is missing: give -o DIR (or --check to check only)");
  }
  std::error_code ignored;
  if (std::filesystem::is_regular_file(request.source, ignored) &&
      std::filesystem::path(request.source).filename() != kManifestName) {
    return usage(request.source + " is not a folder nor a " + kManifestName);
  }
  if (cache_folder.empty()) return run_build(request);
  BuildCache cache(cache_folder);
  request.cache = &cache;
  return run_build(request);
}

namespace {

// "N errors, ...; FILE:LINE:COLUMN: error: what" for the first error.
std::string failure_line(const Findings& findings) {
  std::string line = findings.summary();
  for (const Finding& finding : findings.in_order()) {
    if (finding.severity != Severity::kError) continue;
    std::string first = findings.format(finding);
    std::replace(first.begin(), first.end(), '\n', ' ');
    line += "; " + first;
    break;
  }
  return line;
}

}  // namespace

int run_build(const BuildRequest& request) {
  const std::string source = source_folder(request.source);
  Findings findings(source);
  findings.set_strict(request.strict);
  Compilation compilation;
  const MemberEncoder encode =
      request.cache != nullptr ? request.cache->member_encoder() : MemberEncoder(encode_member);
  use_render_cache(request.cache);
  // A check alone needs no chains; a build keeps its pictures compressed
  // only, from the moment each is made.
  const bool ok = request.check_only ? compile_presentation(source, findings, compilation)
                                     : compile_presentation(source, findings, compilation, encode);
  use_render_cache(nullptr);
  for (const Finding& finding : findings.in_order()) {
    if (finding.severity == Severity::kNote && request.quiet_notes) continue;
    std::fprintf(stderr, "%s\n%s", findings.format(finding).c_str(),
                 findings.excerpt(finding).c_str());
  }
  if (!ok) {
    std::fprintf(stderr, "rpk: %s: %s; nothing written\n", source.c_str(),
                 findings.summary().c_str());
    if (request.failure != nullptr) *request.failure = failure_line(findings);
    return 1;
  }
  const int status = request.check_only ? 0 : write_libraries(compilation, request.out_dir, encode);
  if (status == 0) {
    std::fprintf(stderr, "rpk: %s: %s; %s\n", source.c_str(), findings.summary().c_str(),
                 request.check_only ? "checked" : ("written to " + request.out_dir).c_str());
  }
  return status;
}
