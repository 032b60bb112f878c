// Flash programming and read-back logic against the virtual drive in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "FirmwareTestUtil.h"
#include "SimDrive.h"
#include "SimFlash.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "firmware/CallQueue.h"
#include "firmware/FrmDownLogic.h"
#include "firmware/FrmUploadLogic.h"
#include "firmware/ParamBackup.h"
#include "link/TelegramData.h"

using namespace zeb7;
using namespace std::chrono_literals;

namespace {

struct RecordingView : IDownloadView {
  std::vector<std::string> log, flashLabels, spiLabels;
  std::vector<int> progress;
  TControlEnable enabled;
  int closes = 0;
  void LogMessage(const std::string& s) override { log.push_back(s); }
  void SetSpiLabel(const std::string& s) override { spiLabels.push_back(s); }
  void SetFlashLabel(const std::string& s) override { flashLabels.push_back(s); }
  void SetProgress(int p) override { progress.push_back(p); }
  void EnableControls(const TControlEnable& e) override { enabled = e; }
  void ShowEraseRange(const std::string&, const std::string&) override {}
  void CloseWindow() override { ++closes; }
  bool Logged(const std::string& s) const { return std::find(log.begin(), log.end(), s) != log.end(); }
  bool Labelled(const std::string& s) const {
    return std::find(flashLabels.begin(), flashLabels.end(), s) != flashLabels.end();
  }
};

std::string IntelImage(uint32_t address, const std::vector<uint8_t>& data) {
  std::string s = test::IntelData(0, {uint8_t(address >> 24), uint8_t(address >> 16)}, 4) + "\r\n";
  for (size_t i = 0; i < data.size(); i += 16) {
    std::vector<uint8_t> line(data.begin() + i, data.begin() + std::min(data.size(), i + 16));
    s += test::IntelData(uint32_t(address + i) & 0xFFFF, line) + "\r\n";
  }
  return s + ":00000001FF\r\n";
}

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i * 7 + seed) ^ (i >> 8));
  return v;
}

// A link to the virtual drive in this process, with the logic's calls served.
class FlashLogicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = test::StartSimServer();
    comm = std::make_unique<TCommInterface>(exec);
    comm->PortTable().SetEntry(1, server->devicePath());
    comm->SetComPort(1);
    ASSERT_TRUE(comm->OpenCom());
    comm->Resume();
    logic = std::make_unique<TDownloadLogic>(*comm, view, calls.Poster());
  }
  void TearDown() override {
    logic.reset();
    comm.reset();
  }
  bool Serve(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    return test::WaitServing(exec, [&] {
      calls.Drain();
      return done();
    }, limit);
  }
  sim::SimFlash& Flash() { return sim::simFlash(server->drive()); }
  std::vector<uint8_t> FlashBytes(uint16_t target, uint32_t address, size_t n) {
    std::lock_guard lock(server->drive().mutex());
    const sim::SimFlashTarget* t = Flash().target(target);
    return {t->bytes.begin() + (address - t->base), t->bytes.begin() + (address - t->base) + n};
  }
  void Control(const std::string& json) { ASSERT_EQ(server->control(json), ""); }
  void UseImage(int tab, uint32_t address, const std::vector<uint8_t>& data) {
    logic->iTab = tab;
    logic->aFilename[tab] = dir.Write("image" + std::to_string(tab) + ".hex", IntelImage(address, data));
  }

  test::TempDir dir{"zeb7flash"};
  std::unique_ptr<sim::SimServer> server;
  TQueueExecutor exec;
  std::unique_ptr<TCommInterface> comm;
  RecordingView view;
  TCallQueue calls;
  std::unique_ptr<TDownloadLogic> logic;
};

