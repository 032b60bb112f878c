/*
 * Builds and parses the framed telegrams of the serial link and drives the port that carries them.
 * EncodeTelegram turns a TTelegram into a stuffed frame with a trailing checksum. TTelegramDecoder
 * keeps a receive buffer and a state machine that persists between calls, so a frame may arrive in
 * pieces. TComm32 makes every port call under FPortLock and uses boolInUse and boolCloseRequest to
 * keep reads, writes and closes apart. ReceiveTelegram fills the decoder from the port, advances
 * it and resynchronises after each finished or failed frame, and messages collected under the lock
 * are reported only after it is released.
 */
#include "link/C167Comm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zeb7 {

// ---------------------------------------------------------------------------
// TTelegram

void TTelegram::Clear() {
  pOwner = nullptr;
  ttType = ttNone;
  iRetry = 8;
  iAge = 0;
  fCritical = false;
  bIdent = 0;
  bCommand = 0;
  bTarget = 0;
  bLength = 0;
}

void TTelegram::Assign(const TTelegram& source) {
  if (&source == this) return;
  pOwner = source.pOwner;
  ttType = source.ttType;
  iRetry = source.iRetry;
  iAge = source.iAge;
  fCritical = source.fCritical;
  bIdent = source.bIdent;
  bCommand = source.bCommand;
  bTarget = source.bTarget;
  bLength = source.bLength;
  std::copy_n(source.baData.begin(), 256, baData.begin());
}

int32_t TTelegram::GetData(int32_t index) const {
  // Word i covers bytes 2i and 2i+1, so with 259 data bytes the valid indices are 0 to 128; index
  // 129 would need byte 259 and reads 0.
  if (index < 0 || 2 * index + 1 >= kTelegramDataSize) return 0;
  const uint16_t w = static_cast<uint16_t>(baData[2 * index] | (baData[2 * index + 1] << 8));
  // Read as signed: bytes 0xFE, 0xFF give 0xFFFE, returned as -2.
  return static_cast<int16_t>(w);
}

