// The manual in docs/manual: every link between its pages lands on a page and a
// heading that exist, every picture is there, every page can be reached from
// the contents, and no picture lies unused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "TempDir.h"
#include "workspace/ManualText.h"

namespace fs = std::filesystem;
using zeb7::HeadingAnchor;

namespace {

// The manual's folder comes from the ZEB7_MANUAL_DIR macro.
const fs::path kManual = ZEB7_MANUAL_DIR;

// Maps each .md file's name to its text. Only files directly in the folder are read, not files in
// subfolders.
std::map<std::string, std::string> Pages() {
  std::map<std::string, std::string> pages;
  for (const auto& e : fs::directory_iterator(kManual))
    if (e.path().extension() == ".md") pages[e.path().filename().string()] = zeb7::test::ReadFile(e.path().string());
  return pages;
}

// Any target with "://" or starting with "mailto:" counts as external and is not checked.
bool External(const std::string& target) { return target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0; }

}  // namespace

TEST(ManualText, HeadingsAndReferencesAreFoundAsARendererFindsThem) {
  EXPECT_EQ(HeadingAnchor("Loading a parameter file into the drive"), "loading-a-parameter-file-into-the-drive");
  EXPECT_EQ(HeadingAnchor("zeb7ctl, the command-line tool"), "zeb7ctl-the-command-line-tool");
  // Examples of the anchor rule: lower case, punctuation dropped, and spaces turned into hyphens.
  EXPECT_EQ(HeadingAnchor("\"Show Database\" (F5)"), "show-database-f5");
  // Links inside inline code, fenced blocks and indented code are not references. "#no heading"
  // has no space after the hash, so it is not a heading.
  const std::string page =
      "# Title\n## Second *part*  \nText [a](b.md#x) and ![pic](images/p.png), `[no](link.md)`.\n"
      "```\n[not](a-link.md)\n# not a heading\n```\n    [indented](code.md)\n#no heading\n";
  EXPECT_EQ(zeb7::HeadingAnchors(page), (std::vector<std::string>{"title", "second-part"}));
  const auto refs = zeb7::ManualRefs(page);
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].Target, "b.md#x");
  EXPECT_FALSE(refs[0].Picture);
  EXPECT_EQ(refs[1].Target, "images/p.png");
  EXPECT_TRUE(refs[1].Picture);
  // Line numbers start at 1.
  EXPECT_EQ(refs[1].Line, 3);
}

TEST(Manual, EveryLinkAndPictureResolvesAndEveryPageAndPictureIsUsed) {
  const auto pages = Pages();
  ASSERT_TRUE(pages.count("index.md")) << kManual;
  std::map<std::string, std::vector<std::string>> anchors;
  for (const auto& [name, text] : pages) anchors[name] = zeb7::HeadingAnchors(text);

  std::set<std::string> linked, pictures;
  for (const auto& [name, text] : pages) {
    for (const zeb7::TManualRef& ref : zeb7::ManualRefs(text)) {
      const std::string where = name + ":" + std::to_string(ref.Line) + ": " + ref.Target;
      if (External(ref.Target)) continue;
      // The target is split at the first '#'. For example, "b.md#x" gives page b.md and anchor x,
      // while "#x" has an empty file part and so points into the same page.
      const std::string file = ref.Target.substr(0, ref.Target.find('#'));
      const std::string anchor = ref.Target.find('#') == std::string::npos ? "" : ref.Target.substr(ref.Target.find('#') + 1);
      const std::string page = file.empty() ? name : file;
      EXPECT_TRUE(fs::is_regular_file(kManual / page)) << where << ": no such file";
      if (ref.Picture) {
        // Picture paths are normalized so that they match the names found in the images folder.
        pictures.insert(fs::path(page).lexically_normal().string());
        continue;
      }
      if (page.size() > 3 && page.ends_with(".md")) {
        // A page that links to itself does not count as being linked.
        if (page != name) linked.insert(page);
        // A missing target page is already reported above, so its anchors are not checked.
        if (!anchor.empty() && anchors.count(page)) {
          const auto& a = anchors[page];
          EXPECT_NE(std::find(a.begin(), a.end(), anchor), a.end()) << where << ": no such heading";
        }
      }
    }
  }
  // Every page except index.md must be linked from some other page.
  for (const auto& [name, text] : pages) {
    if (name != "index.md") {
      EXPECT_TRUE(linked.count(name)) << name << " is linked from no page";
    }
  }
  // The images folder is optional, but every file in it must be shown on some page.
  if (fs::is_directory(kManual / "images")) {
    for (const auto& e : fs::directory_iterator(kManual / "images")) {
      EXPECT_TRUE(pictures.count("images/" + e.path().filename().string())) << e.path() << " is shown on no page";
    }
  }
}