TEST_F(FlashLogicTest, RunAllProgramsVerifiesAndDisconnects) {
  const auto data = Pattern(200, 3);
  UseImage(1, 0x102000, data);
  ASSERT_TRUE(logic->Show());
  ASSERT_TRUE(logic->RunAllClick());
  // The automatic erase range is the image's: start and the address after its last byte.
  EXPECT_EQ(logic->iLowerEraseAddress(), 0x102000);
  EXPECT_EQ(logic->iUpperEraseAddress(), 0x1020C8);
  ASSERT_TRUE(Serve([&] { return logic->State() == dlsDisconnected && !logic->DoRunAll(); }));
  EXPECT_TRUE(logic->Programmed());
  EXPECT_TRUE(logic->Verified());
  EXPECT_EQ(FlashBytes(kFlashTargetDSP, 0x102000, data.size()), data);
  EXPECT_TRUE(view.Logged("verifying..."));
  EXPECT_TRUE(view.Labelled("PROGRAMMED"));
  EXPECT_EQ(logic->iTargetFlash(), kFlashTargetDSP);
  // Closing asks for normal mode and closes once the drive reports it.
  EXPECT_EQ(logic->CloseQuery(), TDownloadLogic::caRefused);
  ASSERT_TRUE(Serve([&] { return view.closes > 0; }));
  EXPECT_EQ(logic->State(), dlsNormalMode);
}

// An image that ends at the last byte of the flash: its last block starts less
// than 64 bytes before the end, and the read-back must not ask for bytes past it.
TEST_F(FlashLogicTest, ImageUpToTheEndOfTheFlashIsVerified) {
  const auto data = Pattern(100, 5);
  const uint32_t end = 0x300000;  // the FPGA flash's end
  UseImage(2, end - uint32_t(data.size()), data);
  ASSERT_TRUE(logic->Show());
  ASSERT_TRUE(logic->RunAllClick());
  ASSERT_TRUE(Serve([&] {
    return (logic->State() == dlsDisconnected && !logic->DoRunAll()) || logic->State() == dlsError;
  })) << DownloadStateName(logic->State());
  calls.Drain();
  EXPECT_EQ(logic->State(), dlsDisconnected) << testing::PrintToString(view.log);
  EXPECT_TRUE(logic->Programmed());
  EXPECT_TRUE(logic->Verified());
  EXPECT_TRUE(view.Labelled("PROGRAMMED"));
  EXPECT_EQ(FlashBytes(kFlashTargetFPGA, end - uint32_t(data.size()), data.size()), data);
}

TEST_F(FlashLogicTest, ReadBackMismatchIsAnErrorNeverProgrammed) {
  const auto data = Pattern(256, 9);
  UseImage(0, 0x4000, data);
  Control(R"({"op":"flash-stuck","address":16500})");  // a worn cell inside the image
  ASSERT_TRUE(logic->Show());
  ASSERT_TRUE(logic->RunAllClick());
  ASSERT_TRUE(Serve([&] { return logic->State() == dlsError; }));
  EXPECT_FALSE(logic->Programmed());
  EXPECT_FALSE(view.Labelled("PROGRAMMED"));
  EXPECT_TRUE(view.Logged("Verify error at 0x4074: 0xFF <> 0x" + [&] {
    char b[8];
    std::snprintf(b, sizeof b, "%02X", data[0x74]);
    return std::string(b);
  }()));
}

TEST_F(FlashLogicTest, FlashErrorStopsAndFlushesTheRemainingBlocks) {
  const auto data = Pattern(64 * 40, 1);
  UseImage(0, 0x10000, data);
  Control(R"({"op":"flash-fail","after":5})");
  ASSERT_TRUE(logic->Show());
  ASSERT_TRUE(logic->RunAllClick());
  ASSERT_TRUE(Serve([&] { return logic->State() == dlsError; }));
  // Let whatever is still on its way arrive: nothing more may be programmed.
  ASSERT_TRUE(Serve([&] { return comm->HistCount() == 0 && comm->GetSendQueueSize() == 0; }));
  EXPECT_FALSE(logic->Programmed());
  EXPECT_FALSE(view.Labelled("PROGRAMMED"));
  EXPECT_TRUE(view.Labelled("FLASH ERROR -5, ID = 0x710"));
  EXPECT_EQ(FlashBytes(kFlashTargetSTR710, 0x10000 + 39 * 64, 64), std::vector<uint8_t>(64, 0xFF));
}

TEST_F(FlashLogicTest, LostAnswerNeverEndsProgrammedAndLateOnesDoNotCountAfterCancel) {
  const auto data = Pattern(64 * 30, 2);
  UseImage(2, 0x200000, data);
  Control(R"({"op":"flash-silent","after":3,"count":40})");
  ASSERT_TRUE(logic->Show());
  ASSERT_TRUE(logic->RunAllClick());
  ASSERT_TRUE(Serve([&] { return logic->LostTelegrams() > 0; }));
  EXPECT_TRUE(view.Logged("No Response (cmd = 73)!"));
  EXPECT_EQ(logic->State(), dlsWaitForProgramming);
  const int32_t counted = logic->iTeleCounter();
  EXPECT_LT(counted, 30);
  logic->CancelClick();
  ASSERT_TRUE(Serve([&] { return logic->State() == dlsDisconnected; }));
  EXPECT_FALSE(logic->Programmed());
  EXPECT_FALSE(view.Labelled("PROGRAMMED"));
}

