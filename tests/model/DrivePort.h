/*
 * A fake TSerialPort with a drive behind it, used in place of a real serial device. Write hands
 * its bytes to a telegram decoder, passes each complete request to `answer`, and queues the
 * encoded reply for Read. One mutex guards the open flag, the receive queue and the decoder, so
 * the link's worker thread and the test can call it from different threads. Query reports the
 * queued reply bytes for receive and nothing pending for transmit.
 */
#pragma once
// A serial device with a drive behind it: every frame the PC writes is decoded
// and answered at once through `answer`.
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "link/C167Comm.h"

namespace zeb7::test {

class DrivePort : public TSerialPort {
 public:
  explicit DrivePort(std::function<TTelegram(const TTelegram&)> answer) : answer_(std::move(answer)) {}

  bool Open(const std::string&, int32_t, std::string&) override {
    std::lock_guard lock(m_);
    open_ = true;
    return true;
  }
  void Close() override {
    std::lock_guard lock(m_);
    open_ = false;
  }
  bool IsOpen() const override {
    std::lock_guard lock(m_);
    return open_;
  }
  bool Query(bool transmit, int32_t& count, uint32_t& errors) override {
    std::lock_guard lock(m_);
    count = transmit ? 0 : static_cast<int32_t>(rx_.size());
    errors = 0;
    return true;
  }
  int32_t Read(uint8_t* buffer, int32_t maxLength) override {
    std::lock_guard lock(m_);
    int32_t n = 0;
    for (; n < maxLength && !rx_.empty(); ++n) {
      buffer[n] = rx_.front();
      rx_.pop_front();
    }
    return n;
  }
  int32_t Write(const uint8_t* buffer, int32_t length) override {
    std::lock_guard lock(m_);
    decoder_.Append(buffer, length);
    TTelegram req;
    // A frame split over several writes stays in the decoder until a later write completes it; one
    // write holding several frames gets one reply per frame, in order.
    while (decoder_.Decode(req) == deOK) {
      TTelegram ans = answer_(req);
      // The request's ident is copied onto the reply, so `answer` can leave it unset.
      ans.bIdent = req.bIdent;
      for (uint8_t b : EncodeTelegram(ans)) rx_.push_back(b);
    }
    return length;
  }
  void Purge() override {
    std::lock_guard lock(m_);
    rx_.clear();
  }
  // Never blocks: it always reports data as readable, so Read may return 0 bytes and the caller
  // polls again.
  bool WaitReadable(uint32_t, const TWakeSignal*) override {
    std::this_thread::yield();
    return true;
  }

 private:
  std::function<TTelegram(const TTelegram&)> answer_;
  mutable std::mutex m_;
  bool open_ = false;
  std::deque<uint8_t> rx_;
  TTelegramDecoder decoder_;
};

}  // namespace zeb7::test
