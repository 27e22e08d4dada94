// SPDX-License-Identifier: MIT
#include "tools/rpk/tree_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// IN_CLOSE_WRITE reports a save once, when the writer closes the file, and IN_MOVED_TO catches
// editors that save by renaming a new file over the old one. IN_ONLYDIR makes the call fail with
// ENOTDIR on anything but a folder.
constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                   IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// In the folder that holds the tree: its name coming back.
constexpr uint32_t kParentEvents = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;

// Names such as .meadow.swp and meadow.txt~ cause no build. The test for empty comes first because
// back() needs a character.
bool editors_own(const std::string& name) {
  return name.empty() || name[0] == '.' || name.back() == '~';
}

}  // namespace

TreeWatch::TreeWatch(const std::string& root) : root_(root), fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
  std::error_code ignored;
  fs::path absolute = fs::absolute(root, ignored).lexically_normal();
  // A root given as "show/" or "." ends in a slash once normalised and has an empty last part; one
  // step up gives the real name.
  if (absolute.filename().empty()) absolute = absolute.parent_path();
  parent_ = absolute.parent_path().string();
  name_ = absolute.filename().string();
  if (fd_ < 0) return;
  parent_wd_ = inotify_add_watch(fd_, parent_.c_str(), kParentEvents);
  add_tree(root_);
}

TreeWatch::~TreeWatch() {
  if (fd_ >= 0) close(fd_);
}

void TreeWatch::say(const std::string& what) {
  std::fprintf(stderr, "rpk preview: %s\n", what.c_str());
}

// inotify gives a folder it already watches the same number again, so adding twice only renews the
// entry. A folder that vanished before its turn (ENOENT, ENOTDIR) is passed over quietly.
void TreeWatch::add(const std::string& folder) {
  const int wd = inotify_add_watch(fd_, folder.c_str(), kFolderEvents);
  if (wd >= 0) {
    folders_[wd] = folder;
    return;
  }
  if (errno == ENOSPC && !told_limit_) {
    told_limit_ = true;
    say("cannot watch " + folder +
        ": the system's limit of inotify watches is reached (fs.inotify.max_user_watches); "
        "saves there are not seen");
  } else if (errno != ENOENT && errno != ENOTDIR) {
    say("cannot watch " + folder + ": " + std::strerror(errno));
  }
}

// The folder is watched before it is listed, so a subfolder made meanwhile shows up in the listing
// or as an event. Linked folders are not entered.
void TreeWatch::add_tree(const std::string& folder) {
  add(folder);
  std::error_code ignored;
  for (fs::recursive_directory_iterator it(folder, ignored), end; !ignored && it != end;
       it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) add(it->path().string());
  }
}

// The tree went: its folders' watches go too (a tree moved away would
// otherwise still be followed where it went).
void TreeWatch::forget_tree() {
  for (const auto& [wd, folder] : folders_)
    inotify_rm_watch(fd_, wd);
  folders_.clear();
}

// A folder moved out of the tree: it and the folders in it are no longer
// the tree's.
void TreeWatch::forget_folder(const std::string& gone) {
  for (auto it = folders_.begin(); it != folders_.end();) {
    const std::string& folder = it->second;
    // The slash keeps "art2" when "art" goes.
    if (folder == gone || folder.rfind(gone + "/", 0) == 0) {
      inotify_rm_watch(fd_, it->first);
      it = folders_.erase(it);
    } else {
      ++it;
    }
  }
}

void TreeWatch::handle(int wd, uint32_t mask, const std::string& name,
                       std::set<std::string>& changed) {
  // This comes first because an overflow event has watch number -1, which parent_wd_ may hold too.
  // What was lost is unknown, so the tree is watched afresh.
  if (mask & IN_Q_OVERFLOW) {
    say("too many changes at once to follow one by one; building again");
    forget_tree();
    add_tree(root_);
    changed.insert(".");
    return;
  }
  if (wd == parent_wd_) {
    if (mask & IN_IGNORED) {
      parent_wd_ = -1;
      if (folders_.empty()) say("stopped watching " + root_ + ": it and the folder it was in are gone");
    } else if ((mask & IN_ISDIR) && name == name_ && folders_.empty()) {
      add_tree(root_);
      say(root_ + " is back; watching it again");
      changed.insert(".");
    }
    return;
  }
  const auto folder = folders_.find(wd);
  // Events still queued for a watch already forgotten end here.
  if (folder == folders_.end()) return;
  if (mask & IN_IGNORED) {
    folders_.erase(folder);
    return;
  }
  if ((mask & (IN_DELETE_SELF | IN_MOVE_SELF)) && folder->second == root_) {
    forget_tree();
    say(parent_wd_ >= 0 ? "stopped watching " + root_ + ": it was removed or moved away; "
                              "watching " + parent_ + " for it to come back"
                        : "stopped watching " + root_ + ": it was removed or moved away");
    return;
  }
  if (name.empty() || editors_own(name)) return;
  const std::string path = folder->second + "/" + name;
  std::error_code ignored;
  const std::string relative = fs::relative(path, root_, ignored).generic_string();
  // A new folder may already have folders in it, so its whole tree is added.
  if ((mask & IN_ISDIR) && (mask & (IN_CREATE | IN_MOVED_TO))) add_tree(path);
  if ((mask & IN_ISDIR) && (mask & IN_MOVED_FROM)) forget_folder(path);
  changed.insert(relative);
}

void TreeWatch::read_events(std::set<std::string>& changed) {
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // len counts the zero bytes that pad the name, so this lands on the next event.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      handle(event->wd, event->mask, event->len > 0 ? event->name : "", changed);
    }
    // An event takes at most 272 bytes, so a buffer less than half full means the queue was
    // emptied.
    if (got < static_cast<ssize_t>(sizeof buffer) / 2) return;
  }
}
