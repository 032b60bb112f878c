/*
 * Runs the per-target synchronisation that decides when the drive's string tables and parameter
 * descriptors are read again. Each version answer advances its target through the TProjState
 * stages: type plate, version comparison, group names, descriptions, parents, parameter
 * descriptors, done. Each stage requests its strings and waits for 100 percent verified. A changed
 * global checksum from target 0 resets the whole database unless a full search is already running;
 * repeated refusals, or too many answers while busy, mark a target absent. The project state is
 * the lowest state among present targets, and it drives the progress values, the log and the
 * refresh broadcasts. Counts and group strings are also written to and read from a project INI
 * file.
 */
#include "model/FrmProjectDatabase.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <mutex>

#include "model/CacheBinding.h"
#include "model/ModelEvents.h"
#include "link/TelegramData.h"
#include "link/TextCodec.h"
#include "model/UParam.h"
#include "model/UParamGrp.h"
#include "workspace/IniFiles.h"

namespace zeb7 {

namespace {

// Version answers a target may receive without changing stage before it is marked absent and set
// done.
constexpr int kMaxVersionAnswersWhileBusy = 2000;
// String indices travel as 16-bit words; a larger count in a project file is not the drive's.
constexpr int32_t kMaxStringCount = 65536;

// Keys of the "Global" section. Section prefixes them with the target number, as in "0Version" or
// "3GroupCount"; WriteToIniFile and ReadFromIniFile index this array in the same order.
const char* const kGlobalKeys[] = {"Version", "Checksum", "DriveModeCount", "GroupCount", "TypePlateCount"};

// Trims blanks and control characters, then accepts an optional sign and an optional "$" or "0x"
// hex prefix. Anything left unparsed returns def.
int32_t ParseIniInt(const std::string& s, int32_t def) {
  std::string_view v(s);
  while (!v.empty() && static_cast<unsigned char>(v.front()) <= ' ') v.remove_prefix(1);
  while (!v.empty() && static_cast<unsigned char>(v.back()) <= ' ') v.remove_suffix(1);
  bool neg = false;
  if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
    neg = v.front() == '-';
    v.remove_prefix(1);
  }
  int base = 10;
  if (!v.empty() && v.front() == '$') {
    base = 16;
    v.remove_prefix(1);
  } else if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    base = 16;
    v.remove_prefix(2);
  }
  if (v.empty()) return def;
  int64_t n = 0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), n, base);
  if (ec != std::errc() || ptr != v.data() + v.size()) return def;
  // A negative hex value such as "-$10" skips the bit-pattern case below and gives -16 through the
  // range check.
  if (neg) n = -n;
  // Positive hex values up to 0xFFFFFFFF keep their bit pattern: "$FFFFFFFF" gives -1, while
  // decimal "4294967295" is out of int32 range and gives def.
  if (base == 16 && !neg && n <= 0xFFFFFFFFLL) return static_cast<int32_t>(static_cast<uint32_t>(n));
  if (n < INT32_MIN || n > INT32_MAX) return def;
  return static_cast<int32_t>(n);
}

// Target 2 and "Groups" give "2Groups".
std::string Section(int target, const char* name) { return std::to_string(target) + name; }

// One key per held string, named by the string's own index rather than its list position, so gaps
// in the list survive a write and a read.
void WriteList(TCustomIniFile& ini, const std::string& section, const TControllerStringList& list) {
  for (int pos = 0; pos < list.Count(); ++pos) {
    const TControllerString* s = list.At(pos);
    ini.WriteString(section, std::to_string(s->iMyIndex), Latin1ToCp1252(s->sCaption));
  }
}

// Reads keys 0 to count-1, with count capped at kMaxStringCount. A negative count reads nothing,
// and a missing or empty entry leaves that index unset.
void ReadList(const TCustomIniFile& ini, const std::string& section, int32_t count, TControllerStringList& list) {
  count = std::min(count, kMaxStringCount);
  for (int32_t i = 0; i < count; ++i) {
    std::string v = ini.ReadString(section, std::to_string(i), "");
    if (!v.empty()) list.SetControllerString(i, Cp1252ToLatin1(v));
  }
}

}  // namespace

