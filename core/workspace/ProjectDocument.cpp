/*
 * Reads and writes project files: INI text whose "Display<n>" sections each describe one sheet or
 * display, plus drive sections kept as they are. ReadProjectText decodes the bytes to CP1252,
 * parses them, copies the drive sections and turns each Display section into a TProjectItem.
 * Normalize then resolves parents by name, orders the items so each parent precedes what it holds,
 * and limits the nesting depth. WriteProjectText renumbers the sections from that item order.
 * SaveProjectFile writes the text beside the file, rotates backups and renames the new file into
 * place.
 */
#include "workspace/ProjectDocument.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unordered_map>
#include <unistd.h>

#include "link/TextCodec.h"
#include "platform/AtomicFile.h"
#include "workspace/ProjectIni.h"

namespace zeb7 {
namespace {

// 64 << 20 is 67,108,864 bytes. ReadProjectFile gives up as soon as more than this has been read.
constexpr size_t kMaxProjectFileBytes = 64u << 20;

// Values are single lines in the file.
std::string FileValue(const std::string& latin1) {
  // Converts from the program's Latin-1 to the file's CP1252, then blanks CR and LF. A line break
  // inside a value would be read back as a separate key or header.
  std::string v = Latin1ToCp1252(latin1);
  for (char& c : v)
    if (c == '\r' || c == '\n') c = ' ';
  return v;
}

// Accepts "Display" in any case followed by 1 to 10 digits, so the value stays below 10^10 and
// fits int64. "display012" gives 12, while "Display" alone and "Display1a" fail. Leading zeros
// make "Display01" and "Display1" the same index.
bool ParseSectionIndex(const std::string& name, int64_t& index) {
  static const std::string kPrefix = "Display";
  if (name.size() <= kPrefix.size() || name.size() > kPrefix.size() + 10) return false;
  if (!IniNameEquals(name.substr(0, kPrefix.size()), kPrefix)) return false;
  int64_t v = 0;
  for (size_t i = kPrefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    v = v * 10 + (name[i] - '0');
  }
  index = v;
  return true;
}

// Reads the keys of one section, collecting what was wrong with them.
class TSectionReader {
 public:
  // Holds references to the section and the message list, so both must outlive the reader. Every
  // note is prefixed with the section name.
  TSectionReader(const TIniContent::Section& s, std::vector<std::string>& messages)
      : s_(s), messages_(messages) {}

  // Linear search that returns the first key matching case-insensitively and skips uninterpreted
  // lines.
  const std::string* Raw(const char* key) const {
    for (const auto& e : s_.entries)
      if (e.IsKey() && IniNameEquals(e.key, key)) return &e.value;
    return nullptr;
  }
  std::string String(const char* key, const std::string& def) const {
    const std::string* v = Raw(key);
    if (!v) return def;
    // The file holds CP1252, and items hold Latin-1.
    std::string t = Cp1252ToLatin1(*v);
    for (char& c : t)
      if (c == '\r') c = ' ';  // a lone CR inside a line: written back as a blank anyway
    return t;
  }
  int32_t Int(const char* key, int32_t def, int32_t lo = INT32_MIN, int32_t hi = INT32_MAX) const {
    const std::string* v = Raw(key);
    if (!v) return def;
    constexpr int32_t kBad = INT32_MIN;
    // INT32_MIN serves as the failure marker, but "-2147483648" also parses to it. A second parse
    // with 0 as default tells the cases apart: only an unparseable value then returns 0 instead of
    // INT32_MIN.
    int32_t r = IniStrToIntDef(*v, kBad);
    if (r == kBad && IniStrToIntDef(*v, 0) != kBad) {
      Note(std::string("\"") + key + "\" is not a number: \"" + Cp1252ToUtf8(*v) + "\"");
      return def;
    }
    // Out-of-range values are reported and clamped, not rejected. With lo 0 and hi 65535, "70000"
    // notes "out of range: 70000" and yields 65535.
    if (r < lo || r > hi) {
      Note(std::string("\"") + key + "\" out of range: " + std::to_string(r));
      r = std::clamp(r, lo, hi);
    }
    return r;
  }
  void Note(const std::string& what) const { messages_.push_back(s_.name + ": " + what); }

