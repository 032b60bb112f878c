#pragma once
// The database cache as the synchronisation uses it: a target whose version
// answer names a known key takes its strings and descriptors from the cache
// instead of reading them; a target read in full is stored when it is done.
// Descriptors taken from the cache are marked so; the first value answer
// confirms each one by its descriptor checksum, and one that does not match
// sends the target back to a full read.
#include <memory>
#include <string>

#include "model/CacheFile.h"
#include "model/ModelEvents.h"
#include "model/TargetInfo.h"

namespace zeb7 {

class TDatabaseCache;
class TParameterList;
class TStringLists;

class TCacheBinding {
 public:
  TCacheBinding(TModelContext& ctx, TTargetInfoArray& targets, TStringLists& strings, TParameterList& params);

  // nullptr (the default) reads every target from the drive.
  void SetStore(std::shared_ptr<TDatabaseCache> store) { store_ = std::move(store); }
  const std::shared_ptr<TDatabaseCache>& Store() const { return store_; }
  // Until the next reset every target is read from the drive (and stored anew).
  void BypassUntilReset() { bypass_ = true; }
  void OnReset() { bypass_ = false; }

  // One line for the user when an entry cannot be used or proves wrong; the
  // program goes on reading the drive in full.
  TLogSink OnMessage;

  // Target t is about to read its strings and descriptors for global checksum
  // gc: fills them from a matching entry (once per reset). True when it did.
  bool Apply(int t, uint32_t gc);
  // Target t reached done: stores what was read unless it came from the cache.
  void Completed(int t);
  // A value answer did not match a descriptor of target t taken from the
  // cache: the entry is dropped at once and the target marked for a full read.
  void Contradicted(int t);
  // The full read after a contradiction: every string and descriptor of t is
  // asked for again.
  void ReadAgain(int t);

  static TCacheKey KeyOf(const TTargetInfo& ti, uint32_t gc);

 private:
  void Message(const std::string& line);

  TModelContext& ctx_;
  TTargetInfoArray& targets_;
  TStringLists& strings_;
  TParameterList& params_;
  std::shared_ptr<TDatabaseCache> store_;
  bool bypass_ = false;
};

}  // namespace zeb7