const char* ProjStateName(TProjState state) {
  switch (state) {
    case statLoadingPrj: return "statLoadingPrj";
    case statVolatileStrings: return "statVolatileStrings";
    case statComparingVersion: return "statComparingVersion";
    case statComparingGroups: return "statComparingGroups";
    case statComparingGroupDescr: return "statComparingGroupDescr";
    case statComparingGroupParents: return "statComparingGroupParents";
    case statComparingParameters: return "statComparingParameters";
    case statDone: return "statDone";
  }
  return "?";
}

void TTargetInfo::Clear() {
  fNotPresent = false;
  fVersionSeen = false;
  iNakCount = 0;
  iVersionCount = 0;
  TargetState = statLoadingPrj;
  Version = 0;
  ParamVersion = 0;
  Checksum = 0;
  TypePlateCount = 0;
  DriveModeCount = 0;
  GroupCount = 0;
  ParamCount = 0;
  fCacheTried = false;
  fFromCache = false;
  fCacheContradicted = false;
}

TFrmProjectState::TFrmProjectState(TModelContext& ctx, TTargetInfoArray& targets, TParameterList& params,
                                   TStringLists& strings)
    : ctx_(ctx), targets_(targets), params_(params), strings_(strings) {}

// Prints bits 24..27 before the dash, then bits 20..23, 16..19, 12..15 and 8..11, then the low
// byte in hex without padding. For example, 0x12345678 gives "ZEB2-345678", and the top nibble is
// not shown.
std::string TFrmProjectState::FirmwareName(uint32_t v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "ZEB%X-%X%X%X%X%X", (v >> 24) & 15, (v >> 20) & 15, (v >> 16) & 15,
                (v >> 12) & 15, (v >> 8) & 15, v & 255);
  return buf;
}

void TFrmProjectState::Log(const std::string& line) {
  lines_.push_back(line);
  ctx_.LogLine(line);
}

// Exceptions from OnChanged are swallowed, so a front end cannot abort the version handling or
// reset that calls this.
void TFrmProjectState::Changed() {
  try {
    if (OnChanged) OnChanged();
  } catch (...) {
  }
}

// Every stage change restarts the busy count that HandleVersionTelegram compares with
// kMaxVersionAnswersWhileBusy; direct writes to TargetState elsewhere leave the count running.
void TFrmProjectState::SetTargetState(TTargetInfo& ti, TProjState state) {
  ti.TargetState = state;
  ti.iVersionCount = 0;
}

// Lowest state among present targets, or statDone when none is present. For example, one target at
// statDone and one at statComparingGroups give statComparingGroups.
void TFrmProjectState::RecomputeProjState() {
  TProjState least = statDone;
  for (const auto& ti : targets_)
    if (!ti.fNotPresent) least = std::min<TProjState>(least, ti.TargetState);
  projState_ = least;
}

// Frees all strings and parameters and clears every target, so all of them restart at
// statLoadingPrj with checksum 0. The cache binding, if any, is told as well.
void TFrmProjectState::Reset() {
  std::lock_guard lock(ctx_.Mutex);
  Log("********* Reset ****************");
  strings_.FreeAll();
  params_.FreeAll();
  for (auto& ti : targets_) ti.Clear();
  if (cache_) cache_->OnReset();
  projState_ = statLoadingPrj;
  updateInProgress_ = false;
  getAllParameters_ = false;
  allParametersRead_ = false;
  Changed();
}

// Unlike Reset, keeps the held strings, parameters and checksums. Every target moves to
// statVolatileStrings, where the next version answer requests the type plate again.
void TFrmProjectState::Restart() {
  std::lock_guard lock(ctx_.Mutex);
  Log("********* RESTART ****************");
  projState_ = statVolatileStrings;
  for (auto& ti : targets_) ti.TargetState = statVolatileStrings;
}

// Ignored once a full read has finished. Otherwise it moves every target to statComparingGroups
// and sets getAllParameters_, which makes statComparingVersion continue past a matching checksum;
// the log line is written only once.
void TFrmProjectState::SearchParams() {
  std::lock_guard lock(ctx_.Mutex);
  if (allParametersRead_) return;
  if (!getAllParameters_) Log("********* SearchParams ****************");
  getAllParameters_ = true;
  for (auto& ti : targets_) ti.TargetState = statComparingGroups;
}

// Broadcasts WM_REFRESH_DISPLAYS with 0 only on the first call of an update; the repeated calls
// from each stage do nothing.
void TFrmProjectState::BeginDatabaseUpdate() {
  if (updateInProgress_) return;
  updateInProgress_ = true;
  ctx_.Broadcast(WM_REFRESH_DISPLAYS, 0);
}