 private:
  const TIniContent::Section& s_;
  std::vector<std::string>& messages_;
};

void ReadSheet(const TSectionReader& r, TProjectItem& it) {
  it.Name = r.String("Name", "");
  // The key "Parent" of a sheet is ignored.
  it.Parent = kPageControlName;  // sheets always go into the page control
  it.Caption = r.String("Caption", "");
  it.Height = r.Int("Height", 0, 0, kMaxProjectCoordinate);
  it.Width = r.Int("Width", 0, 0, kMaxProjectCoordinate);
  it.Top = r.Int("Top", 0, -kMaxProjectCoordinate, kMaxProjectCoordinate);
  it.Left = r.Int("Left", 0, -kMaxProjectCoordinate, kMaxProjectCoordinate);
  // -1 means no remembered tab position, and Normalize then leaves the sheet where it stands.
  it.PageIndex = r.Int("PageIndex", -1, -1, kMaxProjectEntries);
  it.ClientTop = r.Int("ClientTop", 0, -kMaxProjectCoordinate, kMaxProjectCoordinate);
  it.ClientLeft = r.Int("ClientLeft", 0, -kMaxProjectCoordinate, kMaxProjectCoordinate);
}

// it.Class must already be set, since it decides whether DigLeft is read. The defaults 23 and 168
// for Height and Width are the values WriteProjectText omits, so an omitted key reads back
// unchanged.
void ReadDisplay(const TSectionReader& r, TProjectItem& it) {
  it.Index = r.Int("Index", -1);
  it.FwName = r.String("FwName", "???");
  it.Checksum = static_cast<uint16_t>(r.Int("Checksum", 0, 0, 65535));
  it.Group = r.String("Group", "???");
  // The range leaves room for the +100 that ReadProjectText adds to a renamed group without
  // leaving 32 bits.
  it.GroupNr = r.Int("GroupNr", 0, INT32_MIN + 1000, INT32_MAX - 1000);
  it.TypeNr = r.Int("TypeNr", 0);
  it.UserClass = r.Int("UserClass", 0);
  // Parameter keys are target * 65536 + index in 32 bits: a larger target
  // would wrap onto the parameters of another target.
  it.Target = r.Int("Target", -1, INT16_MIN, INT16_MAX);
  it.Name = r.String("Name", "");
  it.Parent = r.String("Parent", "DUMMY");
  it.Caption = r.String("Caption", "");
  it.ControlProperties = r.String("ControlProperties", "");
  it.Height = r.Int("Height", 23, 0, kMaxProjectCoordinate);
  it.Width = r.Int("Width", 168, 0, kMaxProjectCoordinate);
  it.Top = r.Int("Top", 0, -kMaxProjectCoordinate, kMaxProjectCoordinate);
  it.Left = r.Int("Left", 0, -kMaxProjectCoordinate, kMaxProjectCoordinate);
  if (IsNumericClass(it.Class)) it.DigLeft = r.Int("DigLeft", 50, -kMaxProjectCoordinate, kMaxProjectCoordinate);
}

// The lead byte gives the sequence length. A truncated sequence, a bad continuation byte or a C0
// or C1 lead fails. True only if at least one multibyte sequence occurs, so pure ASCII, which
// reads the same either way, stays untouched. A single high CP1252 byte followed by an ASCII
// letter fails the continuation check and is kept as CP1252.
bool IsValidUtf8WithMultibyte(std::string_view s) {
  bool multi = false;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > s.size() || (len == 2 && b < 0xC2)) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    multi = multi || len > 1;
    i += len;
  }
  return multi;
}

}  // namespace

