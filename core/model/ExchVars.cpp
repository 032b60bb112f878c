/*
 * Connects the drive model to a communication interface. Run registers an idle function plus one
 * dispatcher for received, acknowledged and refused telegrams, and Stop removes them. Each idle
 * call asks the drive status, then the per-target string lists, then the parameter list, all under
 * the context mutex, to fill one request telegram, and posts it while the send queue is short.
 * Dispatch hands incoming telegrams to the version, status or error handlers, or to the first list
 * that accepts them. The Send methods build write telegrams and post them through the same link;
 * they send nothing while the link is unset or closed.
 */
#include "model/ExchVars.h"

#include <algorithm>
#include <mutex>

#include "link/ThrdComm.h"
#include "model/DisplayLink.h"
#include "model/DriveStatus.h"
#include "model/FrmProjectDatabase.h"
#include "model/ModelEvents.h"
#include "link/TelegramData.h"
#include "model/UParam.h"
#include "model/UParamGrp.h"

namespace zeb7 {

namespace {
// Longest text SendString copies. Longer texts are cut, and the terminating zero follows the last
// copied character.
constexpr int kMaxStringChars = 100;
}

TDMExchVars::TDMExchVars(TModelContext& ctx, TTargetInfoArray& targets, TParameterList& params,
                         TStringLists& strings, TFrmProjectState& project, TDriveStatus& status)
    : ctx_(ctx), targets_(targets), params_(params), strings_(strings), project_(project), status_(status) {}

// The wrapper only forwards to the wrapped interface. Idle and the Send methods reach the
// interface only through link_, which points at this wrapper.
bool TCommInterfaceLink::Opened() const { return comm_.Opened(); }
int TCommInterfaceLink::GetSendQueueSize() const { return comm_.GetSendQueueSize(); }
void TCommInterfaceLink::PostTelegram(std::unique_ptr<TTelegram> tele) { comm_.PostTelegram(std::move(tele)); }

// Does nothing while already running. A new wrapper is built only when the interface differs from
// the last one, so Run after Stop with the same interface reuses it.
void TDMExchVars::Run(TCommInterface& comm) {
  if (boRunning) return;
  if (comm_ != &comm) {
    commLink_ = std::make_unique<TCommInterfaceLink>(comm);
    comm_ = &comm;
  }
  link_ = commLink_.get();
  comm.AddIdleFunction(WakeUpFunction(this, &TDMExchVars::IdleProc));
  // The same dispatcher serves received telegrams, refusals and acknowledges; Stop builds the same
  // object and method pair to unregister it.
  const TTelegramFunction dispatcher = TelegramFunction(this, &TDMExchVars::OnTelegram);
  comm.AddReceiveFunction(dispatcher);
  comm.AddNakFunction(dispatcher);
  comm.AddAckFunction(dispatcher);
  boRunning = true;
}

// Only the callbacks are removed: link_ stays set, so the Send methods still post through the last
// interface.
void TDMExchVars::Stop() {
  if (!boRunning || !comm_) return;
  comm_->RemoveIdleFunction(WakeUpFunction(this, &TDMExchVars::IdleProc));
  const TTelegramFunction dispatcher = TelegramFunction(this, &TDMExchVars::OnTelegram);
  comm_->RemoveReceiveFunction(dispatcher);
  comm_->RemoveAckFunction(dispatcher);
  comm_->RemoveNakFunction(dispatcher);
  boRunning = false;
}

// Only a telegram that Dispatch took is freed and reported as handled; otherwise it is left
// untouched with the caller.
bool TDMExchVars::OnTelegram(std::unique_ptr<TTelegram>& tele) {
  if (!tele || !Dispatch(*tele)) return false;
  tele.reset();  // accepted: this callback owns the copy
  return true;
}

// Returns false and sends nothing when there is no link, when it is closed, or when
// kMaxQueuedPolls telegrams are already queued, so polls never pile up in the send queue.
bool TDMExchVars::Idle() {
  ITelegramLink* link = link_;
  if (!link || !link->Opened() || link->GetSendQueueSize() >= kMaxQueuedPolls) return false;
  auto tele = std::make_unique<TTelegram>();
  bool filled;
  {
    // The producers walk the lists; the main thread must not insert or free meanwhile.
    std::lock_guard lock(ctx_.Mutex);
    // Priority order: status first. Then, for each target in turn, its group descriptions,
    // parents, names, the drive modes and its type plate. The parameter list is asked only when no
    // string list has anything to request.
    filled = status_.MakeTelegram(*tele);
    for (int t = 0; !filled && t < kTargetCount; ++t) {
      filled = strings_.GroupDescriptionLists[t]->MakeTelegram(*tele) ||
               strings_.GroupParentLists[t]->MakeTelegram(*tele) || strings_.GroupNameLists[t]->MakeTelegram(*tele) ||
               strings_.DriveModeList.MakeTelegram(*tele) || strings_.TypePlateLists[t]->MakeTelegram(*tele);
    }
    if (!filled) filled = params_.MakeTelegram(*tele);
  }
  if (!filled) return false;
  // Posted after the lock is released; an unfilled telegram is simply freed on return.
  link->PostTelegram(std::move(tele));
  return true;
}

// Targets at or beyond kTargetCount are refused before any handler runs, which keeps the
// per-target list lookups below in range.
bool TDMExchVars::Dispatch(const TTelegram& tele) {
  if (tele.bTarget >= kTargetCount) return false;
  std::lock_guard lock(ctx_.Mutex);
  // Every answer to a valid target is noted, including ones no handler accepts.
  status_.NoteAnswer(tele);
  switch (tele.bCommand) {
    case kCmdVersion:
      return project_.HandleVersionTelegram(tele);
    case kCmdStatus:
      status_.HandleStatusTelegram(tele);
      return true;
    case kCmdStatusMessage:
    case kCmdControllerError:
    case kCmdRuntimeError:
      status_.HandleErrorTelegram(tele);
      return true;
    default:
      break;
  }
  const int t = tele.bTarget;
  // Order decides ownership: the first handler that returns true takes the telegram, and the rest
  // are not asked.
  return params_.HandleTelegram(tele) || strings_.GroupNameLists[t]->HandleTelegram(tele) ||
         strings_.GroupDescriptionLists[t]->HandleTelegram(tele) ||
         strings_.GroupParentLists[t]->HandleTelegram(tele) || strings_.DriveModeList.HandleTelegram(tele) ||
         strings_.TypePlateLists[t]->HandleTelegram(tele);
}

// Returns the queue size this write joins: 0 without a link, the unchanged size while the link is
// closed (nothing sent), otherwise that size plus one. The unnamed bool is not used.
int TDMExchVars::SendMonitorData(int32_t index, int32_t target, int32_t checksum, int64_t newValue, bool,
                                 int retry) {
  ITelegramLink* link = link_;
  if (!link) return 0;
  const int queued = link->GetSendQueueSize();
  if (!link->Opened()) return queued;
  auto tele = std::make_unique<TTelegram>();
  tele->bCommand = kCmdSetValue;
  tele->bTarget = static_cast<uint8_t>(target);
  tele->fCritical = true;
  tele->iRetry = retry;
  // Index word at byte 0, checksum word at byte 2, then the 64-bit value little-endian in bytes
  // 4..11. For example, -2 gives byte 4 = 0xFE and bytes 5..11 = 0xFF.
  tele->bLength = 12;
  tdata::SetWord(*tele, 0, static_cast<uint32_t>(index));
  tdata::SetWord(*tele, 2, static_cast<uint32_t>(checksum));
  const auto v = static_cast<uint64_t>(newValue);
  for (int i = 0; i < 8; ++i) tele->baData[4 + i] = static_cast<uint8_t>(v >> (8 * i));
  link->PostTelegram(std::move(tele));
  return queued + 1;
}

// Writes the window's raw value only when its descriptor still matches the parameter. A checksum
// mismatch instead makes the parameter verify all its parts, and a zero checksum or an incomplete
// descriptor sends nothing.
void TDMExchVars::SendeNeuenWert(IDisplayWin* sender) {
  if (!sender) return;
  std::lock_guard lock(ctx_.Mutex);
  const TDispParam& local = sender->GetLocalParam();
  TParameter* p = params_.Find(local.iMyIndex, local.iMyTarget);
  if (!p || local.iMyTarget < 0) return;
  if (local.wChecksum != p->P.wChecksum) {
    p->VerifyAll();  // the window's descriptor is stale: verify before any write
    return;
  }
  if (p->P.wChecksum == 0) return;
  if (p->ParamState() != ParamStateAllOK) return;
  // A critical write with retry count 5; the checksum sent is the one just compared.
  SendMonitorData(local.iMyIndex, local.iMyTarget, p->P.wChecksum, sender->GetRawValue(), false, 5);
  // answers to reads sent before the write must not overwrite the new value
  p->fUseGetParamValue2 = !p->fUseGetParamValue2;
}

// The sequence number advances even when nothing is sent. It runs from 1 to 65534 and never takes
// 0 or 65535: 65533 becomes 65534, and 65534 becomes 1.
void TDMExchVars::SendCommand(uint16_t command) {
  uint16_t seq = commandSequence_;
  seq = seq >= 65534 ? 1 : static_cast<uint16_t>(seq + 1);
  commandSequence_ = seq;
  ITelegramLink* link = link_;
  if (!link || !link->Opened()) return;
  // One telegram per present target, all with the same command word and the same sequence number.
  for (int t = 0; t < kTargetCount; ++t) {
    if (targets_[t].fNotPresent) continue;
    auto tele = std::make_unique<TTelegram>();
    tele->bCommand = kCmdDriveCommand;
    tele->bTarget = static_cast<uint8_t>(t);
    tele->iRetry = 5;
    tele->bLength = 4;
    tdata::SetWord(*tele, 0, command);
    tdata::SetWord(*tele, 2, seq);
    link->PostTelegram(std::move(tele));
  }
}

// Index word, checksum word, up to kMaxStringChars characters from byte 4, then a zero. The length
// is 5 plus the copied characters: "abc" gives 8, and a 150-character text is cut to 100 and gives
// 105.
void TDMExchVars::SendString(int command, int target, int index, int checksum, const std::string& text) {
  ITelegramLink* link = link_;
  if (!link || !link->Opened()) return;
  auto tele = std::make_unique<TTelegram>();
  tele->bCommand = static_cast<uint8_t>(command);
  tele->bTarget = static_cast<uint8_t>(target);
  tele->iRetry = 5;
  tdata::SetWord(*tele, 0, static_cast<uint32_t>(index));
  tdata::SetWord(*tele, 2, static_cast<uint32_t>(checksum));
  const int n = std::min<int>(static_cast<int>(text.size()), kMaxStringChars);
  for (int i = 0; i < n; ++i) tele->baData[4 + i] = static_cast<uint8_t>(text[static_cast<size_t>(i)]);
  tele->baData[4 + n] = 0;
  tele->bLength = static_cast<uint8_t>(5 + n);
  link->PostTelegram(std::move(tele));
}

// Sends the text with the checksum currently held for that line, then calls VerifyAll on the held
// line so it is read back from the drive.
void TDMExchVars::WriteTypePlateLine(int target, int index, const std::string& text) {
  if (target < 0 || target >= kTargetCount) return;
  std::lock_guard lock(ctx_.Mutex);
  TControllerString& line = strings_.TypePlateLists[target]->GetControllerString(index);
  SendString(kCmdWriteTypePlate, target, index, line.wChecksum, text);
  line.VerifyAll();
}

}  // namespace zeb7