// A block the drive refuses is never confirmed: the wait ends in an error at once,
// and nothing behind it is programmed.
TEST_F(FlashLogicTest, RefusedBlockIsAnErrorAndStopsTheRemainingBlocks) {
  const auto data = Pattern(64 * 40, 4);
  UseImage(0, 0x20000, data);
  Control(R"({"op":"flash-nak","after":5})");
  ASSERT_TRUE(logic->Show());
  ASSERT_TRUE(logic->RunAllClick());
  ASSERT_TRUE(Serve([&] { return logic->State() == dlsError || logic->Programmed(); }, 15s))
      << DownloadStateName(logic->State());
  EXPECT_EQ(logic->State(), dlsError);
  ASSERT_TRUE(Serve([&] { return comm->HistCount() == 0 && comm->GetSendQueueSize() == 0; }));
  EXPECT_FALSE(logic->Programmed());
  EXPECT_FALSE(logic->DoRunAll());
  EXPECT_FALSE(view.Labelled("PROGRAMMED"));
  EXPECT_TRUE(view.Logged("Negative Response (cmd = 73)!"));
  EXPECT_EQ(FlashBytes(kFlashTargetSTR710, 0x20000 + 39 * 64, 64), std::vector<uint8_t>(64, 0xFF));
}

TEST_F(FlashLogicTest, ShortAnswersAndConfirmationsOutsideTheWaitAreIgnored) {
  // Forty separate 64-byte pieces: forty program blocks.
  std::string text = test::IntelData(0, {0, 0}, 4) + "\r\n";
  for (uint32_t i = 0; i < 40; ++i)
    for (uint32_t k = 0; k < 4; ++k) text += test::IntelData(0x1000 + i * 128 + k * 16, test::Bytes(16, uint8_t(i))) + "\r\n";
  logic->aFilename[0] = dir.Write("pieces.hex", text + ":00000001FF\r\n");
  ASSERT_TRUE(logic->LoadHexFile());
  ASSERT_EQ(logic->Image().DataList().size(), 40u);
  auto answer = [&](uint8_t command, uint8_t length, uint8_t state) {
    auto t = std::make_unique<TTelegram>(logic.get());
    t->bCommand = command;
    t->bLength = length;
    t->baData.fill(0);
    t->baData[0] = state;
    EXPECT_TRUE(logic->OnFlashTelegram(t));
  };
  logic->SetState(dlsWaitForProgramming);
  answer(kCmdFlashProgram, 2, kFlashStateBlockProgrammed);  // too short
  EXPECT_EQ(logic->iTeleCounter(), 0);
  answer(kCmdFlashState, 6, kFlashStateBlockProgrammed);  // not a program answer
  EXPECT_EQ(logic->iTeleCounter(), 0);
  logic->fVerify = false;
  for (int i = 0; i < 40; ++i) answer(kCmdFlashProgram, 6, kFlashStateBlockProgrammed);
  calls.Drain();
  EXPECT_EQ(logic->State(), dlsProgrammed);
  EXPECT_EQ(view.progress, (std::vector<int>{50, 100}));  // the 20th and the 40th only
  answer(kCmdFlashProgram, 6, kFlashStateBlockProgrammed);  // no wait any more
  EXPECT_EQ(logic->iTeleCounter(), 40);

  // A service state with the high bit set counts by its low 7 bits.
  logic->SetState(dlsWaitForConnect);
  answer(kCmdServiceState, 1, 0x84);
  EXPECT_EQ(logic->State(), dlsConnected);
  // A telegram of somebody else is left to the others.
  auto foreign = std::make_unique<TTelegram>(nullptr);
  foreign->bCommand = kCmdFlashState;
  EXPECT_FALSE(logic->OnFlashTelegram(foreign));
}