// The broadcast carries 2 when a full parameter search has completed, and 1 otherwise.
void TFrmProjectState::EndDatabaseUpdate() {
  if (!updateInProgress_) return;
  if (getAllParameters_) allParametersRead_ = true;
  updateInProgress_ = false;
  ctx_.Broadcast(WM_REFRESH_DISPLAYS, allParametersRead_ ? 2 : 1);
}

bool TFrmProjectState::HandleVersionTelegram(const TTelegram& tele) {
  if (tele.bCommand != kCmdVersion || tele.bTarget >= kTargetCount) return false;
  // A refusal carries the request's empty data; read as a version it would look
  // like a changed checksum and wipe the whole database.
  if (tele.ttType == ttNak) return false;
  std::lock_guard lock(ctx_.Mutex);
  const int t = tele.bTarget;
  TTargetInfo& ti = targets_[t];
  // word(n) is the signed 16-bit value at byte 2n, so 0xFFFF reads as -1. The counts below come
  // from bytes 8, 10, 12, 18 and 22.
  auto word = [&](int n) { return static_cast<int32_t>(static_cast<int16_t>(tdata::Word(tele, 2 * n))); };
  const uint32_t gc = tdata::DWord(tele, 4);
  const uint32_t version = tdata::DWord(tele, 0);

  ti.fVersionSeen = true;
  ti.Version = version;
  // Only target 0's global checksum can reset the whole database.
  if (t == 0) {
    if (ti.Checksum != gc && !getAllParameters_) {
      Reset();
      // SearchParams moves every target to statComparingGroups, so this same answer continues
      // below with the group stage instead of stopping at statLoadingPrj.
      SearchParams();
      // the answer in hand still names this firmware
      ti.fVersionSeen = true;
      ti.Version = version;
    }
    firmwareLabel_ = FirmwareName(targets_[0].Version);
    ++versionAnswers_;
  }
  ti.DriveModeCount = word(4);
  ti.GroupCount = word(5);
  ti.TypePlateCount = word(6);
  ti.ParamVersion = word(9);
  ti.ParamCount = word(11);
  ti.iNakCount = 0;
  // A count below 1 marks the target absent; a later answer with a positive count brings it back.
  if (ti.ParamCount < 1) ti.fNotPresent = true;

  // Until Restart or SearchParams moves a target out of statLoadingPrj, its answers only record
  // the counts.
  if (ti.TargetState == statLoadingPrj) {
    Changed();
    return true;
  }

  TControllerStringList& typePlate = *strings_.TypePlateLists[t];
  TControllerStringList& names = *strings_.GroupNameLists[t];
  TControllerStringList& descr = *strings_.GroupDescriptionLists[t];
  TControllerStringList& parents = *strings_.GroupParentLists[t];

  // A value answer disagreed with the cache: the cache reads this target again, and the group
  // stage runs anew.
  if (ti.fCacheContradicted && cache_) {
    ti.fCacheContradicted = false;
    cache_->ReadAgain(t);
    SetTargetState(ti, statComparingGroups);
  }
  // A target that was dropped for refusals or the busy limit returns to re-reading its type plate
  // once it reports parameters.
  if (ti.fNotPresent && ti.ParamCount > 0) {
    SetTargetState(ti, statVolatileStrings);
    ti.fNotPresent = false;
  }
  // Stages fall through within one call, so a stage that completes lets the next one start on the
  // same answer.
  if (ti.TargetState == statVolatileStrings) {
    BeginDatabaseUpdate();
    typePlate.RequestAllStrings(ti.TypePlateCount);
    SetTargetState(ti, statComparingVersion);
  }
  if (ti.TargetState == statComparingVersion) {
    BeginDatabaseUpdate();
    // Waits for the whole type plate. With a matching checksum and no full search, the target is
    // done without reading groups or parameters.
    if (typePlate.Verified() == 100) {
      if (getAllParameters_ || ti.Checksum != gc) {
        SetTargetState(ti, statComparingGroups);
        names.RequestAllStrings(ti.GroupCount);
        descr.RequestAllStrings(ti.GroupCount);
        parents.RequestAllStrings(ti.GroupCount);
      } else {
        SetTargetState(ti, statDone);
      }
    }
  }
  // Requests the whole list again when it holds fewer than GroupCount strings, and advances only
  // at 100 percent verified.
  auto compareList = [&](TControllerStringList& list, TProjState next) {
    if (list.Count() < ti.GroupCount) list.RequestAllStrings(ti.GroupCount);
    BeginDatabaseUpdate();
    if (list.Verified() == 100) SetTargetState(ti, next);
  };
  // When the cache applies data for this checksum, the target adopts the checksum, so the
  // parameter stage will not force every descriptor to verify again.
  if (ti.TargetState == statComparingGroups && cache_ && cache_->Apply(t, gc)) ti.Checksum = gc;
  if (ti.TargetState == statComparingGroups) {
    // SearchParams enters here directly, and a reset by target 0 always does,
    // so the type plate would never be read: refill it like the group names.
    if (typePlate.Count() < ti.TypePlateCount) typePlate.RequestAllStrings(ti.TypePlateCount);
    compareList(names, statComparingGroupDescr);
  }
  if (ti.TargetState == statComparingGroupDescr) compareList(descr, statComparingGroupParents);
  if (ti.TargetState == statComparingGroupParents) {
    compareList(parents, statComparingParameters);
    if (ti.TargetState == statComparingParameters) {
      // Drops this target's parameters at or beyond ParamCount; the loop then creates any missing
      // ones through GetParameter.
      params_.FreeBeyond(t, ti.ParamCount);
      // A changed global checksum means changed descriptors: read them all again,
      // not only those of displayed parameters whose value checksums stop matching.
      const bool changed = ti.Checksum != gc;
      for (int32_t i = 0; i < ti.ParamCount; ++i) {
        TParameter& p = params_.GetParameter(i, t);
        if (changed) p.VerifyAll();
      }
    }
  }
  // Done needs every descriptor and the type plate at 100 percent. Only then is the new checksum
  // stored and the cache told that the target is complete.
  if (ti.TargetState == statComparingParameters) {
    bool all = true;
    for (int32_t i = 0; i < ti.ParamCount; ++i) {
      if (params_.GetParameter(i, t).Verified() < 100) {
        BeginDatabaseUpdate();
        all = false;
        break;
      }
    }
    if (all && typePlate.Verified() < 100) {
      BeginDatabaseUpdate();
      all = false;
    }
    if (all) {
      ti.Checksum = gc;
      SetTargetState(ti, statDone);
      if (cache_) cache_->Completed(t);
    }
  }
  // A done target whose stored checksum differs goes back to statComparingVersion, where the next
  // answer decides whether groups must be read.
  if (ti.TargetState == statDone && ti.Checksum != gc) {
    Log("uGlobalChecksum has changed");
    SetTargetState(ti, statComparingVersion);
    ti.fFromCache = false;
  }
  // Too many answers in one stage mark the target absent and done, so it stops holding the project
  // state below statDone.
  if (ti.TargetState != statDone) {
    if (++ti.iVersionCount > kMaxVersionAnswersWhileBusy) {
      ti.fNotPresent = true;
      ti.TargetState = statDone;
    }
  }
  RecomputeProjState();
  if (updateInProgress_) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "TargetState[%d] = %s", t, ProjStateName(ti.TargetState));
    Log(buf);
  }
  if (projState_ == statDone) {
    progressVisible_ = false;
  } else {
    // For example, statComparingGroups (3) shows 3 * 100 / 7 = 42 percent.
    progressPercent_ = ProgressOf(projState_);
    progressVisible_ = true;
  }
  // The update ends only once every present target is done.
  if (projState_ == statDone && updateInProgress_) {
    Log("============ DONE ================");
    EndDatabaseUpdate();
  }
  Changed();
  return true;
}

