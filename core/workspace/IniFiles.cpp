/*
 * Reads, edits and writes INI files while keeping their layout. TIniContent parses text into a
 * preamble and sections of entries, where key lines are indexed by lower-cased name and every
 * other line is kept verbatim, so Serialize gives back unchanged lines as they were.
 * TCustomIniFile adds typed reads and writes and loading and atomic saving, over ReadString,
 * WriteString and the section lists. TIniFile reads the whole file on every call and rewrites it
 * on every change. TMemIniFile reads once, changes only memory, and writes on UpdateFile.
 */
#include "workspace/IniFiles.h"

#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace zeb7 {

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The form names are looked up by: equal for IniNameEquals.
std::string Folded(const std::string& name) {
  std::string f = name;
  for (char& c : f) c = AsciiLower(c);
  return f;
}

// Blanks and control characters around names and values are not part of them.
std::string TrimBlanks(const std::string& s) {
  // Every byte up to 32 is trimmed; bytes of 128 and above stay, since they are compared as
  // unsigned.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

}  // namespace

// Only A..Z are folded, so names with other letters must match byte for byte.
bool IniNameEquals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// Leading and trailing blanks are ignored; any other stray character, as in "12ab", gives def.
int32_t IniStrToIntDef(const std::string& text, int32_t def) {
  std::string s = TrimBlanks(text);
  size_t i = 0;
  bool neg = false;
  // A sign may come before a "$" or "0x" prefix: "-$10" gives -16.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A sign or prefix with no digits after it, as in "$" or "-", gives def.
  if (i >= s.size()) return def;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    char c = AsciiLower(s[i]);
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return def;
    v = v * base + d;
    // Stopping just past 32 bits keeps the 64-bit sum from overflowing on long digit strings.
    if (v > 0x100000000LL) return def;
  }
  if (neg) v = -v;
  // Hexadecimal spells the bit pattern: $FFFFFFFF is -1, as in 32-bit arithmetic.
  if (base == 16 && !neg && v <= 0xFFFFFFFFLL) return static_cast<int32_t>(static_cast<uint32_t>(v));
  // "-2147483648" fits and is returned; "4294967295" in decimal gives def.
  if (v < INT32_MIN || v > INT32_MAX) return def;
  return static_cast<int32_t>(v);
}

// ---------------------------------------------------------------- TIniContent

namespace {

bool IsBlank(const std::string& line) { return TrimBlanks(line).empty(); }

// Where a new key goes: after the section's last non-blank line, so the blank
// line that parts it from the next section stays below it.
size_t InsertPosition(const TIniContent::Section& s) {
  // Example: entries "a=1", ";note", "", "" give 2, so the new key goes right after ";note".
  size_t n = s.entries.size();
  while (n > 0 && !s.entries[n - 1].IsKey() && IsBlank(s.entries[n - 1].line)) --n;
  return n;
}

}  // namespace

TIniContent TIniContent::Parse(const std::string& text) {
  TIniContent c;
  Section* cur = nullptr;
  auto keep = [&](const std::string& raw) {
    // Lines before the first section go to the preamble; later ones become keyless entries of the
    // current section.
    if (cur) cur->entries.push_back(Entry{"", "", raw});
    else c.preamble_.push_back(raw);
  };
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string raw = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    // Both LF and CRLF files split into the same lines.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string line = TrimBlanks(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') {
      keep(raw);
      continue;
    }
    if (line[0] == '[') {
      size_t close = line.find(']');
      if (close == std::string::npos) {
        // A "[" without "]" opens a broken section: it is never indexed, and key lines under it
        // stay plain lines that cannot be found.
        cur = &c.AddSection(Section{"", {}, raw, true, {}});
        continue;
      }
      std::string name = TrimBlanks(line.substr(1, close - 1));
      // A repeated section name continues the first section of that name, so its later keys join
      // that section's index.
      cur = c.FindSection(name);
      if (!cur) cur = &c.AddSection(Section{name, {}, raw, false, {}});
      continue;
    }
    size_t eq = line.find('=');
    std::string key = eq == std::string::npos ? "" : TrimBlanks(line.substr(0, eq));
    // A line without "=", with an empty key, or outside any usable section is kept as it is.
    if (key.empty() || !cur || cur->broken) {
      keep(raw);
      continue;
    }
    // The first occurrence counts; the others stay as lines.
    if (cur->keyIndex.count(Folded(key))) keep(raw);
    else AddKey(*cur, cur->entries.size(), Entry{key, TrimBlanks(line.substr(eq + 1)), raw});
  }
  return c;
}

TIniContent::Section& TIniContent::AddSection(Section s) {
  // emplace does not overwrite, so when two sections share a name, lookups find the first.
  if (!s.broken) sectionIndex_.emplace(Folded(s.name), sections_.size());  // the first of a name is found
  sections_.push_back(std::move(s));
  return sections_.back();
}

