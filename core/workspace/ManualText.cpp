/*
 * Turns the manual's Markdown into what the checks compare. HeadingAnchors passes each heading
 * outside fenced blocks through HeadingAnchor. ManualRefs scans each line for "](" outside fences,
 * indented blocks and backtick spans, and records each target with its 1-based line.
 */
#include "workspace/ManualText.h"

#include <sstream>

namespace zeb7 {

// Example: "A & B" gives 'a', then '-', nothing for '&', '-', 'b', so "a--b". Bytes outside ASCII
// are dropped as well.
std::string HeadingAnchor(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') out += char(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') out += c;
    else if (c == ' ' || c == '-') out += '-';
  }
  return out;
}

namespace {

// The heading's text, or false when the line is no heading.
bool Heading(const std::string& line, std::string& text) {
  size_t n = 0;
  while (n < line.size() && line[n] == '#') ++n;
  // A heading is one to six '#' followed by a blank, so "#Title", seven '#' and a lone "#" are not
  // headings. "## Title ##" yields "Title" once trailing blanks, '#' and the CR of a CR LF file
  // are cut.
  if (n == 0 || n > 6 || n >= line.size() || line[n] != ' ') return false;
  text = line.substr(n + 1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '#' || text.back() == '\r')) text.pop_back();
  return true;
}

}  // namespace

std::vector<std::string> HeadingAnchors(const std::string& markdown) {
  std::vector<std::string> out;
  std::istringstream in(markdown);
  std::string line, text;
  bool fenced = false;
  while (std::getline(in, line)) {
    // The fence line toggles the state, so every heading between an opening and a closing fence is
    // skipped.
    if (line.rfind("```", 0) == 0) fenced = !fenced;
    if (!fenced && Heading(line, text)) out.push_back(HeadingAnchor(text));
  }
  return out;
}

std::vector<TManualRef> ManualRefs(const std::string& markdown) {
  std::vector<TManualRef> out;
  std::istringstream in(markdown);
  std::string line;
  bool fenced = false;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.rfind("```", 0) == 0 || line.rfind("    ", 0) == 0) {
      if (line.rfind("```", 0) == 0) fenced = !fenced;
      continue;  // code: brackets there are no links
    }
    if (fenced) continue;
    bool code = false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '`') code = !code;
      // The target runs to the first ')' after "](", and the text starts at the nearest '[' before
      // the ']'. Scanning resumes after that ')'.
      if (code || line[i] != ']' || i + 1 >= line.size() || line[i + 1] != '(') continue;
      const size_t close = line.find(')', i + 2);
      if (close == std::string::npos) continue;
      // The '[' that opens this text, and whether a '!' stands before it.
      size_t open = line.rfind('[', i);
      if (open == std::string::npos) continue;
      TManualRef ref;
      ref.Target = line.substr(i + 2, close - i - 2);
      ref.Picture = open > 0 && line[open - 1] == '!';
      ref.Line = number;
      out.push_back(ref);
      i = close;
    }
  }
  return out;
}

}  // namespace zeb7