void TTelegram::SetData(int32_t index, int32_t value) {
  if (index < 0 || 2 * index + 1 >= kTelegramDataSize) return;
  // Only the low 16 bits are kept: 70000 (0x11170) is stored as bytes 0x70, 0x11 and reads back as
  // 4464.
  const uint32_t v = static_cast<uint32_t>(value);
  baData[2 * index] = static_cast<uint8_t>(v & 0xFF);
  baData[2 * index + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// ---------------------------------------------------------------------------
// Encoding

int32_t EncodeTelegram(const TTelegram& tele, uint8_t* buffer, int32_t capacity) {
  uint8_t type = 0;
  switch (tele.ttType) {
    case ttNormal: type = kTypeData; break;
    case ttAck: type = kTypeAck; break;
    case ttNak: type = kTypeNak; break;
    default: return 0;
  }
  int32_t len = 0;
  uint8_t checksum = 0;
  bool fits = true;
  // Once capacity is reached, further bytes are dropped and the overflow is recorded, so the
  // caller gets -1 rather than a truncated length.
  auto put = [&](uint8_t b) {
    if (len < capacity)
      buffer[len++] = b;
    else
      fits = false;
  };
  // Each byte is added to the checksum before stuffing, so the sum covers unstuffed values.
  auto body = [&](uint8_t b) {
    put(b);
    checksum = static_cast<uint8_t>(checksum + b);
    if (b == kDle) put(kStuff);
  };
  put(kDle);
  put(type);
  body(tele.bIdent);
  if (tele.ttType == ttNormal) {
    body(tele.bCommand);
    body(tele.bTarget);
    body(tele.bLength);
    // The data count comes from bLength, at most 255, so baData is read only up to index 254.
    for (int32_t i = 0; i < tele.bLength; ++i) body(tele.baData[i]);
  }
  // The checksum goes through put, not body, so it is never stuffed, even when it equals 0x31;
  // dsChecksum expects no stuff byte.
  put(checksum);
  return fits ? len : -1;
}

std::vector<uint8_t> EncodeTelegram(const TTelegram& tele) {
  std::vector<uint8_t> out(kMaxEncodedTelegram);
  const int32_t n = EncodeTelegram(tele, out.data(), static_cast<int32_t>(out.size()));
  // With kMaxEncodedTelegram (2 + 518 + 1 = 521 bytes) the worst case fits, so only ttNone's 0
  // yields an empty vector.
  out.resize(n > 0 ? n : 0);
  return out;
}

// ---------------------------------------------------------------------------
// Decoding

int32_t TTelegramDecoder::Append(const uint8_t* data, int32_t length) {
  // A negative length takes nothing; bytes beyond the free space are left to the caller, who
  // learns the count from the return value.
  const int32_t n = std::clamp(length, 0, FreeSpace());
  std::copy_n(data, n, RecBuffer.begin() + iRecBufLen);
  iRecBufLen += n;
  return n;
}

void TTelegramDecoder::Fill(const TFillFunction& fill) {
  if (!fill || FreeSpace() <= 0) return;
  const int32_t n = fill(RecBuffer.data() + iRecBufLen, FreeSpace());
  // A fill claiming more than it was offered is capped, so iRecBufLen never passes kBufferSize.
  if (n > 0) iRecBufLen += std::min(n, FreeSpace());
}

void TTelegramDecoder::Discard() {
  iRecBufIdx = 0;
  iRecBufLen = 0;
  // Unlike dsHeaderDle, dsWaitForHeader consumes non-0x31 bytes silently instead of reporting
  // deWrongHeader.
  dsDecodeState = dsWaitForHeader;
}

void TTelegramDecoder::HeaderReset() {
  iTeleIdx = 0;
  bRecChecksum = 0;
  RecTele.bLength = 0;
}

TDecodeError TTelegramDecoder::Decode(TTelegram& tele, const TFillFunction& fill) {
  Fill(fill);
  const TDecodeError result = Advance(tele);
  // A frame cut off by an empty buffer is left in the state machine; only a finished or failed
  // frame leads to a refill and a resync.
  if (result != deMissingChars) {
    Fill(fill);
    Resynchronise();
  }
  return result;
}

TDecodeError TTelegramDecoder::Advance(TTelegram& tele) {
  fDecoded = false;
  TDecodeError result = deMissingChars;
  bool stop = false;
  while (!stop && iRecBufIdx < iRecBufLen) {
    const uint8_t b = RecBuffer[iRecBufIdx];
    // Clearing advance leaves the current byte unconsumed, so Resynchronise can consider it as a
    // frame start.
    bool advance = true;
    switch (dsDecodeState) {
      // After a frame or a resync the next byte must be 0x31; anything else stops with
      // deWrongHeader.
      case dsHeaderDle:
        HeaderReset();
        if (b == kDle) {
          dsDecodeState = dsHeaderStx;
        } else {
          result = deWrongHeader;
          advance = false;
          stop = true;
        }
        break;
      case dsWaitForHeader:
        HeaderReset();
        if (b == kDle) dsDecodeState = dsHeaderStx;
        break;
      case dsHeaderStx:
        if (b == kTypeData) {
          RecTele.ttType = ttNormal;
          dsDecodeState = dsData;
        } else if (b == kTypeAck) {
          RecTele.ttType = ttAck;
          dsDecodeState = dsAckData;
        } else if (b == kTypeNak) {
          RecTele.ttType = ttNak;
          dsDecodeState = dsNakData;
        } else if (b != kDle) {
          result = deWrongHeader;
          advance = false;
          stop = true;
        }
        break;
      case dsData:
        bRecChecksum = static_cast<uint8_t>(bRecChecksum + b);
        // iTeleIdx counts unstuffed body bytes: ident, command, target and length at 0 to 3, then
        // data at iTeleIdx-4.
        switch (iTeleIdx) {
          case 0: RecTele.bIdent = b; break;
          case 1: RecTele.bCommand = b; break;
          case 2: RecTele.bTarget = b; break;
          case 3: RecTele.bLength = b; break;
          default:
            if (iTeleIdx - 4 < kTelegramDataSize) RecTele.baData[iTeleIdx - 4] = b;
            break;
        }
        ++iTeleIdx;
        // With bLength 1, the length byte leaves iTeleIdx at 4 (0 >= 1 false) and the one data
        // byte leaves it at 5 (1 >= 1), so the checksum follows; with bLength 0 it follows the
        // length byte directly.
        if (b == kDle)
          dsDecodeState = dsDataDle;
        else if (DataDone())
          dsDecodeState = dsChecksum;
        break;
      case dsDataDle:
        if (b == kStuff) {
          // The DataDone check is deferred past the stuff byte: if the stuffed byte was the last
          // of the body, the checksum comes next.
          dsDecodeState = DataDone() ? dsChecksum : dsData;
        } else {
          result = deWrongHeader;
          advance = false;
          stop = true;
        }
        break;
      case dsAckData:
      case dsNakData:
        // Ack and nak frames carry only the ident, so one body byte, plus a possible stuff byte,
        // leads to the checksum.
        bRecChecksum = static_cast<uint8_t>(bRecChecksum + b);
        RecTele.bIdent = b;
        if (b == kDle)
          dsDecodeState = dsDecodeState == dsAckData ? dsAckDataDle : dsNakDataDle;
        else
          dsDecodeState = dsChecksum;
        break;
      case dsAckDataDle:
      case dsNakDataDle:
        if (b == kStuff) {
          dsDecodeState = dsChecksum;
        } else {
          result = deWrongHeader;
          advance = false;
          stop = true;
        }
        break;
      case dsChecksum:
        // Whatever the checksum byte is, the frame ends here and the next byte must start a new
        // header.
        dsDecodeState = dsHeaderDle;
        stop = true;
        if (b == bRecChecksum) {
          result = deOK;
          fDecoded = true;
          tele.Assign(RecTele);
        } else {
          result = deChecksum;
          // On a mismatch the checksum byte stays unconsumed, so Resynchronise begins its search
          // at it.
          advance = false;
        }
        break;
    }
    if (advance) ++iRecBufIdx;
  }
  // Everything consumed: the bytes are in the state machine now, so the
  // buffer starts afresh. Without this, garbage plus a partial frame could
  // fill the buffer for good.
  if (result == deMissingChars) {
    iRecBufIdx = 0;
    iRecBufLen = 0;
  }
  return result;
}

void TTelegramDecoder::Resynchronise() {
  // Searches from the first unconsumed byte for 0x31 followed by a known type byte; a trailing
  // 0x31 is kept because its type byte may still arrive.
  int32_t start = iRecBufIdx;
  while (start < iRecBufLen) {
    if (RecBuffer[start] == kDle) {
      if (start == iRecBufLen - 1) break;
      const uint8_t next = RecBuffer[start + 1];
      if (next == kTypeData || next == kTypeAck || next == kTypeNak) break;
    }
    ++start;
  }
  const int32_t keep = iRecBufLen - start;
  // Moves the kept tail to the front: with 10 bytes and a match at 6, bytes 6 to 9 become 0 to 3.
  // With no match the buffer empties.
  if (keep > 0 && start > 0) std::copy(RecBuffer.begin() + start, RecBuffer.begin() + iRecBufLen, RecBuffer.begin());
  iRecBufLen = keep > 0 ? keep : 0;
  iRecBufIdx = 0;
  dsDecodeState = dsHeaderDle;
}

// ---------------------------------------------------------------------------
// TComm32

TComm32::TComm32(std::unique_ptr<TSerialPort> port, TLinkClock& clock)
    : FPort(port ? std::move(port) : std::make_unique<TPosixSerialPort>()), FClock(clock) {}

TComm32::~TComm32() {
  std::lock_guard lock(FPortLock);
  FPort->Close();
}

void TComm32::Message(const std::string& s) {
  if (ComMessageFunction) ComMessageFunction(s);
}

void TComm32::Wait(uint32_t ms) {
  if (WaitFunction)
    WaitFunction(ms);
  else
    FClock.Sleep(ms);
}

bool TComm32::Opened() const {
  std::lock_guard lock(FPortLock);
  return FPort->IsOpen();
}

bool TComm32::Open() {
  // Raising boolCloseRequest first makes Write, Read and Flush refuse the port until the open has
  // finished.
  boolCloseRequest = true;
  if (Opened()) Close();
  const int32_t port = nPort;
  const std::string device = FPortTable.DevicePath(port);
  std::string reason;
  bool opened = false;
  {
    std::lock_guard lock(FPortLock);
    FPort->Close();
    if (device.empty())
      reason = "no serial device for this port number";
    else
      opened = FPort->Open(device, lBaud, reason);
    // Only a successful open clears boolCloseRequest; fMayRead is set so the first fill attempts a
    // read.
    boolCloseRequest = !opened;
    fMayRead = true;
  }
  if (!opened) {
    // Without a device path the message names the number instead, e.g. COM3.
    const std::string name = device.empty() ? "COM" + std::to_string(port) : device;
    Message("Error opening " + name + (reason.empty() ? "" : ": " + reason));
  }
  return opened;
}

void TComm32::Close() {
  boolCloseRequest = true;
  // Waits up to 51 rounds of 50 ms, about 2.5 s, for a running Read or Write to clear boolInUse,
  // then closes regardless.
  for (int i = 0; i < 51 && boolInUse; ++i) Wait(50);
  bool wasOpen = false;
  {
    std::lock_guard lock(FPortLock);
    wasOpen = FPort->IsOpen();
    if (wasOpen) FPort->Purge();
  }
  if (!wasOpen) return;
  // Settle time before the handle goes; the lock is not held meanwhile.
  Wait(200);
  std::lock_guard lock(FPortLock);
  FPort->Close();
}

void TComm32::SetPort(int32_t value) {
  // An unchanged value does nothing; a new value reopens only an open port, otherwise it applies
  // at the next Open.
  if (value == nPort) return;
  nPort = value;
  if (Opened()) {
    Close();
    Open();
  }
}

void TComm32::SetBaud(int32_t value) {
  if (value == lBaud) return;
  lBaud = value;
  if (Opened()) {
    Close();
    Open();
  }
}

bool TComm32::Write(const uint8_t* buffer, uint32_t uLength) {
  // Refused while a close is pending or another call holds boolInUse.
  if (boolCloseRequest || boolInUse) return false;
  bool ok = false;
  bool wasOpen = false;
  {
    std::lock_guard lock(FPortLock);
    boolInUse = true;
    wasOpen = FPort->IsOpen();
    if (wasOpen) ok = FPort->Write(buffer, static_cast<int32_t>(uLength)) == static_cast<int32_t>(uLength);
    boolInUse = false;
  }
  // boolInUse is clear by now, or Close would wait for this very call.
  if (!ok && wasOpen) {
    // A short or failed write on an open port triggers a full reopen; this call still returns
    // false.
    Close();
    Open();
  }
  return ok;
}

bool TComm32::QueryLocked(bool transmit, int32_t& count, std::string& message) {
  count = 0;
  // Caller holds FPortLock; a closed port counts as success with count 0.
  if (!FPort->IsOpen()) return true;
  uint32_t errors = 0;
  const bool ok = FPort->Query(transmit, count, errors);
  if (!ok) count = 0;
  ReportLocked(ok, errors, message);
  return ok;
}

void TComm32::ReportLocked(bool ok, uint32_t errors, std::string& message) {
  if (errors != 0) {
    char text[32];
    std::snprintf(text, sizeof text, "COM error 0x%X", errors);
    message = text;
    // dwLastErrorCode keeps the bits so that ReceiveTelegram can drop the decoder's buffered
    // bytes.
    dwLastErrorCode = errors;
  }
  if (!ok) {
    // The device is gone or broken: close it so that the worker's reopen
    // loop takes over instead of reporting the same failure every cycle.
    FPort->Close();
    boolCloseRequest = true;
  }
}

int32_t TComm32::GetInCount() {
  std::string message;
  int32_t count = 0;
  {
    std::lock_guard lock(FPortLock);
    QueryLocked(false, count, message);
  }
  if (!message.empty()) Message(message);
  return count;
}

int32_t TComm32::GetOutCount() {
  std::string message;
  int32_t count = 0;
  {
    std::lock_guard lock(FPortLock);
    QueryLocked(true, count, message);
  }
  if (!message.empty()) Message(message);
  return count;
}

int32_t TComm32::Read(uint8_t* buffer, uint32_t uMaxLen) {
  // Returns 0 silently while a close is pending, but reports a message when the port is in use.
  if (boolCloseRequest) return 0;
  if (boolInUse) {
    Message("Error: COM port in use!");
    return 0;
  }
  std::string message;
  int32_t n = 0;
  {
    std::lock_guard lock(FPortLock);
    boolInUse = true;
    int32_t count = 0;
    QueryLocked(false, count, message);
    // Reads no more than the device reports waiting: 100 requested with 12 waiting reads 12.
    const int32_t want = std::min<int64_t>(uMaxLen, count);
    if (want > 0) n = std::max(0, FPort->Read(buffer, want));
    boolInUse = false;
  }
  if (!message.empty()) Message(message);
  return n;
}

void TComm32::Flush() {
  if (boolInUse || boolCloseRequest) return;
  std::lock_guard lock(FPortLock);
  if (FPort->IsOpen()) FPort->Purge();
}

void TComm32::FillLocked(std::string& message) {
  if (boolInUse || boolCloseRequest || !FPort->IsOpen()) return;
  const bool tells = FPort->ReportsReadiness();
  // On ports that report readiness, the read is skipped until WaitForInput has seen bytes arrive.
  if (tells && !fMayRead) return;
  boolInUse = true;
  FDecoder.Fill([&](uint8_t* dst, int32_t max) {
    int32_t count = 0;
    uint32_t errors = 0;
    const bool ok = FPort->ReadAvailable(dst, max, count, errors);
    ReportLocked(ok, errors, message);
    // A read returning fewer bytes than offered has drained the device, so the next read waits for
    // a readiness signal.
    if (tells && ok && count < max) fMayRead = false;
    return ok ? count : 0;
  });
  boolInUse = false;
}

TDecodeError TComm32::ReceiveTelegram(TTelegram& tele) {
  auto fill = [&] {
    std::string message;
    {
      std::lock_guard lock(FPortLock);
      FillLocked(message);
    }
    if (!message.empty()) Message(message);
  };
  fill();
  // A line error during the fill makes the buffered bytes suspect, so they are dropped and the
  // decoder hunts silently for the next 0x31.
  if (dwLastErrorCode != 0) {
    FDecoder.Discard();
    dwLastErrorCode = 0;
  }
  const TDecodeError result = FDecoder.Advance(tele);
  if (result != deMissingChars) {
    fill();
    FDecoder.Resynchronise();
  }
  return result;
}

bool TComm32::SendTelegram(const TTelegram& tele) {
  if (tele.ttType == ttNone) return false;
  // iSendBufLen keeps EncodeTelegram's result, which SentLength reports, including -1 on overflow.
  iSendBufLen = EncodeTelegram(tele, SendBuffer.data(), static_cast<int32_t>(SendBuffer.size()));
  if (iSendBufLen <= 0) return false;
  return Write(SendBuffer.data(), static_cast<uint32_t>(iSendBufLen));
}

void TComm32::WaitForInput(uint32_t maxMs, const TWakeSignal* wake) {
  bool open = false;
  {
    std::lock_guard lock(FPortLock);
    open = FPort->IsOpen();
  }
  if (!open || FDecoder.InFrame()) {
    // Sleeps 1 ms, or 0 when maxMs is 0, and allows the next read unconditionally.
    FClock.Sleep(std::min<uint32_t>(maxMs, 1));
    fMayRead = true;
    return;
  }
  // Polling without the lock: a concurrent close makes poll return (POLLNVAL)
  // or time out, both harmless.
  if (FPort->WaitReadable(maxMs, wake)) fMayRead = true;
}

}  // namespace zeb7
