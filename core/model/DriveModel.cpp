/*
 * Builds the drive model and wires its members together through callbacks. The status object sends
 * commands through the exchange. The parameter list reports cache contradictions to the cache
 * binding. Run and Stop attach and detach the negative-answer handler around the exchange.
 */
#include "model/DriveModel.h"

#include "link/ThrdComm.h"

namespace zeb7 {

namespace {
// Collects each target's group name list as a plain pointer; Strings is declared before
// ParameterList, so these lists exist when they are taken.
TParameterList::TGroupNameLists GroupNames(TStringLists& s) {
  TParameterList::TGroupNameLists lists{};
  for (int t = 0; t < kTargetCount; ++t) lists[t] = s.GroupNameLists[t].get();
  return lists;
}
}  // namespace

TDriveModel::TDriveModel()
    : Strings(Context),
      ParameterList(Context, TargetInfo, GroupNames(Strings)),
      Cache(Context, TargetInfo, Strings, ParameterList),
      ProjectState(Context, TargetInfo, ParameterList, Strings),
      Status(TargetInfo),
      ExchVars(Context, TargetInfo, ParameterList, Strings, ProjectState, Status) {
  // These callbacks capture `this`, one reason the model cannot be copied.
  Status.SendCommand = [this](uint16_t command) { ExchVars.SendCommand(command); };
  ProjectState.SetCacheBinding(&Cache);
  ParameterList.OnCacheContradiction = [this](int target) { Cache.Contradicted(target); };
}

void TDriveModel::UseDatabaseCache(std::shared_ptr<TDatabaseCache> cache) {
  auto lock = Lock();
  Cache.SetStore(std::move(cache));
}

void TDriveModel::Run(TCommInterface& comm) {
  // The handler is added only when the exchange is not running, so a repeated Run does not
  // register it twice.
  if (!ExchVars.boRunning) comm.AddNakFunction(TelegramFunction(&ProjectState, &TFrmProjectState::OnNakTelegram));
  ExchVars.Run(comm);
  comm_ = &comm;
}

void TDriveModel::Stop() {
  // Stop does nothing before the first Run.
  if (!comm_) return;
  ExchVars.Stop();
  comm_->RemoveNakFunction(TelegramFunction(&ProjectState, &TFrmProjectState::OnNakTelegram));
}

}  // namespace zeb7