// Counts refusals of the listed commands. Counts 0 to 3 are incremented; a refusal arriving with
// the count above 3 (the fifth in a row) drops the target.
bool TFrmProjectState::HandleNakVersionTelegram(const TTelegram& tele) {
  if (tele.bTarget >= kTargetCount || tele.ttType != ttNak) return false;
  switch (tele.bCommand) {
    case kCmdVersion:
    case kCmdGetFirmwareName:
    case kCmdGetControl:
    case kCmdGetCaption:
    case kCmdGetProperties:
    case kCmdGroupName:
    case kCmdDriveMode:
      break;
    default:
      return false;
  }
  std::lock_guard lock(ctx_.Mutex);
  TTargetInfo& ti = targets_[tele.bTarget];
  if (ti.iNakCount > 3) {
    ti.Clear();
    // Clear has just zeroed the count; 1000 keeps further refusals on this dropping path until a
    // version answer resets it.
    ti.iNakCount = 1000;
    ti.fNotPresent = true;
    ti.TargetState = statDone;
    RecomputeProjState();
    Changed();
  } else {
    ++ti.iNakCount;
  }
  return true;
}

// The chain stops at the first taker. Refusals of the commands counted per target end there and
// reach neither the parameter list nor the string lists.
bool TFrmProjectState::HandleNakTelegram(const TTelegram& tele) {
  if (tele.bTarget >= kTargetCount) return false;
  std::lock_guard lock(ctx_.Mutex);
  const int t = tele.bTarget;
  return HandleNakVersionTelegram(tele) || params_.HandleTelegram(tele) ||
         strings_.GroupNameLists[t]->HandleTelegram(tele) || strings_.GroupDescriptionLists[t]->HandleTelegram(tele) ||
         strings_.GroupParentLists[t]->HandleTelegram(tele) || strings_.DriveModeList.HandleTelegram(tele) ||
         strings_.TypePlateLists[t]->HandleTelegram(tele);
}