// The result is always CP1252, the form the parser and the writer share. With a BOM the rest is
// taken as UTF-8 unchecked. Without one, only text that passes the UTF-8 check is converted, and
// anything else is assumed to be CP1252 already.
std::string DecodeProjectBytes(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    bytes.remove_prefix(3);
    return Latin1ToCp1252(Utf8ToLatin1(bytes));
  }
  if (IsValidUtf8WithMultibyte(bytes)) return Latin1ToCp1252(Utf8ToLatin1(bytes));
  return std::string(bytes);
}

// ------------------------------------------------------------------ document

std::vector<size_t> TProjectDocument::Sheets() const {
  // Indices in the current item order, which is tab order once Normalize has run.
  std::vector<size_t> out;
  for (size_t i = 0; i < Items.size(); ++i)
    if (Items[i].IsSheet()) out.push_back(i);
  return out;
}

// Relies on ParentItem as set by Normalize. Passing kNoParent lists the items placed directly on
// the page control.
std::vector<size_t> TProjectDocument::Children(size_t parent) const {
  std::vector<size_t> out;
  for (size_t i = 0; i < Items.size(); ++i)
    if (!Items[i].IsSheet() && Items[i].ParentItem == parent) out.push_back(i);
  return out;
}

// Only targets 0 to 9 have tables, named "0Groups" to "9Groups". Target 3 and group 12 look up key
// "12" in section "3Groups". The result is empty when the table or the key is missing.
std::string TProjectDocument::GroupTableName(int32_t target, int32_t groupNr) const {
  if (target < 0 || target > 9) return {};
  const TIniContent::Entry* e = DriveSections.FindEntry(std::to_string(target) + "Groups", std::to_string(groupNr));
  return e ? Cp1252ToLatin1(e->value) : std::string();
}

