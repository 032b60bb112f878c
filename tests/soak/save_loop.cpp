// Saves one kind of file in a loop, alternating two contents, until killed, so
// tests/soak/crash-saves.sh can kill it at random moments and check that the file
// on disk is always one of the two complete versions.
//   save_loop KIND PATH REF0 REF1
// writes the two versions to REF0 and REF1 with the same writer, version 0 to
// PATH, prints "ready" and then alternates them into PATH until killed.
// KIND: hex (Intel HEX of read-back flash), rcg (oscillogram), kvt (project with
// its backups), kvtp (parameter file of a database synchronised with an
// in-process virtual drive, through the parameter file writer).
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "DriveSession.h"
#include "SimServer.h"
#include "firmware/IntelHexWriter.h"
#include "paramfiles/ParamFile.h"
#include "scope/OscillData.h"
#include "workspace/ProjectDocument.h"

namespace {

bool SaveHex(const std::string& path, int version, std::string& error) {
  // 64 KiB of flash, so a save takes long enough to be hit mid-way.
  std::vector<zeb7::TPacket> blocks(1024);
  for (size_t i = 0; i < blocks.size(); ++i) {
    blocks[i].iAddr = int32_t(i * 64);
    blocks[i].Initialized = true;
    for (size_t b = 0; b < 64; ++b) blocks[i].baData[b] = uint8_t(i * 7 + b + version * 101);
  }
  bool ok = zeb7::WriteIntelHexFile(path, blocks, [&](const std::string& m) { error = m; });
  return ok;
}

bool SaveRcg(const std::string& path, int version, std::string& error) {
  zeb7::TOscillData d;
  for (int c = 0; c < zeb7::kOscChannels; ++c)
    for (int p = 0; p < zeb7::kOscPoints; ++p) d.iaRecorderData[c][p] = int16_t(version * 1000 + c * 10 + p);
  d.asName[0] = version ? "Drehzahl B" : "Drehzahl A";
  return zeb7::SaveOscillogram(path, d, error);
}

bool SaveKvt(const std::string& path, int version, std::string& error) {
  zeb7::TProjectDocument doc;
  for (int s = 0; s < 10; ++s) {
    zeb7::TProjectItem sheet;
    sheet.Class = zeb7::dcSheet;
    sheet.Name = "Sheet" + std::to_string(s);
    sheet.Parent = "PageControl1";
    sheet.Caption = (version ? "B page " : "A page ") + std::to_string(s);
    sheet.PageIndex = s;
    doc.Items.push_back(sheet);
    for (int i = 0; i < 20; ++i) {
      zeb7::TProjectItem disp;
      disp.Class = zeb7::dcNumeric;
      disp.Name = "Disp" + std::to_string(s * 20 + i);
      disp.Parent = sheet.Name;
      disp.Index = s * 20 + i;
      disp.Target = 0;
      disp.FwName = "P" + std::to_string(s * 20 + i);
      disp.Top = 30 * i + version;
      doc.Items.push_back(disp);
    }
  }
  doc.Normalize();
  return zeb7::SaveProjectFile(path, doc, error);
}

// The drive and the database read from it, for the parameter files.
struct Synchronised {
  std::unique_ptr<zeb7::sim::SimServer> drive;
  std::unique_ptr<zeb7ctl::DriveSession> session;
  std::vector<int64_t> values;  // as read, version 0
};
Synchronised gSync;

bool PrepareKvtp(std::string& error) {
  // Big enough that a save takes a while, as a large drive's does.
  gSync.drive = std::make_unique<zeb7::sim::SimServer>(zeb7::sim::generatedDrive(600, 60), zeb7::sim::SimOptions{});
  gSync.drive->start();
  zeb7ctl::GlobalOptions opts;
  opts.port = gSync.drive->devicePath();
  if (zeb7ctl::openSynchronisedSession(opts, gSync.session)) {
    error = "cannot synchronise with the virtual drive";
    return false;
  }
  zeb7::TDriveModel& m = gSync.session->model();
  m.ProjectState.SearchParams();
  if (!gSync.session->serve([&] { return zeb7::DatabaseComplete(m); }, std::chrono::minutes(2), error)) return false;
  // From here on nothing from the link reaches the model: the saves see one database.
  m.Stop();
  // The connection took SIGINT and SIGTERM for its serving loops; the save loop has none.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  for (int i = 0; i < m.ParameterList.Count(); ++i) gSync.values.push_back(m.ParameterList.At(i)->i64Value);
  return true;
}

bool SaveKvtp(const std::string& path, int version, std::string& error) {
  zeb7::TDriveModel& m = gSync.session->model();
  {
    auto lock = m.Lock();
    for (int i = 0; i < m.ParameterList.Count(); ++i)
      m.ParameterList.At(i)->i64Value = gSync.values[size_t(i)] + version;
  }
  return zeb7::WriteParameterFile(m, path, error);
}

bool Save(const std::string& kind, const std::string& path, int version, std::string& error) {
  if (kind == "hex") return SaveHex(path, version, error);
  if (kind == "rcg") return SaveRcg(path, version, error);
  if (kind == "kvt") return SaveKvt(path, version, error);
  if (kind == "kvtp") return SaveKvtp(path, version, error);
  error = "unknown kind " + kind;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: save_loop KIND PATH REF0 REF1\n");
    return 2;
  }
  const std::string kind = argv[1], path = argv[2];
  std::string error;
  if ((kind == "kvtp" && !PrepareKvtp(error)) || !Save(kind, argv[3], 0, error) || !Save(kind, argv[4], 1, error) ||
      !Save(kind, path, 0, error)) {
    std::fprintf(stderr, "save_loop: %s\n", error.c_str());
    return 1;
  }
  std::cout << "ready" << std::endl;
  // Version 0 is in place: the first save replaces it by version 1.
  for (unsigned long n = 1;; ++n)
    if (!Save(kind, path, int(n % 2), error)) {
      std::fprintf(stderr, "save_loop: %s\n", error.c_str());
      return 1;
    }
}
