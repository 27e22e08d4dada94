// SPDX-License-Identifier: MIT
// Arbitrary bytes as a card's text and its translation written in
// paragraphs: the first byte is the width of the box in cells, the second the
// colour every line starts in, and a NUL byte parts the text from the
// translation. The line breaker may not crash, hang or read outside a buffer,
// and every line it makes holds within the width, byte for byte with where
// each byte was written.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/compiler/compile.h"
#include "tools/compiler/wrap.h"

namespace {

std::vector<std::string> lines_of(std::string_view bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= bytes.size()) {
    const size_t end = std::min(bytes.find('\n', start), bytes.size());
    lines.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void expect_within(const std::vector<LaidLine>& lines, int width) {
  for (const LaidLine& line : lines) {
    if (line.spots.size() != line.markup.size()) __builtin_trap();
    if (markup_cells(line.markup) > std::max(width, 1)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int width = data[0] % 100;
  const int start_colour = static_cast<int>(data[1] % 17) - 1;
  const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const size_t nul = std::min(rest.find('\0'), rest.size());
  const std::vector<std::string> text = lines_of(rest.substr(0, nul));
  const std::vector<std::string> translation =
      lines_of(nul < rest.size() ? rest.substr(nul + 1) : std::string_view());
  const std::vector<Paragraph> text_paragraphs = wrap_paragraphs(text, text, width, start_colour);
  const std::vector<Paragraph> translated = wrap_paragraphs(translation, translation, width);
  for (const Paragraph& paragraph : text_paragraphs)
    expect_within(paragraph, width);
  const Interlinear laid = interleave(text_paragraphs, {translated});
  expect_within(laid.text, width);
  expect_within(laid.translations.front(), width);
  for (const LaidLine& line : stacked(translated))
    line.start();
  overflow(laid.text, width);
  return 0;
}