// Overwrites every ParentItem from the Parent names, so indices set while reading do not count.
// Items end up in tab order with each parent before what it holds, and sheets are renumbered 0
// upwards.
void TProjectDocument::Normalize(std::vector<std::string>* messages) {
  // Parents by name among the sheets and group boxes (the first of a name;
  // never the item itself).
  const size_t n = Items.size();
  std::unordered_map<std::string, std::vector<size_t>> containers;
  for (size_t k = 0; k < n; ++k)
    if (Items[k].IsSheet() || Items[k].IsGroupBox()) {
      auto& named = containers[Items[k].Name];
      // Two per name are kept: if an item is itself the first container of its name, the second
      // one becomes its parent.
      if (named.size() < 2) named.push_back(k);
    }
  for (size_t i = 0; i < n; ++i) {
    TProjectItem& it = Items[i];
    it.ParentItem = kNoParent;
    // An item naming a parent no container has stays on the page control.
    if (it.IsSheet() || it.Parent == kPageControlName) continue;
    auto found = containers.find(it.Parent);
    if (found == containers.end()) continue;
    for (size_t k : found->second)
      if (k != i) {
        it.ParentItem = k;
        break;
      }
  }
  // Tab order: sheets in their order, then each remembered position applied
  // in ascending order, so the result does not depend on the section order.
  std::vector<size_t> pages;
  for (size_t i = 0; i < n; ++i)
    if (Items[i].IsSheet()) pages.push_back(i);
  std::vector<size_t> byPos;
  for (size_t p : pages)
    if (Items[p].PageIndex >= 0) byPos.push_back(p);
  std::stable_sort(byPos.begin(), byPos.end(),
                   [&](size_t a, size_t b) { return Items[a].PageIndex < Items[b].PageIndex; });
  // Example: pages A, B, C with C at PageIndex 0 and A at PageIndex 2. C moves to the front,
  // giving C, A, B. A is then taken out and put at position 2, giving C, B, A. A PageIndex beyond
  // the page count is ignored.
  for (size_t p : byPos) {
    size_t want = static_cast<size_t>(Items[p].PageIndex);
    if (want >= pages.size()) continue;
    pages.erase(std::find(pages.begin(), pages.end(), p));
    pages.insert(pages.begin() + static_cast<ptrdiff_t>(want), p);
  }
  // Depth-first: a container before what it holds; a cycle of group boxes
  // naming each other is cut by visiting every item once.
  std::unordered_map<size_t, std::vector<size_t>> children;  // in item order
  // Keyed by parent index, with kNoParent collecting the page control's items. Sheets are placed
  // from pages, not from here.
  for (size_t c = 0; c < n; ++c)
    if (!Items[c].IsSheet()) children[Items[c].ParentItem].push_back(c);
  std::vector<size_t> order;
  std::vector<bool> seen(n, false);
  // With a stack of its own: a file may nest boxes as deep as it has entries,
  // too deep for the call stack.
  auto visit = [&](size_t root) {
    std::vector<std::pair<const std::vector<size_t>*, size_t>> path;  // children, next position
    auto enter = [&](size_t parent) {
      auto kids = children.find(parent);
      if (kids != children.end()) path.emplace_back(&kids->second, 0);
    };
    enter(root);
    while (!path.empty()) {
      const std::vector<size_t>& kids = *path.back().first;
      const size_t at = path.back().second;
      if (at == kids.size()) {
        path.pop_back();
        continue;
      }
      ++path.back().second;
      const size_t c = kids[at];
      // Each item is emitted once, which ends the walk around a cycle of group boxes.
      if (seen[c]) continue;
      seen[c] = true;
      order.push_back(c);
      if (Items[c].IsGroupBox()) enter(c);
    }
  };
  // A page is marked seen before its contents, so a box naming the page as its child cannot pull
  // it in again.
  for (size_t p : pages) {
    seen[p] = true;
    order.push_back(p);
    visit(p);
  }
  visit(kNoParent);
  for (size_t i = 0; i < n; ++i)
    if (!seen[i]) order.push_back(i);  // inside a cycle: kept, on the page control
  // Pages, visited items and leftovers are disjoint, so order holds each old index exactly once
  // and newIndex is complete.
  std::vector<size_t> newIndex(n);
  for (size_t k = 0; k < order.size(); ++k) newIndex[order[k]] = k;
  std::vector<TProjectItem> sorted;
  sorted.reserve(n);
  for (size_t k : order) {
    TProjectItem it = std::move(Items[k]);
    if (it.ParentItem != kNoParent) it.ParentItem = newIndex[it.ParentItem];
    sorted.push_back(std::move(it));
  }
  Items = std::move(sorted);
  // A parent that comes after its child (a cycle) would not exist yet when
  // the child is made: such items go onto the page control.
  for (size_t i = 0; i < Items.size(); ++i)
    if (Items[i].ParentItem != kNoParent && Items[i].ParentItem >= i) {
      Items[i].ParentItem = kNoParent;
      Items[i].Parent = kPageControlName;
    }
  // Needs the parent-before-child order just established.
  LimitNesting(messages);
  int32_t page = 0;
  // Tab positions become dense, 0 to sheets-1, in the final order.
  for (auto& it : Items)
    if (it.IsSheet()) it.PageIndex = page++;
}

// Items come after their parents here, so one pass sees every parent's
// final depth. Moving an item up keeps it on the same sheet and after its new
// parent.
void TProjectDocument::LimitNesting(std::vector<std::string>* messages) {
  // Counts the group boxes enclosing each item. An item whose parent is a sheet or the page
  // control counts 0.
  std::vector<int32_t> boxes(Items.size(), 0);  // group boxes around the item
  for (size_t i = 0; i < Items.size(); ++i) {
    TProjectItem& it = Items[i];
    const size_t p = it.ParentItem;
    if (p == kNoParent || !Items[p].IsGroupBox()) continue;
    boxes[i] = boxes[p] + 1;
    if (boxes[i] <= kMaxGroupNesting) continue;
    // The item moves to its box's parent, which precedes the box and so precedes the item. Its
    // count is lowered to the box's, so anything inside a moved box is measured from its new
    // depth.
    it.ParentItem = Items[p].ParentItem;
    it.Parent = Items[it.ParentItem].Name;
    boxes[i] = boxes[p];
    Modified = true;
    if (messages)
      messages->push_back((it.Section.empty() ? it.Name : it.Section) + ": more than " +
                          std::to_string(kMaxGroupNesting) + " group boxes deep, moved into " +
                          Latin1ToUtf8(it.Parent));
  }
}

