// The database cache against the virtual drive: a known drive's second
// connection asks for no descriptor, a drive that changed is read again, a
// drive that changes a descriptor behind its global checksum is still caught,
// and a cache file that cannot be used never stops a connection.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "SimDrive.h"
#include "TempDir.h"
#include "Programs.h"
#include "link/Commands.h"
#include "link/TextCodec.h"
#include "link/ThrdComm.h"
#include "model/DatabaseCache.h"
#include "model/DriveModel.h"

namespace zeb7 {
namespace {

// One connection of a new link and a new data model to the drive, synchronised
// as after opening a project.
class Connection {
 public:
  Connection(const std::string& device, std::shared_ptr<TDatabaseCache> cache) {
    model.UseDatabaseCache(std::move(cache));
    model.Cache.OnMessage = [this](const std::string& s) { messages.push_back(s); };
    comm_ = std::make_unique<TCommInterface>(exec_);
    comm_->PortTable().SetEntry(1, device);
    comm_->SetComPort(1);
    comm_->SetOnErrorMessage([](const std::string&) {});
    model.Run(*comm_);
    comm_->OpenCom();
    comm_->Resume();
    model.ProjectState.Reset();
    model.ProjectState.Restart();
    model.ProjectState.SearchParams();
  }
  ~Connection() { comm_.reset(); }  // the worker goes before the model it polls

  bool Serve(const std::function<bool()>& done, int seconds = 60) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < until) exec_.WaitAndProcess(5);
    return done();
  }
  bool Synchronised() {
    return model.ProjectState.ProjState() == statDone && !model.ProjectState.fUpdateInProgress() &&
           model.ProjectState.fAllParametersRead();
  }
  bool AnyFromCache() {
    auto lock = model.Lock();
    for (int i = 0; i < model.ParameterList.Count(); ++i)
      if (model.ParameterList.At(i)->fFromCache) return true;
    return false;
  }

  TDriveModel model;
  std::vector<std::string> messages;

 private:
  TQueueExecutor exec_;
  std::unique_ptr<TCommInterface> comm_;
};

// A display window of the test's own, so that the database polls the parameter.
struct Probe : IDisplayWin {
  explicit Probe(TDispParam p) : local(std::move(p)) {}
  void SetRawValue(int64_t raw) override { values.push_back(raw); }
  int64_t GetRawValue() const override { return 0; }
  const TDispParam& GetLocalParam() const override { return local; }
  void SetDispWinState(TDispWinState) override {}
  void UpdateDisplayWinFromParameter(const TDispParam& p, TDisplayList&) override { local = p; }
  TDispParam local;
  std::vector<int64_t> values;
};

// What the drive was asked for, from its log, from line `from` on.
struct Asked {
  std::map<int, int> descriptors;  // per target: 12-15, 30, 31, 38, 39 and type plate texts
  int plateChecks = 0;             // type plate lines confirmed by their checksum only
};

Asked AskedSince(const std::string& log, size_t from) {
  Asked a;
  static const std::set<int> kDescriptorRequests = {kCmdGetFirmwareName, kCmdGetControl,  kCmdGetCaption,
                                                    kCmdGetProperties,   kCmdGroupName,   kCmdDriveMode,
                                                    kCmdGroupDescription, kCmdGroupParent};
  for (const auto& l : test::ReadJsonLines(log, from)) {
    if (l.is_discarded() || l.value("dir", "") != "request") continue;
    const int cmd = l.value("command", 0);
    const int target = l.value("target", 0);
    const std::string data = l.value("data", "");
    if (kDescriptorRequests.count(cmd)) ++a.descriptors[target];
    if (cmd == kCmdTypePlate) {
      if (data.substr(4, 2) == "01") ++a.plateChecks;
      else ++a.descriptors[target];
    }
  }
  return a;
}