bool TFrmProjectState::OnNakTelegram(std::unique_ptr<TTelegram>& tele) {
  if (!tele || !HandleNakTelegram(*tele)) return false;
  tele.reset();
  return true;
}

// Writes the counts of every target, the drive modes once, then each target's group lists.
// ParamCount and ParamVersion are not stored. Version and checksum go out as signed decimals, such
// as -1 for 0xFFFFFFFF, which ParseIniInt reads back to the same bits.
void TFrmProjectState::WriteToIniFile(TCustomIniFile& ini) {
  std::lock_guard lock(ctx_.Mutex);
  for (int t = 0; t < kTargetCount; ++t) {
    const TTargetInfo& ti = targets_[t];
    const int32_t values[] = {static_cast<int32_t>(ti.Version), static_cast<int32_t>(ti.Checksum),
                              ti.DriveModeCount, ti.GroupCount, ti.TypePlateCount};
    for (int k = 0; k < 5; ++k) ini.WriteString("Global", Section(t, kGlobalKeys[k]), std::to_string(values[k]));
  }
  WriteList(ini, "DriveModes", strings_.DriveModeList);
  for (int t = 0; t < kTargetCount; ++t) WriteList(ini, Section(t, "Groups"), *strings_.GroupNameLists[t]);
  for (int t = 0; t < kTargetCount; ++t)
    WriteList(ini, Section(t, "GroupDescriptions"), *strings_.GroupDescriptionLists[t]);
  for (int t = 0; t < kTargetCount; ++t) WriteList(ini, Section(t, "GroupParents"), *strings_.GroupParentLists[t]);
}

// Resets first, so only the file's counts and strings remain and every target waits at
// statLoadingPrj. Missing keys read as 0.
void TFrmProjectState::ReadFromIniFile(TCustomIniFile& ini) {
  std::lock_guard lock(ctx_.Mutex);
  Reset();
  for (int t = 0; t < kTargetCount; ++t) {
    TTargetInfo& ti = targets_[t];
    auto read = [&](int k) { return ParseIniInt(ini.ReadString("Global", Section(t, kGlobalKeys[k]), ""), 0); };
    ti.Version = static_cast<uint32_t>(read(0));
    ti.Checksum = static_cast<uint32_t>(read(1));
    ti.DriveModeCount = read(2);
    ti.GroupCount = read(3);
    ti.TypePlateCount = read(4);
  }
  // Drive modes are shared by all targets and use target 0's count.
  ReadList(ini, "DriveModes", targets_[0].DriveModeCount, strings_.DriveModeList);
  for (int t = 0; t < kTargetCount; ++t) {
    const int32_t n = targets_[t].GroupCount;
    ReadList(ini, Section(t, "Groups"), n, *strings_.GroupNameLists[t]);
    ReadList(ini, Section(t, "GroupDescriptions"), n, *strings_.GroupDescriptionLists[t]);
    ReadList(ini, Section(t, "GroupParents"), n, *strings_.GroupParentLists[t]);
  }
  Changed();
}

}  // namespace zeb7