void TIniContent::AddKey(Section& s, size_t at, Entry e) {
  // Only uninterpreted lines follow `at` (InsertPosition), so no key moves.
  s.keyIndex.emplace(Folded(e.key), at);
  s.entries.insert(s.entries.begin() + std::ptrdiff_t(at), std::move(e));
}

// Indexes shift when a section is erased, so the whole map is rebuilt from positions.
void TIniContent::ReindexSections() {
  sectionIndex_.clear();
  for (size_t i = 0; i < sections_.size(); ++i)
    if (!sections_[i].broken) sectionIndex_.emplace(Folded(sections_[i].name), i);
}

std::string TIniContent::Serialize(const std::string& eol) const {
  std::string out;
  for (const auto& l : preamble_) out += l + eol;
  // An empty preamble counts as blank, so a section added to an empty file gets no leading blank
  // line.
  bool lastBlank = preamble_.empty() || IsBlank(preamble_.back());
  for (const auto& s : sections_) {
    // A section read from the file keeps its layout; one the program adds gets
    // a blank line before it.
    if (s.header.empty() && !lastBlank) out += eol;
    out += (s.header.empty() ? "[" + s.name + "]" : s.header) + eol;
    lastBlank = false;
    for (const auto& e : s.entries) {
      // A key read from the file keeps its original line; a new or changed key is written as
      // "key=value" with no spaces.
      if (!e.IsKey()) out += e.line + eol;
      else if (!e.line.empty()) out += e.line + eol;
      else out += e.key + "=" + e.value + eol;
      // A key line counts as non-blank, so a section added after it gets its separating blank
      // line.
      lastBlank = !e.IsKey() && IsBlank(e.line);
    }
  }
  return out;
}