void ExpectDescriptorsOf(TDriveModel& m, const sim::DriveDescription& d) {
  for (int t = 0; t < kTargetCount; ++t) {
    const sim::SimTarget& st = d.targets[t];
    if (!st.present) continue;
    EXPECT_EQ(m.TargetInfo[t].TargetState, statDone);
    for (size_t i = 0; i < st.parameters.size(); ++i) {
      const sim::SimParameter& sp = st.parameters[i];
      TParameter* p = m.ParameterList.Find(static_cast<int32_t>(i), t);
      ASSERT_NE(p, nullptr) << t << "." << i;
      EXPECT_EQ(p->ParamState(), ParamStateAllOK);
      EXPECT_EQ(p->P.sFirmwareName, sp.sFirmwareName);
      EXPECT_EQ(p->P.sCaption, sp.sCaption);
      EXPECT_EQ(p->P.sControl, AsciiUpper(sp.sControl));
      EXPECT_EQ(p->P.sControlProperties, sp.sControlProperties);
      EXPECT_EQ(p->P.iTypeNr, sp.iType);
      EXPECT_EQ(p->P.wChecksum, sp.checksum(static_cast<int>(i)));
      EXPECT_EQ(p->sGroupName(), sp.bGroup < st.groups.size() ? st.groups[sp.bGroup].name : "");
    }
    for (size_t l = 0; l < st.typePlate.size(); ++l)
      EXPECT_EQ(m.Strings.TypePlateLists[t]->GetString(static_cast<int32_t>(l)), st.typePlate[l]);
    for (size_t g = 0; g < st.groups.size(); ++g)
      EXPECT_EQ(m.Strings.GroupDescriptionLists[t]->GetString(static_cast<int32_t>(g)), st.groups[g].description);
  }
}

class CacheEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    cache = std::make_shared<TDatabaseCache>(dir.File("cache"));
    sim::SimOptions o;
    o.logPath = log;
    drive = test::StartSimServer(o, description);
  }
  // A connection synchronised to the end; `from` is where its requests start in the log.
  std::unique_ptr<Connection> Connect(size_t& from) {
    from = test::CountLines(log);
    // (a port the previous connection just closed may need the link's second try)
    auto c = std::make_unique<Connection>(drive->devicePath(), cache);
    EXPECT_TRUE(c->Serve([&] { return c->Synchronised(); }));
    return c;
  }
  TCacheKey KeyOf(int t) {
    std::lock_guard lock(drive->drive().mutex());
    const sim::SimTarget& st = drive->drive().description().targets[t];
    return {st.version, st.globalChecksum(), int32_t(st.driveModes.size()), int32_t(st.groups.size()),
            int32_t(st.typePlate.size()), int32_t(st.parameters.size())};
  }

  test::TempDir dir{"zeb7cache"};
  std::string log = dir.File("drive.log");
  sim::DriveDescription description = sim::defaultDrive();
  std::shared_ptr<TDatabaseCache> cache;
  std::unique_ptr<sim::SimServer> drive;
};

TEST_F(CacheEndToEnd, KnownDriveComesFromTheCacheUntilItChanges) {
  size_t from = 0;
  Connect(from);
  Asked first = AskedSince(log, from);
  EXPECT_GT(first.descriptors[0], 0);
  EXPECT_EQ(cache->List().size(), 2u) << "one entry per target";

  {
    auto c = Connect(from);
    Asked second = AskedSince(log, from);
    EXPECT_TRUE(second.descriptors.empty()) << "descriptor requests on a known drive";
    EXPECT_GE(second.plateChecks, int(description.targets[0].typePlate.size() + description.targets[1].typePlate.size()));
    ExpectDescriptorsOf(c->model, description);
    EXPECT_TRUE(c->messages.empty());
    // values are never cached: each comes from the drive, confirming its descriptor
    EXPECT_TRUE(c->AnyFromCache());
    c->model.ParameterList.ReadCachedValues = true;
    ASSERT_TRUE(c->Serve([&] { return !c->AnyFromCache(); }));
    for (int t : {0, 1})
      for (size_t i = 0; i < description.targets[t].parameters.size(); ++i)
        EXPECT_EQ(c->model.ParameterList.Find(int32_t(i), t)->i64Value, description.targets[t].parameters[i].value);
    EXPECT_TRUE(AskedSince(log, from).descriptors.empty());
  }

  // one caption changes, and with it the global checksum: that target is read again
  ASSERT_EQ(drive->control(R"({"op":"set-caption","target":1,"index":3,"caption":"Renamed"})"), "");
  {
    auto c = Connect(from);
    EXPECT_EQ(c->model.ParameterList.Find(3, 1)->P.sCaption, "Renamed");
    Asked third = AskedSince(log, from);
    EXPECT_EQ(third.descriptors[0], 0);
    EXPECT_GT(third.descriptors[1], 0);
  }
  EXPECT_EQ(cache->List().size(), 3u) << "the changed target is stored under its new checksum";

  // new firmware that keeps the global checksum: its key differs, everything is read
  const uint32_t checksum = KeyOf(0).Checksum;
  ASSERT_EQ(drive->control(R"({"op":"set-version","target":0,"version":19088744})"), "");
  ASSERT_EQ(KeyOf(0).Checksum, checksum);
  {
    auto c = Connect(from);
    Asked fourth = AskedSince(log, from);
    EXPECT_GE(fourth.descriptors[0], int(4 * description.targets[0].parameters.size()));
    EXPECT_EQ(fourth.descriptors[1], 0);
    EXPECT_EQ(c->model.TargetInfo[0].Version, 19088744u);
  }
}