// ------------------------------------------------------------------ reading

TProjectReadResult ReadProjectText(std::string_view bytes) {
  // Ok starts true: section problems only add messages, and only a text with no project sections
  // fails.
  TProjectReadResult res;
  res.Ok = true;
  TIniContent content = TIniContent::Parse(DecodeProjectBytes(bytes));
  TProjectDocument& doc = res.Doc;
  auto& msg = res.Messages;

  // Random bytes, a parameter file or a HEX image would open as an empty
  // project; saved, it would replace the file the user picked by mistake.
  const auto& all = content.Sections();
  if (std::none_of(all.begin(), all.end(), [](const TIniContent::Section& s) {
        int64_t idx;
        return IniNameEquals(s.name, "Displays") || IsDriveSection(s.name) || ParseSectionIndex(s.name, idx);
      })) {
    res.Ok = false;
    res.NotAProject = true;
    res.Error = "not a project file";
    return res;
  }

  // Only key lines are copied. Comments and other lines in drive sections are not kept.
  for (const auto& s : content.Sections())
    if (IsDriveSection(s.name))
      for (const auto& e : s.entries)
        if (e.IsKey()) doc.DriveSections.Set(s.name, e.key, e.value);

  // With Count 5, Display0 to Display4 are read, and Display5 or above is ignored. A missing Count
  // uses kDefaultProjectCount.
  int32_t count = kDefaultProjectCount;
  if (const TIniContent::Entry* e = content.FindEntry("Displays", "Count")) {
    constexpr int32_t kBad = INT32_MIN;
    count = IniStrToIntDef(e->value, kBad);
    if (count == kBad) {
      msg.push_back("Displays: \"Count\" is not a number: \"" + Cp1252ToUtf8(e->value) + "\"");
      count = kDefaultProjectCount;
    } else if (count < 0) {
      msg.push_back("Displays: \"Count\" is negative: " + std::to_string(count));
      count = 0;
    } else if (count > kMaxProjectEntries) {
      msg.push_back("Displays: \"Count\" " + std::to_string(count) + " limited to " +
                    std::to_string(kMaxProjectEntries));
      count = kMaxProjectEntries;
    }
  }

  // Only the sections that exist are visited, so a huge count costs nothing.
  std::vector<std::pair<int64_t, const TIniContent::Section*>> sections;
  for (const auto& s : content.Sections()) {
    int64_t idx;
    if (ParseSectionIndex(s.name, idx) && idx < count) sections.emplace_back(idx, &s);
  }
  // The sort is stable, so among equal indices the section that comes first in the file is the one
  // read.
  std::stable_sort(sections.begin(), sections.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  std::set<std::string> names;
  // emplace keeps the first container of a name, matching Normalize's choice.
  std::unordered_map<std::string, size_t> containers;  // the first sheet or group box of a name
  auto findContainer = [&](const std::string& name) -> size_t {
    auto it = containers.find(name);
    return it == containers.end() ? kNoParent : it->second;
  };
  auto addItem = [&](TProjectItem item) {
    if (item.IsSheet() || item.IsGroupBox()) containers.emplace(item.Name, doc.Items.size());
    doc.Items.push_back(std::move(item));
  };

  for (size_t si = 0; si < sections.size(); ++si) {
    if (si > 0 && sections[si].first == sections[si - 1].first) continue;  // "Display01" beside "Display1"
    const TIniContent::Section& sec = *sections[si].second;
    try {
      TSectionReader r(sec, msg);
      TProjectItem it;
      it.Section = sec.name;
      const std::string* control = r.Raw("Control");
      // A non-empty "Control" takes precedence over "ClassName".
      if (control && !control->empty()) {
        it.Class = DisplayClassFromControl(*control);
      } else if (const std::string* cls = r.Raw("ClassName")) {
        it.Class = DisplayClassFromClassName(*cls);
      }
      if (it.Class == dcNone) {
        const std::string* what = control && !control->empty() ? control : r.Raw("ClassName");
        r.Note(what ? "unknown control \"" + Cp1252ToUtf8(*what) + "\", skipped" : "no control, skipped");
        continue;
      }
      if (it.IsSheet()) ReadSheet(r, it);
      else ReadDisplay(r, it);

      if (!it.IsSheet()) {
        // A group that the project's group table names differently is not
        // the same group: the number no longer matches any.
        std::string gn = doc.GroupTableName(it.Target, it.GroupNr);
        // Example: an item with GroupNr 5 whose target's table names group 5 differently becomes
        // GroupNr 105.
        if (!gn.empty() && gn != it.Group) it.GroupNr += 100;

        std::string parent = it.Parent;
        // "DUMMY" is ReadDisplay's default for a missing Parent.
        if (parent.empty() || parent == "DUMMY") parent = kLostPageName;
        if (parent == kPageControlName) {
          it.ParentItem = kNoParent;
        } else {
          size_t p = findContainer(parent);
          if (p == kNoParent) {
            msg.push_back("Parent " + Latin1ToUtf8(parent) + " not found!");
            // A display already has that name: the page gets one of its own.
            if (names.count(parent))
              parent = UniqueComponentName(parent + "_", [&](const std::string& n) { return names.count(n) > 0; });
            // The placeholder sheet goes before the item and into containers, so later displays
            // naming the same parent find it instead of creating another. Its caption tells a
            // missing parent apart from a name that had to be changed.
            TProjectItem page;
            page.Class = dcSheet;
            page.Name = parent;
            page.Parent = kPageControlName;
            page.Caption = parent == kLostPageName ? kMissingPageCaption : kBrokenParametersCaption;
            page.Placeholder = true;
            page.Height = page.Width = 0;
            names.insert(parent);
            addItem(std::move(page));
            doc.Modified = true;
            p = doc.Items.size() - 1;
            msg.push_back("Dummy Page " + Latin1ToUtf8(parent) + " created!");
          }
          it.ParentItem = p;
        }
        // The stored name may differ from the one read, after UniqueComponentName.
        it.Parent = parent;
      }
      // After the parent: a display naming itself as its parent gave the page that name.
      if (!it.Name.empty() && !names.insert(it.Name).second) {
        r.Note("name \"" + Latin1ToUtf8(it.Name) + "\" used twice, renamed");
        // An emptied name is not added to names, so several cleared items do not collide.
        it.Name.clear();
        doc.Modified = true;
      }
      addItem(std::move(it));
    } catch (const std::exception& e) {
      msg.push_back(sec.name + ": skipped (" + e.what() + ")");
    }
  }
  // Normalize resolves parents again by name and reorders the items.
  doc.Normalize(&msg);
  return res;
}

// stat comes first, so a directory, pipe or device is refused before opening, where reading could
// block or never end.
TProjectReadResult ReadProjectFile(const std::string& path) {
  TProjectReadResult res;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    res.Error = "Cannot open " + path + ": " + ErrnoText(errno);
    return res;
  }
  if (!S_ISREG(st.st_mode)) {  // a folder, or a pipe or device that would never end
    res.Error = "Cannot open " + path + (S_ISDIR(st.st_mode) ? ": it is a directory" : ": not a regular file");
    return res;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    res.Error = "Cannot open " + path + ": " + ErrnoText(errno);
    return res;
  }
  std::string bytes;
  char buf[65536];
  // The final partial chunk makes read() return false but still sets gcount(), so it is appended.
  // The size is checked per chunk, so at most the limit plus 64 KiB is held.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    bytes.append(buf, static_cast<size_t>(in.gcount()));
    if (bytes.size() > kMaxProjectFileBytes) {
      res.Error = "Cannot open " + path + ": larger than " + std::to_string(kMaxProjectFileBytes >> 20) + " MB";
      return res;
    }
  }
  // bad() separates a read error from the normal end of file, which sets only eof and fail.
  if (in.bad()) {
    res.Error = "Cannot read " + path + ": " + ErrnoText(errno);
    return res;
  }
  res = ReadProjectText(bytes);
  if (res.NotAProject) res.Error = path + " is not a project file";
  return res;
}