const TIniContent::Section* TIniContent::FindSection(const std::string& name) const {
  auto it = sectionIndex_.find(Folded(name));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

TIniContent::Section* TIniContent::FindSection(const std::string& name) {
  auto it = sectionIndex_.find(Folded(name));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

const TIniContent::Entry* TIniContent::FindEntry(const std::string& section,
                                                 const std::string& key) const {
  const Section* s = FindSection(section);
  if (!s) return nullptr;
  auto it = s->keyIndex.find(Folded(key));
  return it == s->keyIndex.end() ? nullptr : &s->entries[it->second];
}

// A missing section is created with an empty header, which Serialize writes as "[section]" with a
// blank line before it.
void TIniContent::Set(const std::string& section, const std::string& key,
                      const std::string& rawValue) {
  // A line break inside a value would split it into garbage lines on the next read.
  std::string value = rawValue;
  for (auto& ch : value)
    if (ch == '\r' || ch == '\n') ch = ' ';
  Section* s = FindSection(section);
  if (!s) s = &AddSection(Section{section, {}, "", false, {}});
  if (auto it = s->keyIndex.find(Folded(key)); it != s->keyIndex.end()) {
    Entry& e = s->entries[it->second];
    // A changed value loses the original line, spacing and trailing text included, because the
    // line is rebuilt from key and value.
    if (e.value != value) e.line.clear();  // an unchanged line keeps its spelling
    e.value = value;
    return;
  }
  // A new key keeps the caller's spelling of its name.
  AddKey(*s, InsertPosition(*s), Entry{key, value, ""});
}

bool TIniContent::DeleteKey(const std::string& section, const std::string& key) {
  Section* s = FindSection(section);
  if (!s) return false;
  auto it = s->keyIndex.find(Folded(key));
  if (it == s->keyIndex.end()) return false;
  const size_t at = it->second;
  s->entries.erase(s->entries.begin() + std::ptrdiff_t(at));
  s->keyIndex.erase(it);
  // Entries after the erased one move down one place, so their indexes drop by one.
  for (auto& [k, i] : s->keyIndex)
    if (i > at) --i;
  return true;
}

// Only indexed sections can be erased, so a broken section is never removed by name.
bool TIniContent::EraseSection(const std::string& section) {
  auto it = sectionIndex_.find(Folded(section));
  if (it == sectionIndex_.end()) return false;
  sections_.erase(sections_.begin() + std::ptrdiff_t(it->second));
  ReindexSections();
  return true;
}

// ------------------------------------------------------------- TCustomIniFile

int32_t TCustomIniFile::ReadInteger(const std::string& section, const std::string& key,
                                    int32_t def) const {
  // An empty or missing value gives def; a value that does not parse also gives def, through
  // IniStrToIntDef.
  std::string v = ReadString(section, key, "");
  if (v.empty()) return def;
  return IniStrToIntDef(v, def);
}

void TCustomIniFile::WriteInteger(const std::string& section, const std::string& key,
                                  int32_t value) {
  WriteString(section, key, std::to_string(value));
}

bool TCustomIniFile::ReadBool(const std::string& section, const std::string& key,
                              bool def) const {
  // Any non-zero number reads as true: "2" and "$FF" give true, while "yes" gives def.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

// These go through the virtual lists, so for TIniFile each call reads the whole file.
bool TCustomIniFile::SectionExists(const std::string& section) const {
  for (const auto& s : ReadSections())
    if (IniNameEquals(s, section)) return true;
  return false;
}

bool TCustomIniFile::ValueExists(const std::string& section, const std::string& key) const {
  for (const auto& k : ReadSection(section))
    if (IniNameEquals(k, key)) return true;
  return false;
}

bool TCustomIniFile::LoadFile(TIniContent& content, std::string& eol) const {
  // The file is read in binary so that CR bytes reach Parse and the line end can be detected.
  std::ifstream in(fileName_, std::ios::binary);
  if (!in) {
    content.Clear();
    // A missing file reads as empty; anything else is worth telling.
    if (errno != ENOENT && !fileName_.empty()) {
      lastError_ = "Cannot read " + fileName_ + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  size_t nl = text.find('\n');
  // The first line break decides the line end for saving; text without one keeps the eol the
  // caller passed in.
  if (nl != std::string::npos) eol = (nl > 0 && text[nl - 1] == '\r') ? "\r\n" : "\n";
  content = TIniContent::Parse(text);
  return true;
}

bool TCustomIniFile::SaveFile(const TIniContent& content, const std::string& eol) {
  if (fileName_.empty()) {
    lastError_ = "Cannot write an INI file without a name";
    return false;
  }
  std::string why;
  if (!WriteFileAtomically(fileName_, content.Serialize(eol), why)) {
    // The user's text names the file once and the system's reason.
    const size_t colon = why.rfind(": ");
    lastError_ = "Cannot write " + fileName_ + ": " + (colon == std::string::npos ? why : why.substr(colon + 2));
    return false;
  }
  // A successful save clears any earlier error.
  lastError_.clear();
  return true;
}

// ------------------------------------------------------------------ TIniFile

TIniContent TIniFile::Load(std::string* eol) const {
  TIniContent c;
  // A file that does not exist yet is written with CRLF line ends.
  std::string e = "\r\n";
  // A failed load leaves c empty, so reads then give their defaults.
  LoadFile(c, e);
  if (eol) *eol = e;
  return c;
}

template <class F>
void TIniFile::Modify(F&& change) {
  std::string eol = "\r\n";
  TIniContent c;
  // Each change reads, edits and writes the whole file. The lambda's false, for a key or section
  // that is not there, skips the write.
  if (!LoadFile(c, eol)) return;  // never overwrite a file we could not read
  if (change(c)) SaveFile(c, eol);
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  TIniContent c = Load();
  const auto* e = c.FindEntry(section, key);
  return e ? e->value : def;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  Modify([&](TIniContent& c) {
    c.Set(section, key, value);
    return true;
  });
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> keys;
  TIniContent c = Load();
  if (const auto* s = c.FindSection(section))
    for (const auto& e : s->entries)
      if (e.IsKey()) keys.push_back(e.key);
  return keys;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  TIniContent c = Load();
  for (const auto& s : c.Sections())
    if (!s.broken) names.push_back(s.name);
  return names;
}

void TIniFile::EraseSection(const std::string& section) {
  Modify([&](TIniContent& c) { return c.EraseSection(section); });
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
  Modify([&](TIniContent& c) { return c.DeleteKey(section, key); });
}

// --------------------------------------------------------------- TMemIniFile

TMemIniFile::TMemIniFile(std::string fileName) : TCustomIniFile(std::move(fileName)) {
  // A failed load leaves the content empty and lastError_ set; later writes then build a new file
  // from nothing.
  LoadFile(content_, eol_);
}

std::string TMemIniFile::ReadString(const std::string& section, const std::string& key,
                                    const std::string& def) const {
  const auto* e = content_.FindEntry(section, key);
  return e ? e->value : def;
}

void TMemIniFile::WriteString(const std::string& section, const std::string& key,
                              const std::string& value) {
  content_.Set(section, key, value);
}

std::vector<std::string> TMemIniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> keys;
  if (const auto* s = content_.FindSection(section))
    for (const auto& e : s->entries)
      if (e.IsKey()) keys.push_back(e.key);
  return keys;
}

std::vector<std::string> TMemIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (const auto& s : content_.Sections())
    if (!s.broken) names.push_back(s.name);
  return names;
}

void TMemIniFile::EraseSection(const std::string& section) { content_.EraseSection(section); }

void TMemIniFile::DeleteKey(const std::string& section, const std::string& key) {
  content_.DeleteKey(section, key);
}

// Nothing reaches the disk before this call; until then every change lives only in content_.
bool TMemIniFile::UpdateFile() { return SaveFile(content_, eol_); }

}  // namespace zeb7