TEST_F(FlashLogicTest, BadImagesAndErasesAreRefusedBeforeAnythingIsSent) {
  ASSERT_TRUE(logic->Show());
  logic->aFilename[0] = dir.File("missing.hex");
  EXPECT_FALSE(logic->RunAllClick());
  calls.Drain();
  EXPECT_TRUE(view.Logged("File " + dir.File("missing.hex") + " not found!"));
  EXPECT_EQ(logic->State(), dlsNormalMode);

  logic->aFilename[0] = dir.Write("empty.hex", ":00000001FF\r\n");
  EXPECT_FALSE(logic->LoadHexFile());
  EXPECT_FALSE(logic->RunAllClick());
  calls.Drain();
  EXPECT_TRUE(view.Logged("File " + dir.File("empty.hex") + " holds no data!"));
  EXPECT_EQ(logic->State(), dlsNormalMode);

  logic->aErasureMode[0] = 1;
  logic->aFromAddr[0] = "0x1000";
  for (const char* bad : {"0x1000000", "0xFFF", "1.0000"}) {
    logic->aToAddr[0] = bad;
    EXPECT_FALSE(logic->CheckEraseSetup()) << bad;
  }
  logic->aToAddr[0] = "0xFFFFFF";
  EXPECT_TRUE(logic->CheckEraseSetup());
  logic->aFromAddr[0] = "0x01.2000";  // as the automatic mode shows it
  EXPECT_FALSE(logic->CheckEraseSetup());
  calls.Drain();
  EXPECT_TRUE(view.Logged("\"End Address\": Invalid number"));
  EXPECT_TRUE(view.Logged("\"Start Address\": Invalid number"));
  EXPECT_FALSE(logic->FlashModified());
}

TEST_F(FlashLogicTest, CloseIsRefusedUntilNormalModeAndPriorityIsRestored) {
  comm->SetPriority(tpLowest);
  ASSERT_TRUE(logic->Show());
  EXPECT_EQ(comm->Priority(), tpHigher);
  Control(R"({"op":"flash-stay-connecting"})");
  logic->ConnectClick();
  ASSERT_TRUE(Serve([&] { return logic->State() == dlsWaitForConnect; }));
  EXPECT_EQ(logic->CloseQuery(), TDownloadLogic::caRefused);
  EXPECT_TRUE(logic->State() == dlsStartNormalMode || logic->State() == dlsWaitNormalMode);
  EXPECT_EQ(logic->CloseQuery(), TDownloadLogic::caRefused);
  EXPECT_EQ(logic->CloseQuery(), TDownloadLogic::caAskUser);
  logic->Close();
  EXPECT_EQ(comm->Priority(), tpLowest);
  EXPECT_FALSE(comm->Thread().IdleSlot(0));
}

TEST_F(FlashLogicTest, RefusedWhileAParameterDownloadRuns) {
  EXPECT_FALSE(logic->Show(true));
  EXPECT_FALSE(comm->Thread().IdleSlot(0));
  EXPECT_FALSE(logic->Shown());
}

// Without a worker: the idle function is called by hand.
TEST(FlashIdle, PostsOnlyOnAnOpenPortWithAnEmptyQueue) {
  TQueueExecutor exec;
  TCommInterface comm(exec);
  comm.PortTable().SetEntry(1, "/nonexistent/tty");
  comm.SetComPort(1);
  RecordingView view;
  TCallQueue calls;
  TDownloadLogic logic(comm, view, calls.Poster());
  logic.SetState(dlsStartConnect);
  for (int i = 0; i < 50; ++i) logic.OnIdle();
  EXPECT_EQ(comm.GetSendQueueSize(), 0);
  EXPECT_EQ(logic.State(), dlsStartConnect);

  // With the port open and something queued, nothing is added either.
  auto server = test::StartSimServer();
  comm.PortTable().SetEntry(1, server->devicePath());
  comm.SetComPort(1);
  ASSERT_TRUE(comm.OpenCom());
  comm.PostTelegram(std::make_unique<TTelegram>());
  for (int i = 0; i < 50; ++i) logic.OnIdle();
  EXPECT_EQ(comm.GetSendQueueSize(), 1);
  comm.FlushSendQueue();
  logic.OnIdle();
  EXPECT_EQ(comm.GetSendQueueSize(), 1);  // the connect request
  EXPECT_EQ(logic.State(), dlsWaitForConnect);
}