// ------------------------------------------------------------------ writing

namespace {

// Output always uses CR LF, whatever the file read had, with a blank line between sections.
class TWriter {
 public:
  void Section(const std::string& name) {
    if (!out_.empty()) out_ += "\r\n";
    out_ += "[" + name + "]\r\n";
  }
  void Key(const char* key, const std::string& fileValue) {
    out_ += key;
    out_ += '=';
    out_ += fileValue;
    out_ += "\r\n";
  }
  void Text(const char* key, const std::string& latin1) { Key(key, FileValue(latin1)); }
  void Int(const char* key, int64_t v) { Key(key, std::to_string(v)); }
  std::string& Out() { return out_; }

 private:
  std::string out_;
};

// Fixed order: Global, DriveModes, then 0Groups to 9Groups, then the descriptions and parents in
// the same way. Drive sections not on this list, and listed ones with no keys, are not written.
// Values are already CP1252, so only line breaks are blanked.
void WriteDriveSections(TWriter& w, const TIniContent& drive) {
  std::vector<std::string> order = {"Global", "DriveModes"};
  for (const char* kind : {"Groups", "GroupDescriptions", "GroupParents"})
    for (int t = 0; t <= 9; ++t) order.push_back(std::to_string(t) + kind);
  for (const auto& name : order) {
    const TIniContent::Section* s = drive.FindSection(name);
    if (!s || std::none_of(s->entries.begin(), s->entries.end(), [](const auto& e) { return e.IsKey(); }))
      continue;
    w.Section(name);
    for (const auto& e : s->entries) {
      if (!e.IsKey()) continue;
      std::string v = e.value;
      for (char& c : v)
        if (c == '\r' || c == '\n') c = ' ';
      w.Key(e.key.c_str(), v);
    }
  }
}

}  // namespace

