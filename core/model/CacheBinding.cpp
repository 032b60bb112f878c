/*
 * Lets the synchronisation take a target's strings and descriptors from a TDatabaseCache store
 * instead of reading them, and store them after a full read. Apply is tried once per target, fills
 * group, drive mode and type plate strings and parameter descriptors from an entry keyed by KeyOf,
 * and marks what it filled with fFromCache. Completed stores a target read from the drive only
 * when every string and descriptor is verified. Contradicted drops the entry and flags the target,
 * and ReadAgain then asks for everything again. Apply, Completed and ReadAgain hold ctx_.Mutex
 * while touching the shared lists.
 */
#include "model/CacheBinding.h"

#include <cstdio>
#include <mutex>

#include "model/DatabaseCache.h"
#include "model/UParam.h"
#include "model/UParamGrp.h"

namespace zeb7 {

namespace {

// Verified strings of a list, indices 0 .. count - 1.
std::vector<TCachedString> StringsOf(const TControllerStringList& list, int32_t count, bool& complete) {
  std::vector<TCachedString> out;
  for (int pos = 0; pos < list.Count(); ++pos) {
    const TControllerString* s = list.At(pos);
    // Indices outside 0 .. count - 1 are skipped without making the list incomplete.
    if (s->iMyIndex < 0 || s->iMyIndex >= count) continue;
    // A list with AcceptNAK set is judged by VerifiedOrNAK; only a result of 100 is stored.
    const bool verified = list.AcceptNAK ? s->VerifiedOrNAK() == 100 : s->Verified() == 100;
    if (!verified) {
      complete = false;
      continue;
    }
    out.push_back({s->iMyIndex, s->wChecksum, s->sCaption});
  }
  // Missing indices also make it incomplete: count 4 with three verified strings sets complete to
  // false.
  if (static_cast<int32_t>(out.size()) != count) complete = false;
  return out;
}

// Strings the drive has confirmed for this key: nothing is asked for them.
void FillConfirmed(TControllerStringList& list, const std::vector<TCachedString>& strings) {
  // The list is emptied first, so afterwards it holds exactly the cached indices.
  list.FreeAll();
  for (const auto& c : strings) {
    TControllerString& s = list.GetControllerString(c.Index);
    s.sCaption = c.Caption;
    s.wChecksum = c.Checksum;
    s.ControllerStringState = 0;
  }
}

}  // namespace

TCacheBinding::TCacheBinding(TModelContext& ctx, TTargetInfoArray& targets, TStringLists& strings,
                             TParameterList& params)
    : ctx_(ctx), targets_(targets), strings_(strings), params_(params) {}

TCacheKey TCacheBinding::KeyOf(const TTargetInfo& ti, uint32_t gc) {
  return {ti.Version, gc, ti.DriveModeCount, ti.GroupCount, ti.TypePlateCount, ti.ParamCount};
}

// The line is always logged; an exception from the callback is swallowed so the synchronisation
// goes on.
void TCacheBinding::Message(const std::string& line) {
  ctx_.LogLine(line);
  try {
    if (OnMessage) OnMessage(line);
  } catch (...) {
  }
}

// No store, a bypass or an earlier try for this target returns false without a lookup.
bool TCacheBinding::Apply(int t, uint32_t gc) {
  TTargetInfo& ti = targets_[t];
  if (!store_ || bypass_ || ti.fCacheTried) return false;
  // (a bare acknowledge reads as a version answer of zeros: no key to look for)
  if (ti.ParamCount < 1 || ti.GroupCount < 0 || ti.TypePlateCount < 0 || ti.DriveModeCount < 0) return false;
  // The flag is set before the parameter check and the lookup, so any later call for this target
  // returns false at once, whatever this one finds.
  ti.fCacheTried = true;
  std::lock_guard lock(ctx_.Mutex);
  // Only a target whose descriptors are not read yet: those read (and shown)
  // are not replaced behind the display windows' back. An answer that came
  // late for a request of before the reset leaves an empty entry; that one
  // does not count.
  for (int pos = 0; pos < params_.Count(); ++pos) {
    const TParameter* p = params_.At(pos);
    // One parameter of t with a non-zero state or an open display window is enough to refuse the
    // entry.
    if (p->P.iMyTarget == t && (p->ParamState() != 0 || !p->MyDisplayWins.empty())) return false;
  }

  TCacheEntry e;
  std::string error;
  // A miss is silent; a refused entry is reported to the user.
  switch (store_->Load(KeyOf(ti, gc), e, error)) {
    case TDatabaseCache::TLookup::Miss: return false;
    case TDatabaseCache::TLookup::Refused:
      Message("Database cache ignored: " + error);
      return false;
    case TDatabaseCache::TLookup::Hit: break;
  }
  FillConfirmed(*strings_.GroupNameLists[t], e.GroupNames);
  FillConfirmed(*strings_.GroupDescriptionLists[t], e.GroupDescriptions);
  FillConfirmed(*strings_.GroupParentLists[t], e.GroupParents);
  // Drive mode names belong to target 0 and are filled only into an empty list.
  if (t == 0 && strings_.DriveModeList.Count() == 0) FillConfirmed(strings_.DriveModeList, e.DriveModes);
  // Type plate lines can be written without a change of the global checksum:
  // the drive confirms each by its checksum (a short answer without text).
  TControllerStringList& plate = *strings_.TypePlateLists[t];
  // Type plate lines go in only when the list is empty, each still waiting for the drive to
  // confirm its checksum.
  if (plate.Count() == 0) {
    for (const auto& c : e.TypePlate) {
      TControllerString& s = plate.GetControllerString(c.Index);
      s.sCaption = c.Caption;
      s.wChecksum = c.Checksum;
      s.ControllerStringState = VerifyChecksum;
    }
  }
  // Each descriptor is marked complete and fFromCache; Completed will not store a parameter so
  // marked.
  for (const auto& c : e.Parameters) {
    TParameter& p = params_.GetParameter(c.Index, t);
    p.P.sFirmwareName = c.FirmwareName;
    p.P.wChecksum = c.Checksum;
    p.P.iGroupNr = c.Group;
    p.P.iTypeNr = c.Type;
    p.P.sControl = c.Control;
    p.P.sControlProperties = c.Properties;
    p.P.iUserClass = c.UserClass;
    p.P.sCaption = c.Caption;
    p.State = ParamStateAllOK;
    p.fFromCache = true;
  }
  ti.fFromCache = true;
  char line[64];
  std::snprintf(line, sizeof line, "Target %d: database taken from the cache", t);
  ctx_.LogLine(line);
  return true;
}

void TCacheBinding::Completed(int t) {
  TTargetInfo& ti = targets_[t];
  // A target taken from the cache, or one without parameters, is not stored; the key uses
  // ti.Checksum.
  if (!store_ || ti.fFromCache || ti.ParamCount < 1) return;
  std::lock_guard lock(ctx_.Mutex);
  TCacheEntry e;
  e.Key = KeyOf(ti, ti.Checksum);
  if (e.Key.GroupCount < 0 || e.Key.TypePlateCount < 0 || e.Key.DriveModeCount < 0) return;
  bool complete = true;
  e.TypePlate = StringsOf(*strings_.TypePlateLists[t], ti.TypePlateCount, complete);
  e.GroupNames = StringsOf(*strings_.GroupNameLists[t], ti.GroupCount, complete);
  e.GroupDescriptions = StringsOf(*strings_.GroupDescriptionLists[t], ti.GroupCount, complete);
  e.GroupParents = StringsOf(*strings_.GroupParentLists[t], ti.GroupCount, complete);
  // Drive mode strings use their own flag, so missing names never block the store.
  if (t == 0) {
    bool all = true;  // drive mode names are only known when a project brought them
    e.DriveModes = StringsOf(strings_.DriveModeList, ti.DriveModeCount, all);
  }
  // Every index 0 .. ParamCount - 1 must exist, be complete and not come from the cache; the first
  // that fails stops the loop and nothing is stored.
  for (int32_t i = 0; i < ti.ParamCount && complete; ++i) {
    const TParameter* p = params_.Find(i, t);
    if (!p || p->ParamState() != ParamStateAllOK || p->fFromCache) {
      complete = false;
      break;
    }
    e.Parameters.push_back({static_cast<uint16_t>(i), p->P.wChecksum, static_cast<uint8_t>(p->P.iGroupNr),
                            static_cast<int8_t>(p->P.iTypeNr), static_cast<uint8_t>(p->P.iUserClass),
                            p->P.sFirmwareName, p->P.sControl, p->P.sCaption, p->P.sControlProperties});
  }
  if (!complete) return;
  std::string error;
  if (!store_->Store(e, error)) Message("Database cache not written: " + error);
}

void TCacheBinding::Contradicted(int t) {
  TTargetInfo& ti = targets_[t];
  // Acts once per cache load: clearing fFromCache makes later calls for the same target return at
  // once.
  if (!ti.fFromCache) return;
  ti.fFromCache = false;
  ti.fCacheContradicted = true;
  // The entry removed is the one keyed by the target's current version, counts and ti.Checksum.
  if (store_) store_->Remove(KeyOf(ti, ti.Checksum));
  char line[112];
  std::snprintf(line, sizeof line, "Database cache of target %d does not match the drive: reading it in full", t);
  Message(line);
}

// Every string list of t is asked for in full with its count, and every parameter of t is verified
// again.
void TCacheBinding::ReadAgain(int t) {
  std::lock_guard lock(ctx_.Mutex);
  TTargetInfo& ti = targets_[t];
  strings_.TypePlateLists[t]->RequestAllStrings(ti.TypePlateCount);
  strings_.GroupNameLists[t]->RequestAllStrings(ti.GroupCount);
  strings_.GroupDescriptionLists[t]->RequestAllStrings(ti.GroupCount);
  strings_.GroupParentLists[t]->RequestAllStrings(ti.GroupCount);
  for (int pos = 0; pos < params_.Count(); ++pos) {
    TParameter* p = params_.At(pos);
    if (p->P.iMyTarget == t) p->VerifyAll();
  }
}

}  // namespace zeb7
