#pragma once
// The manual's Markdown, as far as the program and its checks need it: the
// anchor a heading answers to (the form the common Markdown renderers give,
// "## Loading a parameter file" -> "loading-a-parameter-file"), and the links
// and pictures a page refers to.
#include <string>
#include <vector>

namespace zeb7 {

// Lower case ASCII letters and digits kept, blanks and '-' become '-',
// everything else dropped.
std::string HeadingAnchor(const std::string& headingText);

struct TManualRef {
  std::string Target;  // as written: "parameters.md#the-type-plate", "images/main.png"
  bool Picture = false;
  int Line = 0;        // 1-based
};

// The anchors of every heading ("#" to "######" at a line's start) of a page.
std::vector<std::string> HeadingAnchors(const std::string& markdown);
// Every [text](target) and ![alt](target) outside code spans and blocks.
std::vector<TManualRef> ManualRefs(const std::string& markdown);

}  // namespace zeb7
