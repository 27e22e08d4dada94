// SPDX-License-Identifier: MIT
// A finding quotes what the manifest says only in part: a value or a key of
// thousands of characters, anywhere in the manifest, leaves every finding one
// readable line that shows the value's start and "..." where it is cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/compiler/source_tree.h"
#include "tests/support/support.h"
#include "tools/compiler/compile.h"

#ifdef _WIN32

TEST(LongValues, NotOnWindows) {
  GTEST_SKIP() << "a file name of 5,000 letters is no such file on Windows, and that finding "
                  "quotes the name whole";
}

#else

namespace {

// Where each string and each key of the manifest stands: [begin, end) of
// the text that a long value replaces.
std::vector<std::pair<size_t, size_t> > values_and_keys(const std::string& manifest) {
  std::vector<std::pair<size_t, size_t> > spans;
  for (size_t open = manifest.find('"'); open != std::string::npos;) {
    const size_t close = manifest.find('"', open + 1);
    spans.emplace_back(open + 1, close);
    open = manifest.find('"', close + 1);
  }
  const std::regex key(R"((^|[{,]\s*)([A-Za-z_]+) =)", std::regex::multiline);
  for (auto it = std::sregex_iterator(manifest.begin(), manifest.end(), key);
       it != std::sregex_iterator(); ++it) {
    const size_t at = static_cast<size_t>(it->position(2));
    spans.emplace_back(at, at + static_cast<size_t>(it->length(2)));
  }
  return spans;
}

TEST(LongValues, EveryFindingQuotesAtMostAShortPartOfAValue) {
  const std::string manifest = test::source_manifest();
  const std::string long_value(5000, 'x');
  test::TempDir dir;
  test::write_source_tree(dir.str());
  const std::vector<std::pair<size_t, size_t> > spans = values_and_keys(manifest);
  ASSERT_GT(spans.size(), 100u) << "every string and every key of the test tree";
  for (const auto& [begin, end] : spans) {
    std::string changed = manifest;
    changed.replace(begin, end - begin, long_value);
    const auto line = 1 + std::count(manifest.begin(), manifest.begin() + begin, '\n');
    SCOPED_TRACE("in place of \"" + manifest.substr(begin, end - begin) + "\" on line " +
                 std::to_string(line));
    std::ofstream(dir.file("presentation.toml"), std::ios::trunc) << changed;
    Findings findings(dir.str());
    Compilation compilation;
    compile_presentation(dir.str(), findings, compilation);
    size_t longest = 0;
    for (const Finding& finding : findings.all())
      longest = std::max(longest, findings.format(finding).size());
    EXPECT_LT(longest, 400u);
    for (const Finding& finding : findings.all()) {
      if (finding.message.find("xxxx") != std::string::npos) {
        EXPECT_NE(finding.message.find("xxx..."), std::string::npos) << finding.message;
      }
    }
  }
}

}  // namespace

#endif  // _WIN32
