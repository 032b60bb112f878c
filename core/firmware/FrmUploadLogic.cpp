/*
 * Reads a range of the drive's flash back in 64-byte blocks and saves it as an Intel HEX file.
 * TFlashBlockReader keeps the blocks in a map by address, guarded by a mutex. Start posts the
 * upload start and one read request per block. The link's receive, negative-answer and
 * missing-acknowledge handlers fill the map or mark the read refused. Step, called from the
 * worker's idle function, requests missing blocks again and reports completion or refusal.
 * TUploadLogic checks the typed range and registers the handlers with the link; at the end it
 * posts the end command and hands the file writing and window updates to the main thread, tagged
 * with a run number that Cancel and Start change.
 */
#include "firmware/FrmUploadLogic.h"

#include <cstdio>
#include <cstring>

#include "firmware/ChkInput.h"
#include "link/TelegramData.h"

namespace zeb7 {

namespace {

// Target 0 is always set; the owner pointer is how Mine, OnNak and OnMissingAck recognise the
// reader's own telegrams among everybody's.
std::unique_ptr<TTelegram> UploadTelegram(const void* owner, uint8_t command, int retries, bool critical) {
  auto t = std::make_unique<TTelegram>(owner);
  t->bCommand = command;
  t->bTarget = 0;
  t->iRetry = retries;
  t->fCritical = critical;
  return t;
}

// `fmt` must take exactly one unsigned value; any output beyond 63 characters is cut.
std::string Hex(const char* fmt, uint32_t v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

}  // namespace

// --- TFlashBlockReader -------------------------------------------------------------

bool TFlashBlockReader::LinkQuiet(TCommInterface& comm) {
  // Step sends repeats only when all three counters (send queue, HistCount, RepeatCount) are zero.
  return comm.GetSendQueueSize() == 0 && comm.HistCount() == 0 && comm.RepeatCount() == 0;
}

void TFlashBlockReader::PostRead(uint32_t address) {
  // Block request: 3 retries, not critical, and a 4-byte payload holding the address. OnTelegram
  // looks up the answer's first dword as that address.
  auto t = UploadTelegram(this, kCmdUploadBlock, 3, false);
  t->bLength = 4;
  tdata::SetDWord(*t, 0, address);
  FComm.PostTelegram(std::move(t));
}

void TFlashBlockReader::Start(uint16_t flashTarget, const std::vector<uint32_t>& addresses) {
  {
    std::lock_guard lock(FLock);
    // Rebuilt from scratch; keying by address drops duplicates and sorts ascending, so Expected
    // counts distinct blocks, e.g. {0x100, 0x140, 0x100} gives 2.
    FBlocks.clear();
    for (uint32_t a : addresses) {
      TPacket p;
      p.iAddr = static_cast<int32_t>(a);
      FBlocks.emplace(a, p);
    }
    iExpectedPackets = static_cast<int32_t>(FBlocks.size());
    iReceivedPackets = 0;
    FRefused = false;
    FActive = true;
  }
  // The start command (10 retries, critical) is posted ahead of every block request.
  auto start = UploadTelegram(this, kCmdUploadStart, 10, true);
  start->bLength = 2;
  tdata::SetWord(*start, 0, flashTarget);
  FComm.PostTelegram(std::move(start));
  // The addresses are copied under the lock and posted after it is released, so FLock is never
  // held inside PostTelegram.
  std::vector<uint32_t> order;
  {
    std::lock_guard lock(FLock);
    for (const auto& [a, p] : FBlocks) order.push_back(a);
  }
  for (uint32_t a : order) PostRead(a);
}

void TFlashBlockReader::Clear() {
  std::lock_guard lock(FLock);
  FBlocks.clear();
  FActive = false;
  iExpectedPackets = 0;
  iReceivedPackets = 0;
}

void TFlashBlockReader::PostEnd() {
  auto end = UploadTelegram(this, kCmdUploadEnd, 10, true);
  FComm.PostTelegram(std::move(end));
}

bool TFlashBlockReader::OnTelegram(std::unique_ptr<TTelegram>& tele) {
  // False leaves the telegram to other handlers; true consumes it, even when it is ignored below.
  if (!tele || !Mine(*tele)) return false;
  // A short answer would leave old bytes in the block: ignore it, it is read again.
  if (tele->bLength < kFlashBlockAnswerLength) return true;
  const uint32_t address = tdata::DWord(*tele, 0);
  std::lock_guard lock(FLock);
  auto it = FBlocks.find(address);
  // An address not in the map, such as an answer arriving after Clear, is consumed and dropped.
  if (it == FBlocks.end()) return true;
  // Counting only the first answer per block keeps Received from passing Expected when a repeated
  // request is answered twice.
  if (!it->second.Initialized) ++iReceivedPackets;
  it->second.Initialized = true;
  // The 64 data bytes follow the 4-byte address in the answer.
  std::memcpy(it->second.baData.data(), tele->baData.data() + 4, kFlashBlockBytes);
  return true;
}

bool TFlashBlockReader::OnNak(std::unique_ptr<TTelegram>& tele) {
  if (!tele || tele->pOwner != this) return false;
  if (tele->bCommand == kCmdUploadBlock || tele->bCommand == kCmdUploadStart) {
    // The drive does not have this range (or no upload source): asking again is futile.
    uRefusedAddress = tele->bCommand == kCmdUploadBlock ? tdata::DWord(*tele, 0) : 0;
    FRefused = true;
  }
  // Every negative answer to one of the reader's own telegrams is consumed, the end command's too,
  // but only 50 and 51 count as a refusal.
  return true;
}

bool TFlashBlockReader::OnMissingAck(std::unique_ptr<TTelegram>& tele) {
  // A lost block request is asked again by Step; lost start or end commands fail
  // the blocks' requests, which then show as missing.
  return tele && tele->pOwner == this;
}

TFlashBlockReader::TStep TFlashBlockReader::Step(bool& repeated) {
  repeated = false;
  if (!FActive) return rsIdle;
  // Refusal is checked before completion, so a refusal that comes with the last block still
  // reports rsRefused.
  if (FRefused) return rsRefused;
  // An empty address list gives Expected 0 and is complete at once.
  if (iReceivedPackets >= iExpectedPackets) return rsComplete;
  if (!LinkQuiet(FComm)) return rsWaiting;
  std::vector<uint32_t> missing;
  {
    std::lock_guard lock(FLock);
    for (const auto& [a, p] : FBlocks)
      if (!p.Initialized) missing.push_back(a);
  }
  for (uint32_t a : missing) PostRead(a);
  // Example: three blocks, two arrived, link quiet: the third is posted again, repeated is true,
  // and rsWaiting is returned until its answer brings Received to 3.
  repeated = !missing.empty();
  return rsWaiting;
}

std::vector<TPacket> TFlashBlockReader::Blocks() const {
  std::lock_guard lock(FLock);
  std::vector<TPacket> out;
  out.reserve(FBlocks.size());
  // The map yields ascending address order, which WriteIntelHexFile requires.
  for (const auto& [a, p] : FBlocks) out.push_back(p);
  return out;
}

// --- TUploadLogic ------------------------------------------------------------------

TUploadLogic::TUploadLogic(TCommInterface& comm, IUploadView& view, TPostFunction post)
    : FComm(comm), FView(view), FPost(std::move(post)), FReader(comm) {}

TUploadLogic::~TUploadLogic() { Unregister(); }

void TUploadLogic::Post(std::function<void()> fn) {
  // Without a post function the call is dropped: nothing reaches the window or the file.
  if (FPost) FPost(std::move(fn));
}

std::vector<uint32_t> TUploadLogic::BlockAddresses(uint32_t start, uint32_t sizeKB) {
  std::vector<uint32_t> out;
  // The sum is done in 64 bits so it cannot wrap for any 32-bit inputs.
  const uint64_t end = static_cast<uint64_t>(start) + static_cast<uint64_t>(sizeKB) * 1024;
  // The start is aligned down to 16 bytes, not to 64, and the do-while gives one address even for
  // size 0. Example: start 0x1005, 1 KB: end 0x1405, addresses 0x1000, 0x1040 … 0x1400, so 17
  // blocks, the last one reaching past the range.
  uint64_t a = start & ~0xFull;
  do {
    out.push_back(static_cast<uint32_t>(a));
    a += kFlashBlockBytes;
  } while (a < end);
  return out;
}

void TUploadLogic::Register() {
  // The idle function is left out here; Start adds it after the reader has posted its requests.
  FComm.AddReceiveFunction(TelegramFunction(this, &TUploadLogic::OnUploadTelegram));
  FComm.AddNakFunction(TelegramFunction(this, &TUploadLogic::OnUploadNak));
  FComm.AddMissingAckFunction(TelegramFunction(this, &TUploadLogic::OnUploadMissingAck));
}

void TUploadLogic::Unregister() {
  // This also removes the idle function, so the worker stops calling OnUploadIdle. The destructor
  // runs it too.
  FComm.RemoveIdleFunction(WakeUpFunction(this, &TUploadLogic::OnUploadIdle));
  FComm.RemoveReceiveFunction(TelegramFunction(this, &TUploadLogic::OnUploadTelegram));
  FComm.RemoveNakFunction(TelegramFunction(this, &TUploadLogic::OnUploadNak));
  FComm.RemoveMissingAckFunction(TelegramFunction(this, &TUploadLogic::OnUploadMissingAck));
}

bool TUploadLogic::Start(uint16_t flashTarget, const std::string& startText, const std::string& sizeText,
                         const std::string& fileName) {
  // A second Start while running returns false without touching the view.
  if (FRunning) return false;
  int32_t start = 0, size = 0;
  // The start may be 0 to 0x1000000 inclusive and the size 0 to 16384 KB; a failed check marks
  // only its own edit.
  if (!ParseNumber(startText, start) || start < 0 || start > 0x1000000) {
    FView.MarkStartAddrInvalid(true);
    return false;
  }
  if (!ParseNumber(sizeText, size) || size < 0 || size > 16384) {
    FView.MarkSizeInvalid(true);
    return false;
  }
  FFileName = fileName;
  FView.SetProgress(0);
  FView.LogMessage("--------------------");
  FView.LogMessage("Start upload...");
  FView.MarkStartAddrInvalid(false);
  FView.MarkSizeInvalid(false);
  FResult = urRunning;
  // A new run number, so results posted by an earlier run's worker are ignored from now on.
  ++FRun;
  FRunning = true;
  // The handlers are registered before the reader posts, so answers to the first requests already
  // reach it.
  Register();
  FReader.Start(flashTarget, BlockAddresses(static_cast<uint32_t>(start), static_cast<uint32_t>(size)));
  // The idle function only once every request is queued: it would ask for them again.
  FComm.AddIdleFunction(WakeUpFunction(this, &TUploadLogic::OnUploadIdle));
  FView.EnableButtons(false);
  return true;
}

void TUploadLogic::Cancel() {
  {
    // Holding FIdleLock makes the run change and the flush one step for OnUploadIdle: an idle call
    // in progress finishes its posting before the queue is flushed, and any later call sees
    // FRunning false.
    std::lock_guard lock(FIdleLock);
    ++FRun;
    FRunning = false;
    FComm.FlushSendQueue();
  }
  Unregister();
  FReader.Clear();
  // A result already set to urWritten or urFailed is kept.
  if (FResult == urRunning) FResult = urNone;
  FView.SetProgress(0);
  FView.EnableButtons(true);
  FView.LogMessage("Canceled");
}

bool TUploadLogic::OnUploadTelegram(std::unique_ptr<TTelegram>& t) {
  if (!FReader.OnTelegram(t)) return false;
  const int32_t expected = FReader.Expected();
  // The product is taken in 64 bits so Received × 100 cannot overflow; e.g. 5 of 17 blocks gives
  // 500 / 17 = 29 %.
  if (expected > 0) FView.SetProgress(static_cast<int>(int64_t(FReader.Received()) * 100 / expected));
  return true;
}

bool TUploadLogic::OnUploadNak(std::unique_ptr<TTelegram>& t) { return FReader.OnNak(t); }
bool TUploadLogic::OnUploadMissingAck(std::unique_ptr<TTelegram>& t) { return FReader.OnMissingAck(t); }

void TUploadLogic::Finish(TResult r) {
  FResult = r;
  FRunning = false;
}

// Worker thread: decides, posts telegrams, and hands everything the window sees
// or the file system gets to the main thread.
void TUploadLogic::OnUploadIdle() {
  // The lock is held for the whole decision so that Cancel cannot flush between the check and the
  // posting.
  std::lock_guard lock(FIdleLock);
  // Step is consulted only once everything queued has left the send queue.
  if (!FRunning || !FComm.Opened() || FComm.GetSendQueueSize() > 0) return;
  bool repeated = false;
  const TFlashBlockReader::TStep step = FReader.Step(repeated);
  if (step == TFlashBlockReader::rsWaiting) {
    if (repeated) Post([this] { FView.LogMessage("Repeat..."); });
    return;
  }
  // rsIdle needs no action.
  if (step != TFlashBlockReader::rsComplete && step != TFlashBlockReader::rsRefused) return;
  FReader.PostEnd();
  // This is cleared here in the worker, so Running turns false before the main thread writes the
  // file, and later idle calls return at once.
  FRunning = false;
  // The posted lambdas compare this number with FRun and do nothing if Cancel or a new Start came
  // in between.
  const uint32_t run = FRun;
  if (step == TFlashBlockReader::rsRefused) {
    const uint32_t at = FReader.RefusedAddress();
    Post([this, at, run] {
      if (run != FRun) return;
      FView.LogMessage(Hex("The drive refused to read 0x%X", at));
      FReader.Clear();
      Unregister();
      FView.EnableButtons(true);
      FResult = urFailed;
    });
    return;
  }
  // The blocks are copied now, in the worker; the shared_ptr makes every copy of the lambda share
  // that one vector.
  auto blocks = std::make_shared<std::vector<TPacket>>(FReader.Blocks());
  Post([this, blocks, run] {
    if (run != FRun) return;  // canceled, or started again, meanwhile
    FView.LogMessage("Write hex file");
    // False when the data stops early or the file cannot be written; either case gives urFailed.
    const bool ok = WriteIntelHexFile(FFileName, *blocks, [this](const std::string& s) { FView.LogMessage(s); });
    FReader.Clear();
    if (ok) FView.LogMessage("Done!");
    Unregister();
    FView.EnableButtons(true);
    FResult = ok ? urWritten : urFailed;
  });
}

}  // namespace zeb7