// The idle function reads the state and then acts on it. A change from the main
// thread in that gap wins: the idle's compare-exchange fails and it posts nothing.
TEST(FlashIdle, AChangeBetweenReadingTheStateAndActingWins) {
  auto server = test::StartSimServer();
  TQueueExecutor exec;
  TCommInterface comm(exec);
  comm.PortTable().SetEntry(1, server->devicePath());
  comm.SetComPort(1);
  ASSERT_TRUE(comm.OpenCom());  // no worker: what is posted stays queued
  RecordingView view;
  TCallQueue calls;
  TDownloadLogic logic(comm, view, calls.Poster());
  uint32_t now = 0;
  logic.SetTick([&] { return now; });

  // A Disconnect click in the gap of a connect start.
  logic.SetState(dlsStartConnect);
  logic.IdleStateRead = [&](TDownloadState) { logic.DisconnectClick(); };
  logic.OnIdle();
  EXPECT_EQ(logic.State(), dlsStartDisconnect);
  EXPECT_EQ(comm.GetSendQueueSize(), 0);
  logic.IdleStateRead = nullptr;
  logic.OnIdle();
  EXPECT_EQ(logic.State(), dlsWaitForDisconnect);
  EXPECT_EQ(comm.GetSendQueueSize(), 1);
  comm.FlushSendQueue();

  // The drive reports "connected" in the gap of a connect wait that has just timed out.
  logic.SetState(dlsWaitForConnect);
  now = 10001;
  logic.IdleStateRead = [&](TDownloadState) {
    auto answer = std::make_unique<TTelegram>(&logic);
    answer->bCommand = kCmdServiceState;
    answer->bLength = 1;
    answer->baData[0] = kServiceConnected;
    logic.OnFlashTelegram(answer);
  };
  logic.OnIdle();
  calls.Drain();
  EXPECT_EQ(logic.State(), dlsConnected);
  EXPECT_FALSE(view.Logged("Timeout!"));

  // Cancel from another thread while the idle sits in the gap: it waits for the idle's
  // posting and then flushes it, so no connect request goes out after the Cancel.
  logic.SetState(dlsStartConnect);
  std::promise<void> inGap, release;
  std::shared_future<void> released = release.get_future().share();
  logic.IdleStateRead = [&](TDownloadState) {
    inGap.set_value();
    released.wait();
  };
  std::thread worker([&] { logic.OnIdle(); });
  ASSERT_EQ(inGap.get_future().wait_for(10s), std::future_status::ready);
  std::thread main([&] { logic.CancelClick(); });
  release.set_value();
  worker.join();
  main.join();
  EXPECT_EQ(logic.State(), dlsStartDisconnect);
  EXPECT_EQ(comm.GetSendQueueSize(), 0);
  calls.Drain();
}