// Sections are renumbered Display0 upwards in item order, and Count is the item count. Gaps and
// the section names read are not kept. UserClass 0, Height 23 and Width 168 are omitted because
// ReadDisplay supplies them as defaults.
std::string WriteProjectText(const TProjectDocument& doc) {
  TWriter w;
  WriteDriveSections(w, doc.DriveSections);
  w.Section("Displays");
  w.Int("Count", static_cast<int64_t>(doc.Items.size()));
  for (size_t i = 0; i < doc.Items.size(); ++i) {
    const TProjectItem& it = doc.Items[i];
    w.Section("Display" + std::to_string(i));
    w.Key("Control", ControlKeyword(it.Class));
    if (it.IsSheet()) {
      w.Text("Name", it.Name);
      w.Text("Parent", it.Parent.empty() ? std::string(kPageControlName) : it.Parent);
      w.Text("Caption", it.Caption);
      w.Int("Height", it.Height);
      w.Int("Width", it.Width);
      w.Int("Top", it.Top);
      w.Int("Left", it.Left);
      w.Int("PageIndex", it.PageIndex);
      w.Int("ClientTop", it.ClientTop);
      w.Int("ClientLeft", it.ClientLeft);
      continue;
    }
    w.Int("Index", it.Index);
    w.Text("FwName", it.FwName);
    w.Int("Checksum", it.Checksum);
    w.Text("Group", it.Group);
    w.Int("GroupNr", it.GroupNr);
    w.Int("TypeNr", it.TypeNr);
    if (it.UserClass != 0) w.Int("UserClass", it.UserClass);
    w.Int("Target", it.Target);
    w.Text("Name", it.Name);
    w.Text("Parent", it.Parent);
    w.Text("Caption", it.Caption);
    w.Text("ControlProperties", it.ControlProperties);
    if (it.Height != 23) w.Int("Height", it.Height);
    if (it.Width != 168) w.Int("Width", it.Width);
    w.Int("Top", it.Top);
    w.Int("Left", it.Left);
    if (IsNumericClass(it.Class)) w.Int("DigLeft", it.DigLeft);
  }
  return std::move(w.Out());
}

