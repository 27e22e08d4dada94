// SPDX-License-Identifier: MIT
#include "tools/rpk/html_text.h"

// Replaces the five markup characters in one pass over the bytes, so UTF-8 letters stay whole, but
// text already escaped is escaped again: &lt; becomes &amp;lt;.
std::string html_escaped(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}