TEST(ParamBackup, OffersFromNormalModeRestoresOnlyAfterProgrammingWritesFlashOnlyWhenComplete) {
  const std::time_t when = 1700000000;
  const std::string first = BackupFileName("/p", when, [](const std::string&) { return false; });
  EXPECT_TRUE(std::regex_match(first, std::regex(R"(/p/ParamBackup_\d{8}_\d{6}\.kvtp)"))) << first;
  const std::string third = BackupFileName("/p", when, [&](const std::string& s) {
    return s == first || s == first.substr(0, first.size() - 5) + "_2.kvtp";
  });
  EXPECT_EQ(third, first.substr(0, first.size() - 5) + "_3.kvtp");

  EXPECT_TRUE(DriveInNormalMode(dlsNormalMode, 0));  // nothing heard yet
  EXPECT_TRUE(DriveInNormalMode(dlsNormalMode, 0x81));
  EXPECT_FALSE(DriveInNormalMode(dlsNormalMode, kServiceConnected));
  EXPECT_TRUE(DriveInNormalMode(dlsError, kServiceNormalMode));  // a connect that failed
  EXPECT_FALSE(DriveInNormalMode(dlsError, 0));
  EXPECT_FALSE(DriveInNormalMode(dlsDisconnected, kServiceDisconnected));

  TParamBackup b;
  EXPECT_TRUE(b.OfferSave(dlsNormalMode, 1, true));
  EXPECT_FALSE(b.OfferSave(dlsNormalMode, 1, false));  // no synchronised database
  b.SaveBefore = false;
  EXPECT_FALSE(b.OfferSave(dlsNormalMode, 1, true));

  // Nothing programmed: nothing to restore.
  b.Saved("a.kvtp");
  EXPECT_EQ(b.NormalModeReached(false, false, 0), TParamBackup::baNone);
  EXPECT_FALSE(b.Pending());
  // Closed without Exit Service Mode: the parameters are read again first; a
  // database that does not come back is given up (across the tick's wrap).
  b.Saved("a.kvtp");
  const uint32_t t0 = 0xFFFFFF00u;
  EXPECT_EQ(b.NormalModeReached(true, false, t0), TParamBackup::baReread);
  EXPECT_EQ(b.Poll(false, t0 + TParamBackup::kDatabaseLimitMs), TParamBackup::baNone);
  EXPECT_EQ(b.Poll(false, t0 + TParamBackup::kDatabaseLimitMs + 1), TParamBackup::baGiveUp);
  EXPECT_FALSE(b.Pending());
  // Loaded with a refused or lost value, or nothing written: the flash is not written.
  for (auto [written, confirmed, expected] : {std::tuple{3, false, TParamBackup::baNone},
                                              std::tuple{0, true, TParamBackup::baNone},
                                              std::tuple{3, true, TParamBackup::baWriteFlash}}) {
    b.Saved("b.kvtp");
    EXPECT_EQ(b.NormalModeReached(true, true, 5), TParamBackup::baNone);
    EXPECT_EQ(b.Poll(true, 6), TParamBackup::baOfferRestore);
    EXPECT_EQ(b.Poll(true, 7), TParamBackup::baNone);  // offered once
    b.RestoreAnswered(true);
    EXPECT_TRUE(b.Loading());
    EXPECT_EQ(b.DownloadEnded(written, confirmed), expected);
    EXPECT_FALSE(b.Pending());
  }
  // Switched off while waiting for the database.
  b.Saved("c.kvtp");
  b.NormalModeReached(true, true, 0);
  b.RestoreAfter = false;
  EXPECT_EQ(b.Poll(true, 1), TParamBackup::baNone);
  EXPECT_FALSE(b.Pending());
}

struct UploadView : IUploadView {
  std::vector<std::string> log;
  bool badStart = false, badSize = false, enabled = true;
  void LogMessage(const std::string& s) override { log.push_back(s); }
  void SetProgress(int) override {}
  void EnableButtons(bool e) override { enabled = e; }
  void MarkStartAddrInvalid(bool b) override { badStart = b; }
  void MarkSizeInvalid(bool b) override { badSize = b; }
};

// The virtual drive's FPGA flash filled by `fill`, a link to it and a read-back logic.
struct UploadRig {
  UploadRig(const sim::SimOptions& opt, const std::function<uint8_t(size_t)>& fill) : server(test::StartSimServer(opt)) {
    {
      std::lock_guard lock(server->drive().mutex());
      auto& t = *sim::simFlash(server->drive()).target(kFlashTargetFPGA);
      for (size_t i = 0; i < 16 * 1024; ++i) t.bytes[i] = fill(i);
    }
    comm.PortTable().SetEntry(1, server->devicePath());
    comm.SetComPort(1);
    open = comm.OpenCom();
    comm.Resume();
  }
  std::unique_ptr<sim::SimServer> server;
  TQueueExecutor exec;
  TCommInterface comm{exec};
  bool open = false;
  UploadView view;
  TCallQueue calls;
  test::TempDir dir{"zeb7upload"};
  TUploadLogic upload{comm, view, calls.Poster()};
};

