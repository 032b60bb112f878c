// zeb7ctl project: listing a project file, and checking it against the virtual drive.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

#include "Programs.h"
#include "TempDir.h"

namespace {

using zeb7::test::RunCtl;

// The drive's descriptors by firmware name, as dump reports them.
std::map<std::string, nlohmann::json> DriveParameters() {
  // Keeps only target 0's rows, keyed by firmware name, so the displays built below refer to
  // target 0 alone.
  auto r = RunCtl("--simulate dump --format json");
  EXPECT_EQ(r.rc, 0) << r.err;
  std::map<std::string, nlohmann::json> out;
  for (const auto& row : nlohmann::json::parse(r.out))
    if (row["target"] == 0) out[row["firmwareName"].get<std::string>()] = row;
  return out;
}

// Sections use CRLF line ends and the header `[DisplayN]`, as project files written elsewhere do.
std::string Section(int i, const std::string& body) {
  return "[Display" + std::to_string(i) + "]\r\n" + body + "\r\n";
}

// Builds a display section from a dump row, so it matches the drive unless the caller changes the
// checksum or the row; GroupNr and Target are always 0, and UserClass is written only when it is
// nonzero.
std::string DisplayOf(const std::string& control, const nlohmann::json& p, const std::string& name,
                      const std::string& parent, int checksum) {
  return "Control=" + control + "\r\nIndex=" + std::to_string(p["index"].get<int>()) + "\r\nFwName=" +
         p["firmwareName"].get<std::string>() + "\r\nChecksum=" + std::to_string(checksum) + "\r\nGroup=" +
         p["group"].get<std::string>() + "\r\nGroupNr=0\r\nTypeNr=" + std::to_string(p["type"].get<int>()) +
         (p["userClass"].get<int>() ? "\r\nUserClass=" + std::to_string(p["userClass"].get<int>()) : "") +
         "\r\nTarget=0\r\nName=" + name + "\r\nParent=" + parent + "\r\nCaption=" + p["caption"].get<std::string>() +
         "\r\nControlProperties=" + p["properties"].get<std::string>();
}

TEST(ProjectVerb, ChecksEachDisplayAgainstTheDrive) {
  auto params = DriveParameters();
  ASSERT_TRUE(params.count("MAINSV") && params.count("PWMFREQ") && params.count("AUTOEN"));
  const auto& mains = params["MAINSV"];
  const auto& pwm = params["PWMFREQ"];
  const auto& autoen = params["AUTOEN"];
  // Count=6 matches sections 0 to 5 appended below.
  std::string file = "[Displays]\r\nCount=6\r\n\r\n";
  file += Section(0, "Control=SHEET\r\nName=ScrollingTabSheet1\r\nParent=PageControl1\r\nCaption=Page1\r\nPageIndex=0");
  file += Section(1, "Control=WIN\r\nName=DisplayWin1\r\nParent=ScrollingTabSheet1\r\nCaption=Box");
  // MAINSV is written with the drive's own checksum, so this display must come out as verified.
  file += Section(2, DisplayOf("NUMERIC", mains, "NumericDisplayWin1", "DisplayWin1", mains["checksum"].get<int>()));
  // Written before the drive's descriptor changed: stale checksum.
  file += Section(3, DisplayOf("RADIO", pwm, "RadioWin1", "ScrollingTabSheet1", pwm["checksum"].get<int>() ^ 1));
  // The drive shows this parameter as a check box now.
  file += Section(4, DisplayOf("LED", autoen, "DispLedWin1", "ScrollingTabSheet1", autoen["checksum"].get<int>()));
  // A copy of MAINSV with a name and index the drive does not have; its checksum of 1 does not
  // matter, since no parameter is found.
  nlohmann::json gone = mains;
  gone["firmwareName"] = "NOSUCH";
  gone["index"] = 999;
  file += Section(5, DisplayOf("NUMERIC", gone, "NumericDisplayWin2", "ScrollingTabSheet1", 1));
  zeb7::test::TempDir dir("zeb7ctl-project");
  const std::string path = dir.Write("plant.kvt", file);

  // Without `--simulate` only the file is listed and no drive is needed, so the exit code is 0
  // even with the broken display.
  auto list = RunCtl("project " + path);
  ASSERT_EQ(list.rc, 0) << list.err;
  EXPECT_NE(list.out.find("sheet ScrollingTabSheet1 \"Page1\" page 0\n"), std::string::npos) << list.out;
  // Four spaces of indent place the display under the box, which sits under the sheet.
  EXPECT_NE(list.out.find("    NumericDisplayWin1 NUMERIC MAINSV target 0"), std::string::npos) << list.out;

  auto r = RunCtl("--simulate project " + path + " --format json");
  // Exit 1 comes from NumericDisplayWin2 alone; updated displays do not count as failures.
  EXPECT_EQ(r.rc, 1) << r.err;  // one display is not valid
  auto out = nlohmann::json::parse(r.out);
  std::map<std::string, nlohmann::json> byName;
  for (const auto& d : out["displays"]) byName[d["name"].get<std::string>()] = d;
  EXPECT_FALSE(byName["DisplayWin1"].contains("state"));  // a group box has no parameter
  EXPECT_EQ(byName["NumericDisplayWin1"]["state"], "verified");
  // The drive's raw value 2300 with factor 0.1 and one decimal.
  ASSERT_EQ(mains["value"].get<double>(), 2300.0);
  EXPECT_EQ(byName["NumericDisplayWin1"]["shown"], "+ 230.0 V");
  // The stale checksum makes the checker take the drive's descriptor, so the state is "updated"
  // and the value is shown with the radio's item text.
  EXPECT_EQ(byName["RadioWin1"]["state"], "updated");
  EXPECT_EQ(byName["RadioWin1"]["shown"], "(o) 8 kHz");
  EXPECT_EQ(byName["DispLedWin1"]["state"], "updated");
  // The file says LED, but the drive's descriptor names CHECK, so the display is reported as
  // replaced by that control.
  EXPECT_EQ(byName["DispLedWin1"]["replacedBy"], "CHECK");
  EXPECT_EQ(byName["NumericDisplayWin2"]["state"], "not valid");

  auto text = RunCtl("--simulate project " + path);
  EXPECT_EQ(text.rc, 1);
  EXPECT_NE(text.out.find("NumericDisplayWin1 NUMERIC MAINSV target 0 index 2 \"Mains voltage\" at 0,0 168x23: "
                          "verified = + 230.0 V"),
            std::string::npos)
      << text.out;
}

TEST(ProjectVerb, UnreadableFileIsAUsageErrorAndBadSectionsAreReported) {
  zeb7::test::TempDir dir("zeb7ctl-project");
  // A project file that cannot be read is a usage error (exit 2), and the message names the file.
  auto missing = RunCtl("project " + dir.File("none.kvt"));
  EXPECT_EQ(missing.rc, 2);
  EXPECT_NE(missing.err.find("none.kvt"), std::string::npos) << missing.err;
  // A parameter file given by mistake lists nothing and says what it is not.
  const std::string params = dir.Write("params.kvtp", "[Parameters]\r\n0 MOT MPOLES 6\r\n");
  // A parameter file has no [Displays] section, so nothing may reach stdout even with JSON output
  // requested.
  auto notProject = RunCtl("project " + params + " --format json");
  EXPECT_EQ(notProject.rc, 2);
  EXPECT_TRUE(notProject.out.empty()) << notProject.out;
  EXPECT_NE(notProject.err.find(params + " is not a project file"), std::string::npos) << notProject.err;
  // The count claims far more sections than exist, Display0 has an unknown control, and Display1
  // has no parent; reading must still succeed with exit 0.
  const std::string path =
      dir.Write("bad.kvt", "[Displays]\nCount=2000000000\n[Display0]\nControl=BLINK\n[Display1]\nControl=LED\nName=L\n");
  auto r = RunCtl("project " + path + " --format json");
  ASSERT_EQ(r.rc, 0) << r.err;
  auto out = nlohmann::json::parse(r.out);
  // The parentless LED gets a placeholder sheet, and the skipped BLINK section leaves one display.
  EXPECT_EQ(out["sheets"][0]["name"], "LOST_PAGE");
  EXPECT_EQ(out["sheets"][0]["placeholder"], true);
  EXPECT_EQ(out["displays"].size(), 1u);
  EXPECT_NE(r.err.find("Display0: unknown control \"BLINK\", skipped"), std::string::npos) << r.err;
}

}  // namespace