TEST_F(CacheEndToEnd, DescriptorChangedBehindTheGlobalChecksumIsCaughtByItsValue) {
  size_t from = 0;
  Connect(from);
  // a drive that breaks the rule: a caption changes, the global checksum stays
  const TCacheKey key = KeyOf(0);
  ASSERT_EQ(drive->control(R"({"op":"set-checksum","target":0,"checksum":)" + std::to_string(key.Checksum) + "}"), "");
  ASSERT_EQ(drive->control(R"({"op":"set-caption","target":0,"index":2,"caption":"Changed quietly"})"), "");

  auto c = Connect(from);
  TDriveModel& m = c->model;
  TParameter* p = m.ParameterList.Find(2, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p->P.sCaption, "Changed quietly") << "the cache's caption, until a value answer tells otherwise";
  Probe probe(p->Descriptor());
  {
    auto lock = m.Lock();
    p->AddDisplay(&probe);
  }
  ASSERT_TRUE(c->Serve([&] { return probe.local.sCaption == "Changed quietly" && !probe.values.empty(); }));
  {
    auto lock = m.Lock();
    m.ParameterList.RemoveDisplay(&probe);
  }
  ASSERT_EQ(c->messages.size(), 1u);
  EXPECT_NE(c->messages[0].find("does not match the drive"), std::string::npos) << c->messages[0];
  // the rest of the target is read in full, and the cache written anew
  ASSERT_TRUE(c->Serve([&] { return c->Synchronised() && std::filesystem::exists(cache->PathOf(key)); }));
  EXPECT_GT(AskedSince(log, from).descriptors[0], int(description.targets[0].parameters.size()));
  TCacheEntry e;
  std::string error;
  ASSERT_EQ(cache->Load(key, e, error), TDatabaseCache::TLookup::Hit) << error;
  EXPECT_EQ(e.Parameters[2].Caption, "Changed quietly");
}

// Six full reads: a drive with few parameters keeps them short.
class SmallDriveCache : public CacheEndToEnd {
 protected:
  SmallDriveCache() {
    for (int t : {0, 1}) description.targets[t].parameters.resize(6);
  }
};

TEST_F(SmallDriveCache, UnusableCacheFileIsIgnoredAndWrittenAnew) {
  size_t from = 0;
  Connect(from);
  const std::string path0 = cache->PathOf(KeyOf(0));
  const std::string good = test::ReadFile(path0);
  const std::string other = test::ReadFile(cache->PathOf(KeyOf(1)));
  ASSERT_FALSE(good.empty());
  std::string newer = good;
  newer[8] = 2;  // a format this program does not know

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"damaged", good.substr(0, 40) + char(good[40] ^ 0x20) + good.substr(41)},
      {"truncated", good.substr(0, good.size() / 2)},
      {"empty", ""},
      {"foreign", other},
      {"newer format", newer},
      {"folder", ""},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    std::filesystem::remove(path0);
    if (what == "folder")
      ASSERT_EQ(::mkdir(path0.c_str(), 0700), 0);
    else
      std::ofstream(path0, std::ios::binary) << bytes;
    auto c = Connect(from);
    ASSERT_TRUE(c->Synchronised());
    ExpectDescriptorsOf(c->model, description);
    EXPECT_GE(AskedSince(log, from).descriptors[0], int(4 * description.targets[0].parameters.size()));
    ASSERT_FALSE(c->messages.empty());
    EXPECT_NE(c->messages[0].find("ignored"), std::string::npos) << c->messages[0];
    if (what == "folder") {
      std::filesystem::remove(path0);
      continue;
    }
    EXPECT_EQ(c->messages.size(), 1u);
    EXPECT_EQ(test::ReadFile(path0), good) << "written anew after the complete synchronisation";
  }
}

}  // namespace
}  // namespace zeb7