// Lost block answers are asked for again only once nothing is in flight: a
// request per missing block on every idle call would flood the queue.
TEST(FlashUpload, RepeatsOnlyWhenNothingIsInFlightAndWritesTheFile) {
  sim::SimOptions opt;
  opt.faults.drop = 0.3;
  opt.faults.seed = 7;
  UploadRig rig(opt, [](size_t i) { return uint8_t(i * 13 + 1); });
  ASSERT_TRUE(rig.open);
  auto& [server, exec, comm, open, view, calls, dir, upload] = rig;
  EXPECT_FALSE(upload.Start(kFlashTargetFPGA, "0x1000001", "16", dir.File("x.hex")));
  EXPECT_TRUE(view.badStart);
  EXPECT_FALSE(upload.Start(kFlashTargetFPGA, "0x200000", "16385", dir.File("x.hex")));
  EXPECT_TRUE(view.badSize);
  ASSERT_TRUE(upload.Start(kFlashTargetFPGA, "0x200000", "16", dir.File("fpga.hex")));
  EXPECT_FALSE(view.badStart || view.badSize || view.enabled);
  ASSERT_TRUE(test::WaitServing(exec, [&] {
    calls.Drain();
    return upload.Result() != TUploadLogic::urRunning;
  }, 60s));
  EXPECT_EQ(upload.Result(), TUploadLogic::urWritten);
  EXPECT_TRUE(view.enabled);
  // 256 blocks at 30 % loss: the link's own repeats and the idle's rounds need far fewer
  // requests than the thousands an idle re-request on every call would make.
  EXPECT_LT(server->stats().requests, 256u * 3);
  TDownloadImage back;
  ASSERT_TRUE(back.LoadHexFile(dir.File("fpga.hex"), {}));
  ASSERT_EQ(back.ByteCount(), 16u * 1024);
  for (const auto& b : back.DataList())
    for (int i = 0; i < b.bLength; ++i) ASSERT_EQ(b.baData[i], uint8_t((b.uAddress - 0x200000 + i) * 13 + 1));

  // A block answer without its 64 data bytes is ignored, not read from stale bytes.
  TFlashBlockReader reader(comm);
  reader.Start(kFlashTargetFPGA, {0x200000});
  auto shortAnswer = std::make_unique<TTelegram>(&reader);
  shortAnswer->bCommand = kCmdUploadBlock;
  shortAnswer->bLength = 4;
  tdata::SetDWord(*shortAnswer, 0, 0x200000);
  EXPECT_TRUE(reader.OnTelegram(shortAnswer));
  EXPECT_EQ(reader.Received(), 0);
  comm.FlushSendQueue();
}

// The worker hands the finished read-back to the main thread; a Cancel or a new
// start that the main thread runs first must win over that hand-over.
TEST(FlashUpload, ACancelBeforeTheFinishedReadBackIsWrittenWritesNothing) {
  UploadRig rig({}, [](size_t) { return uint8_t(0x5A); });
  ASSERT_TRUE(rig.open);
  auto& [server, exec, comm, open, view, calls, dir, upload] = rig;
  auto readBackHandedOver = [&] { return test::WaitServing(exec, [&] { return !upload.Running(); }, 30s); };

  ASSERT_TRUE(upload.Start(kFlashTargetFPGA, "0x200000", "1", dir.File("first.hex")));
  ASSERT_TRUE(readBackHandedOver());
  upload.Cancel();
  ASSERT_TRUE(upload.Start(kFlashTargetFPGA, "0x200400", "1", dir.File("second.hex")));
  ASSERT_TRUE(test::WaitServing(exec, [&] {
    calls.Drain();
    return upload.Result() != TUploadLogic::urRunning;
  }, 30s));
  EXPECT_EQ(upload.Result(), TUploadLogic::urWritten);
  EXPECT_FALSE(std::filesystem::exists(dir.File("first.hex")));
  TDownloadImage back;
  ASSERT_TRUE(back.LoadHexFile(dir.File("second.hex"), {}));
  EXPECT_EQ(back.ByteCount(), 1024u);
  EXPECT_EQ(back.DataList().front().uAddress, 0x200400u);
  EXPECT_EQ(std::count(view.log.begin(), view.log.end(), "Done!"), 1);

  ASSERT_TRUE(upload.Start(kFlashTargetFPGA, "0x200000", "1", dir.File("third.hex")));
  ASSERT_TRUE(readBackHandedOver());
  upload.Cancel();
  calls.Drain();
  EXPECT_FALSE(std::filesystem::exists(dir.File("third.hex")));
  EXPECT_EQ(upload.Result(), TUploadLogic::urNone);
  EXPECT_EQ(view.log.back(), "Canceled");
  EXPECT_TRUE(view.enabled);
}

TEST(FlashUpload, BlockAddressesFollowTheRange) {
  auto a = TUploadLogic::BlockAddresses(0x1008, 1);
  ASSERT_EQ(a.size(), 17u);
  EXPECT_EQ(a.front(), 0x1000u);
  EXPECT_EQ(a.back(), 0x1400u);
  EXPECT_EQ(TUploadLogic::BlockAddresses(0x1000, 1).size(), 16u);
  EXPECT_EQ(TUploadLogic::BlockAddresses(0x1000, 0).size(), 1u);
}

}  // namespace
