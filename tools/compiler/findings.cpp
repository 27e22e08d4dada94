// Collecting and formatting the compiler's findings.
#include "tools/compiler/findings.h"

void Findings::error(const SourcePlace& place, const std::string& message) {
  findings_.push_back({Severity::kError, place, message});
  ++errors_;
}

void Findings::warning(const SourcePlace& place, const std::string& message) {
  findings_.push_back({Severity::kWarning, place, message});
  ++warnings_;
}

std::string Findings::format(const Finding& finding) const {
  std::string text = root_;
  if (!text.empty() && text.back() != '/') text += '/';
  text += finding.place.file;
  // A finding about the file as a whole (one that is missing) has no line.
  if (finding.place.line > 0) text += ':' + std::to_string(finding.place.line);
  text += ": ";
  text += finding.severity == Severity::kError ? "error: " : "warning: ";
  text += finding.message;
  return text;
}
