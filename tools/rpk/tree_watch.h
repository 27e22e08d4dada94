// SPDX-License-Identifier: MIT
// The source tree of `rpk preview` under inotify: every folder in it, the
// folders made or moved in as they come, and the tree's own folder going
// and coming back (the folder that holds it is watched for that). When
// watching stops or misses events, it says so on stderr, and why.
#pragma once

#include <map>
#include <set>
#include <string>

class TreeWatch {
 public:
  explicit TreeWatch(const std::string& root);
  ~TreeWatch();
  TreeWatch(const TreeWatch&) = delete;
  TreeWatch& operator=(const TreeWatch&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The folders watched in the tree (0 while it is gone).
  size_t folders() const { return folders_.size(); }

  // Adds to changed the files (relative to the root) that the events
  // waiting now concern; a folder made, moved in or away, the tree come
  // back, or events lost, add the folder or "." so that a build follows.
  void read_events(std::set<std::string>& changed);

 private:
  void add(const std::string& folder);
  void add_tree(const std::string& folder);
  void forget_tree();
  void forget_folder(const std::string& gone);
  void handle(int wd, uint32_t mask, const std::string& name, std::set<std::string>& changed);
  void say(const std::string& what);

  std::string root_;    // as given
  std::string parent_;  // the folder that holds it, absolute
  std::string name_;    // its name in there
  int fd_ = -1;
  int parent_wd_ = -1;
  std::map<int, std::string> folders_;  // watch, folder
  bool told_limit_ = false;
};
