#pragma once
// The data logger: parameters kept in the polling while it runs (each one
// counts as a displayed parameter, so it shares the line with the display
// windows), every value answer stamped with a monotonic time and converted as
// its display shows it, the drive's status messages and errors collected as
// events on the same time base, all kept in memory for a configurable span
// and, while recording, written to a CSV file flushed every second.
//
// Everything runs in the main thread: the values arrive in the dispatcher,
// Tick() comes from the owner's timer or loop.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "displays/ParamValueText.h"
#include "logger/LogCsv.h"
#include "logger/LogStore.h"
#include "model/DisplayLink.h"
#include "model/UParam.h"

namespace zeb7 {

class TDriveModel;
class TDataLogger;

// One logged parameter; it sits in its parameter's display list while the
// logger runs.
class TLogChannel : public IDisplayWin {
 public:
  TLogChannel(TDataLogger& owner, const TDispParam& param);
  ~TLogChannel() override;

  void SetRawValue(int64_t raw) override;
  int64_t GetRawValue() const override { return lastRaw_; }
  const TDispParam& GetLocalParam() const override { return param_; }
  void SetDispWinState(TDispWinState state) override;
  // A changed descriptor (new factor, items ...): the channel converts with
  // it from now on and stays in the list.
  void UpdateDisplayWinFromParameter(const TDispParam& param, TDisplayList& list) override;

  int32_t Key() const { return ParamKey(param_.iMyIndex, param_.iMyTarget); }
  int32_t Target() const { return param_.iMyTarget; }
  // UTF-8 texts of the descriptor.
  std::string Name() const;
  std::string Caption() const;
  const std::string& Unit() const { return formatter_->Unit(); }
  // In its parameter's display list (polled).
  bool Attached() const { return attached_; }
  const TSampleRing& Samples() const { return samples_; }
  uint64_t ValuesReceived() const { return values_; }
  // The text of a stored value, as the display shows it.
  std::string TextOf(double value) { return formatter_->TextOf(value); }

 private:
  friend class TDataLogger;
  void SetParam(const TDispParam& param);

  TDataLogger& owner_;
  TDispParam param_;
  std::unique_ptr<TParamValueFormatter> formatter_;
  TSampleRing samples_;
  bool attached_ = false;
  int64_t lastRaw_ = 0;
  uint64_t values_ = 0;
};

class TDataLogger {
 public:
  // Monotonic seconds; the default is the steady clock.
  using TClock = std::function<double()>;
  static constexpr size_t kMaxChannels = 12;

  explicit TDataLogger(TDriveModel& model, TClock clock = {});
  ~TDataLogger();
  TDataLogger(const TDataLogger&) = delete;
  TDataLogger& operator=(const TDataLogger&) = delete;

  // ----- parameters
  // Adds the parameter with that key (target * 65536 + index). False with
  // `why` for a parameter the database does not hold, one already logged,
  // a full list, or while recording (the file's columns are fixed).
  bool AddParameter(int32_t key, std::string& why);
  // False while recording.
  bool RemoveChannel(size_t index);
  size_t ChannelCount() const { return channels_.size(); }
  TLogChannel& Channel(size_t index) { return *channels_[index]; }
  const TLogChannel& Channel(size_t index) const { return *channels_[index]; }
  // Column names of the CSV files: the firmware names, with " (target N)"
  // where a name is logged on two targets.
  std::vector<std::string> ColumnNames() const;

  // ----- polling
  void Start();
  void Stop();
  bool Running() const { return running_; }

  // ----- memory
  // What is older than this many seconds is forgotten (default one hour).
  void SetKeepSeconds(double seconds);
  double KeepSeconds() const { return keep_; }
  // Logger time: seconds since the logger was made.
  double Now() const;
  // Wall-clock time (seconds since 1970) of logger time 0.
  double WallAtZero() const { return wallAtZero_; }
  // Time of the oldest value or event kept (Now() when there is none).
  double Oldest() const;
  const TEventLog& Events() const { return events_; }
  size_t MemoryBytes() const;
  // Forgets every value and event (the recording goes on).
  void Clear();

  // ----- recording
  // Starts writing to `path` (created or emptied at once); false with
  // `error` when it cannot be written.
  bool StartRecording(const std::string& path, std::string& error);
  // Writes the open row and closes the file.
  bool StopRecording(std::string& error);
  bool Recording() const { return file_ != nullptr; }
  const std::string& RecordingPath() const { return recordingPath_; }
  // Logger time at which the recording (or the last one) started: its time_s 0.
  double RecordingStart() const { return recordingStart_; }
  uint64_t RecordedRows() const { return file_ ? file_->Rows() : lastRows_; }

  // About every 100 ms: flushes the recording once a second (a failure stops
  // it with a message), forgets what is older than the span, and notes a
  // drive that stopped or started answering as an event.
  void Tick();
  // Seconds without any value after which the drive counts as silent.
  double SilenceSeconds = 2.0;

  // ----- export
  // The values and events of [t0, t1] in the recording's CSV layout, with
  // time_s counted from t0.
  std::string CsvOf(double t0, double t1);

  // Increases with every value and event: the window repaints when it moved.
  uint64_t Generation() const { return generation_; }
  // A line for the user (a recording stopped by an error), UTF-8.
  std::function<void(const std::string& line)> OnMessage;

  // A value of channel `index` stamped `time`, taken as if the drive had
  // sent it; for benchmarks and for reading values from elsewhere.
  void AddValue(size_t index, double time, int64_t raw);
  void AddEvent(TLogEventKind kind, double time, std::string textUtf8);

 private:
  friend class TLogChannel;
  void OnValue(TLogChannel& ch, int64_t raw);
  void Attach(TLogChannel& ch);
  void Reattach();
  void Detach();
  void StopRecordingFailed(const std::string& error);
  size_t IndexOf(const TLogChannel& ch) const;

  TDriveModel& model_;
  TClock clock_;
  double zero_ = 0;
  double wallAtZero_ = 0;
  std::vector<std::unique_ptr<TLogChannel>> channels_;
  TEventLog events_;
  bool running_ = false;
  double keep_ = 3600;
  double lastAnswer_ = 0;
  bool silent_ = false;
  int savedHousekeeping_ = 0;
  std::unique_ptr<TLogCsvFile> file_;
  std::string recordingPath_;
  double recordingStart_ = 0;
  double lastFlush_ = 0;
  uint64_t lastRows_ = 0;
  uint64_t generation_ = 0;
  int broadcastId_ = 0;
  int eventSinkId_ = 0;
};

}  // namespace zeb7