// Example: "plant.prj" and 2 give "plant.prj.bak2".
std::string ProjectBackupName(const std::string& path, int n) { return path + ".bak" + std::to_string(n); }

// Messages name pathIn, the path the user chose, even when a link was followed. When realpath
// fails, the link path itself is used.
bool SaveProjectFile(const std::string& pathIn, const TProjectDocument& doc, std::string& error) {
  // A link stays a link: the file it points to is what gets replaced.
  std::string path = pathIn;
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      path = real;
      ::free(real);
    }
  }
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    error = "Cannot save " + pathIn + ": it is not a regular file";
    return false;
  }
  const std::string bytes = WriteProjectText(doc);
  // The complete new file lies beside the old one, flushed, before anything
  // else changes.
  const std::string fresh = path + ".saving";
  // Until the rename below, the old file is untouched, so a failure here leaves it as it was.
  if (!WriteFileAtomically(fresh, bytes, error)) {
    error = "Cannot save " + pathIn + ": " + error;
    return false;
  }
  if (exists) {
    ::chmod(fresh.c_str(), st.st_mode & 07777);  // the project keeps its permissions
    // Failures of the rotation are not fatal: the new file still goes in.
    std::remove(ProjectBackupName(path, kProjectBackups - 1).c_str());
    // Shifts bak(n-1) to bak(n) from the top down, after the oldest was removed, so no backup
    // overwrites one not yet moved.
    for (int n = kProjectBackups - 1; n >= 1; --n)
      std::rename(ProjectBackupName(path, n - 1).c_str(), ProjectBackupName(path, n).c_str());
    std::remove(ProjectBackupName(path, 0).c_str());
    // A hard link makes bak0 the current file without copying it. The rename below then replaces
    // only the directory entry at path.
    if (::link(path.c_str(), ProjectBackupName(path, 0).c_str()) != 0) {
      // No hard links here: copy instead, the previous file stays in place.
      std::ifstream in(path, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      std::string ignored;
      WriteFileAtomically(ProjectBackupName(path, 0), ss.str(), ignored);
    }
  }
  // When this fails, the ".saving" file is removed. The old file is still at path, and the backups
  // have already rotated.
  if (std::rename(fresh.c_str(), path.c_str()) != 0) {
    error = "Cannot replace " + pathIn + ": " + ErrnoText(errno);
    std::remove(fresh.c_str());
    return false;
  }
  return true;
}

// Strips an extension only when the dot lies in the last path component and is not its first
// character. "dir/plant.ini" loses ".ini", ".x" and "a.b/c" keep theirs, and the project extension
// is appended. A relative result is prefixed with currentDir, or "." when that is empty.
std::string ProjectFileFromArgument(const std::string& arg, const std::string& currentDir) {
  std::string p = arg;
  size_t slash = p.rfind('/');
  size_t dot = p.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot > (slash == std::string::npos ? 0 : slash + 1))
    p.erase(dot);
  p += std::string(".") + kProjectExtension;
  if (!p.empty() && p[0] != '/') p = (currentDir.empty() ? std::string(".") : currentDir) + "/" + p;
  return p;
}

// Returns the first UntitledN with the project extension that does not exist in dir. At N =
// 1000000 it returns that path whether or not it exists.
std::string FirstFreeUntitled(const std::string& dir) {
  for (int i = 0;; ++i) {
    std::string p = dir + "/Untitled" + std::to_string(i) + "." + kProjectExtension;
    if (::access(p.c_str(), F_OK) != 0 || i == 1000000) return p;
  }
}

}  // namespace zeb7
