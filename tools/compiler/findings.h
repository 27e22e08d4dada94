// What the presentation compiler found wrong with a source tree: one line per
// finding, naming the source file and line, as a linter reports them. Errors
// stop the build; warnings are reported and the build goes on.
#pragma once

#include <string>
#include <utility>
#include <vector>

// A place in the source tree: a file relative to the tree's root, and a line
// (1-based; 0 when the finding concerns the file as a whole).
struct SourcePlace {
  std::string file;
  int line = 0;
};

enum class Severity { kError, kWarning };

struct Finding {
  Severity severity = Severity::kError;
  SourcePlace place;
  std::string message;
};

class Findings {
 public:
  // root: the source tree as the user named it; it prefixes every file.
  explicit Findings(std::string root = {}) : root_(std::move(root)) {}

  void error(const SourcePlace& place, const std::string& message);
  void warning(const SourcePlace& place, const std::string& message);

  const std::vector<Finding>& all() const { return findings_; }
  int error_count() const { return errors_; }
  int warning_count() const { return warnings_; }

  // "SRC/FILE:LINE: error: what is wrong"
  std::string format(const Finding& finding) const;

 private:
  std::string root_;
  std::vector<Finding> findings_;
  int errors_ = 0;
  int warnings_ = 0;
};
