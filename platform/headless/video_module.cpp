// SPDX-License-Identifier: MIT
// --video: the video sink lives in a module of its own (rpkview-video.so,
// video_capture.cpp), which alone needs FFmpeg's libraries. It is opened only
// when a run asks for a video, so every other start loads none of them. The
// module is looked for beside the program (a build tree), then where it is
// installed.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/capture.h"

#ifndef RPK_VIDEO_MODULE_DIR
#define RPK_VIDEO_MODULE_DIR ""
#endif

namespace platform {
namespace {

constexpr const char* kModuleName = "rpkview-video.so";

std::vector<std::string> module_places() {
  std::vector<std::string> places;
  char program[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  if (length > 0) {
    std::string folder(program, static_cast<size_t>(length));
    folder.resize(folder.rfind('/') + 1);
    places.push_back(folder + kModuleName);
  }
  places.push_back(std::string(RPK_VIDEO_MODULE_DIR) + "/" + kModuleName);
  return places;
}

// The module's handle, or null with *error set. It stays open for the rest
// of the process: its sink's code runs until the run's end.
void* open_module(std::string* error) {
  for (const std::string& place : module_places()) {
    if (access(place.c_str(), F_OK) != 0) continue;
    void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) *error = std::string("--video needs FFmpeg's libraries: ") + dlerror();
    return module;
  }
  *error = std::string("--video: the video capture (") + kModuleName + ") is not installed";
  return nullptr;
}

}  // namespace

bool video_capture_open(const std::string& path, std::string* error) {
  void* module = open_module(error);
  if (module == nullptr) return false;
  const auto revision = reinterpret_cast<int (*)()>(dlsym(module, kVideoSinkRevisionEntry));
  const auto make = reinterpret_cast<MakeVideoSink>(dlsym(module, kVideoSinkEntry));
  if (revision == nullptr || make == nullptr || revision() != kCaptureSinkRevision) {
    *error = std::string("--video: ") + kModuleName + " belongs to another build of rpkview";
    return false;
  }
  CaptureHost host;
  host.failed = capture_failed;
  std::unique_ptr<CaptureSink> sink(make(path, host, error));
  if (!sink) return false;
  capture_add(std::move(sink));
  return true;
}

}  // namespace platform
