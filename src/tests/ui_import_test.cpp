#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "boms/bom.hpp"
#include "prjs/prj.hpp"
#include "ui/ui_element.hpp"
#include "ui/ui_toast.hpp"
#include "ui/views.hpp"
#include "ui_probe.hpp"
#include "view_test_support.hpp"

namespace {

using namespace view_test;

class ImportWindows : public ViewTest {
 protected:
  // Part type "b" fails with kWhy; any other gets two new parts.
  static constexpr const char* kWhy = "record 2 (line 3): the price in column 'S:Cost:10' is not a number";
  void SetUp() override {
    ViewTest::SetUp();
    ClearToasts();
    fake::core().import_part_csv_with_error = [this](DataCache**, const char* ptype, const char* path,
                                                     char** error) -> int64_t {
      imported_.emplace_back(ptype, std::filesystem::path(path).filename().string());
      if (std::string(ptype) != "b") return 2;
      *error = fake::cstring(kWhy);
      return -1;
    };
  }
  void TearDown() override {
    ClearToasts();
    ViewTest::TearDown();
  }
  static std::string LastToast() { return QueuedToasts().empty() ? "" : QueuedToasts().back().text; }
  // BOM 40 "main" with a version "A" of `lines` lines, as the cache hands it out.
  static Bom** MainBom(size_t lines) {
    qm::boms::BomVersion v;
    v.version = "A";
    v.parts.resize(lines);
    qm::boms::Bom b;
    b.ipn = 40;
    b.name = "main";
    b.versions.push_back(v);
    return fake::cell<Bom>(b);
  }
  // The folder mode as asked (its checkbox keeps its state across tests).
  void DirMode(UiDriver& ui, bool on) {
    ui.Frames(2);
    if (ui.HasText("Select directory with CSV files") != on) ui.Click("Import Directory");
    ui.Frame();
  }
  // Imports the folder `path` in the folder mode and lays out the answer.
  static void ImportFolder(UiDriver& ui, const std::string& path) {
    ui.Type("Directory", path);
    ui.Click("Import");
    ui.Frame();
  }
  std::vector<std::pair<std::string, std::string>> imported_;  // part type, file name
};

TEST_F(ImportWindows, FolderImportTakesCsvFilesByExactExtensionIntoTheTypeOfTheirName) {
  TempDir dir;
  for (const char* name : {"a.csv", "b.CSV", "c.Csv", "d.txt", "reels.2024.csv"})
    WriteFile(dir / name, "MFG,MPN\n");
  std::filesystem::create_directory(dir / "sub.csv");  // a folder, not a file
  WriteFile(dir / "sub.csv/e.csv", "MFG,MPN\n");

  bool open = true;
  UiDriver ui([&] { import_part_window(&open, cache_); });
  DirMode(ui, true);
  ImportFolder(ui, dir.path());
  const std::vector<std::pair<std::string, std::string>> want = {
      {"a", "a.csv"}, {"b", "b.CSV"}, {"reels.2024", "reels.2024.csv"}};
  EXPECT_EQ(imported_, want);
  EXPECT_TRUE(ui.HasText("Imported 2 of 3 files (1 failed), 4 new parts"));
  EXPECT_EQ(LastToast(), "Imported 4 new parts from 2 of 3 files in '" + dir.path() + "'");
  EXPECT_TRUE(ui.HasText(std::string("b.CSV: ") + kWhy));
  EXPECT_EQ(log_.count("Failed to import '" + dir / "b.CSV" + "'"), 1);
  EXPECT_TRUE(open);  // stays open

  // A path that is not a folder: three zeros, and on screen as in the log, why.
  const std::pair<std::string, std::string> not_folders[] = {
      {dir / "missing", "Not a valid directory: " + dir / "missing" + " (No such file or directory)"},
      {dir / "a.csv", "Not a valid directory: " + dir / "a.csv" + " (it is a file)"},
      {dir / "a.csv/x", "Not a valid directory: " + dir / "a.csv/x" + " (Not a directory)"},
  };
  for (const auto& [path, why] : not_folders) {
    SCOPED_TRACE(path);
    imported_.clear();
    ImportFolder(ui, path);
    EXPECT_TRUE(imported_.empty());
    EXPECT_TRUE(ui.HasText("Imported 0 of 0 files (0 failed)"));
    EXPECT_TRUE(ui.HasText(why));
    EXPECT_EQ(log_.count("Not a valid directory: " + path), 1);
  }

  ui.Click("Cancel");
  EXPECT_FALSE(open);
}

// Names from the disk and the input are quoted short in the log and the toasts, their control characters
// escaped: a file's name can neither forge a log line nor drive a console.
TEST_F(ImportWindows, FolderImportQuotesTheNamesItFinds) {
  TempDir dir;
  const std::string folder = dir / "in\u009b2J";  // a C1 control: ImGui lets it be typed
  std::filesystem::create_directory(folder);
  const std::string evil = "a\x1b[2J\r\nX-Forged: 1";
  WriteFile(folder + "/" + evil + ".csv", "MFG,MPN\n");
  WriteFile(folder + "/b.csv", "MFG,MPN\n");

  bool open = true;
  UiDriver ui([&] { import_part_window(&open, cache_); });
  DirMode(ui, true);
  ui.Type("Directory", folder);
  ui.Click("Import");
  ui.Frame();
  EXPECT_EQ(imported_,
            (std::vector<std::pair<std::string, std::string>>{{evil, evil + ".csv"}, {"b", "b.csv"}}));
  const std::string shown = dir.path() + "/in\\u009b2J";
  EXPECT_EQ(LastToast(), "Imported 2 new parts from 1 of 2 files in '" + shown + "'");
  EXPECT_EQ(log_.count("Importing '" + shown +
                       "/a\\u001b[2J\\r\\nX-Forged: 1.csv' as part type "
                       "'a\\u001b[2J\\r\\nX-Forged: 1'"),
            1);
  EXPECT_EQ(log_.count("Failed to import '" + shown + "/b.csv'"), 1);
  for (const auto& line : log_.lines()) {
    EXPECT_EQ(line.text.find_first_of("\x1b\r\n"), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("\xc2\x9b"), std::string::npos) << line.text;
  }
}

// The window says which columns a file needs. A broken file keeps it open with the input and the core's
// reason; a good one closes it and says so.
TEST_F(ImportWindows, SingleFileSaysWhyItFailedOrThatItWorked) {
  bool open = true;
  UiDriver ui([&] { import_part_window(&open, cache_); });
  DirMode(ui, false);
  EXPECT_TRUE(ui.HasText("\"<distributor>:Cost:<quantity>\" for its price at that quantity"));
  ui.Type("Part Type", "b");
  ui.Type("File Path", "/data/parts.csv");
  ui.Click("Import");
  EXPECT_EQ(imported_, (std::vector<std::pair<std::string, std::string>>{{"b", "parts.csv"}}));
  EXPECT_EQ(log_.count("Imported parts file failed: /data/parts.csv"), 1);
  EXPECT_TRUE(open);
  const ProbeText* why = ui.FindText(std::string("Import failed: ") + kWhy);
  ASSERT_NE(why, nullptr);
  EXPECT_EQ(why->colour, ImGui::ColorConvertFloat4ToU32(QM_STATUS_DANGER));
  ASSERT_NE(ui.Find("Part Type"), nullptr);
  EXPECT_TRUE(QueuedToasts().empty());

  ui.Type("Part Type", "a");  // the file path stays as typed
  ui.Click("Import");
  EXPECT_EQ(imported_.back(), (std::pair<std::string, std::string>{"a", "parts.csv"}));
  EXPECT_FALSE(open);
  EXPECT_EQ(LastToast(), "Imported 2 new parts into 'a'");
  EXPECT_EQ(QueuedToasts().back().type, TOAST_SUCCESS);

  open = true;  // opened again: the old reason is gone
  ui.Frames(2);
  EXPECT_FALSE(ui.HasText("Import failed"));
}

// A BOM import that fails keeps the window open with the input and the core's reason; one that works
// closes it and says so. The project's ipn goes along, and one beyond 32 bits is refused.
TEST_F(ImportWindows, BomImportSaysWhyItFailedAndPassesTheProjectIpn) {
  bool fails = true;
  fake::core().import_bom_csv = [&](DataCache**, const char*, const char*, const char*, int32_t,
                                    char** error) {
    if (!fails) return int64_t{40};
    *error = fake::cstring("Could not find part with part type, MPN: Resistor | R1");
    return int64_t{0};
  };
  bool open = true;
  Prj** project = nullptr;
  UiDriver ui([&] { import_bom_window(&open, cache_, project); });
  ui.Frames(2);
  EXPECT_TRUE(ui.HasText("\"DNP\" holding DNP marks a part not placed"));
  ui.Type("Bom Name", "main");
  ui.Type("Bom Version", "A");
  ui.Type("File Path", "/data/bom.csv");
  ui.Click("Import");
  auto [c, name, version, path, ipn, error] = *fake::core().last<&import_bom_csv>();
  EXPECT_EQ(name, "main");
  EXPECT_EQ(version, "A");
  EXPECT_EQ(ipn, 0);  // no project
  EXPECT_EQ(log_.count("Imported bom file failed: /data/bom.csv, error: Could not find part with part type, "
                       "MPN: Resistor | R1"),
            1);
  EXPECT_TRUE(open);
  EXPECT_TRUE(ui.HasText("Import failed: Could not find part with part type, MPN: Resistor | R1"));
  ASSERT_NE(ui.Find("Bom Name"), nullptr);
  fails = false;
  fake::core().cache_get_bom = [](DataCache**, int64_t ipn) { return ipn == 40 ? MainBom(3) : nullptr; };
  ui.Click("Import");
  EXPECT_FALSE(open);
  EXPECT_EQ(LastToast(), "Imported 3 lines as version 'A' of BOM 'main'");
  fake::core().cache_get_bom = nullptr;  // not read back: the version alone

  struct Case {
    int64_t ipn;
    bool imported;
  };
  for (const Case& k : {Case{INT32_MAX, true}, Case{int64_t{INT32_MAX} + 1, false}}) {
    Prj** prj = fake::cell<Prj>(qm::prjs::Prj::create(k.ipn, "amp", "AMP-1"));
    project = prj;
    open = true;
    const size_t before = fake::core().calls<&import_bom_csv>();
    ui.Frames(2);
    ui.Click("Import");
    EXPECT_EQ(fake::core().calls<&import_bom_csv>(), before + (k.imported ? 1 : 0)) << k.ipn;
    if (k.imported) {
      EXPECT_EQ(std::get<4>(*fake::core().last<&import_bom_csv>()), INT32_MAX);
    }
    EXPECT_EQ(open, !k.imported);
    EXPECT_EQ(ui.HasText("Import failed: the project's IPN is too large"), !k.imported);
    free_prj(prj);
  }
  EXPECT_EQ(log_.count("the project's IPN is too large"), 1);
}

// A count of one names one file, part or line; other counts name them in the plural.
TEST_F(ImportWindows, ACountOfOneTakesItsNounInTheSingular) {
  int64_t parts = 1;
  fake::core().import_part_csv_with_error = [&](DataCache**, const char*, const char*, char**) {
    return parts;
  };
  fake::core().import_bom_csv = [](DataCache**, const char*, const char*, const char*, int32_t, char**) {
    return int64_t{40};
  };
  fake::core().cache_get_bom = [](DataCache**, int64_t) { return MainBom(1); };
  TempDir dir;
  WriteFile(dir / "a.csv", "MFG,MPN\n");
  bool open = true;
  {
    UiDriver ui([&] { import_part_window(&open, cache_); });
    DirMode(ui, true);
    ImportFolder(ui, dir.path());
    EXPECT_EQ(ui.CountText("Imported 1 of 1 file (0 failed), 1 new part"), 1);
    EXPECT_EQ(LastToast(), "Imported 1 new part from 1 of 1 file in '" + dir.path() + "'");
    WriteFile(dir / "b.csv", "MFG,MPN\n");
    parts = 2;
    ImportFolder(ui, dir.path());
    EXPECT_EQ(ui.CountText("Imported 2 of 2 files (0 failed), 4 new parts"), 1);

    DirMode(ui, false);
    ui.Type("Part Type", "a");
    ui.Type("File Path", "/data/parts.csv");
    parts = 1;
    ui.Click("Import");
    EXPECT_EQ(LastToast(), "Imported 1 new part into 'a'");
  }
  bool bom_open = true;
  UiDriver bom([&] { import_bom_window(&bom_open, cache_, nullptr); });
  bom.Frames(2);
  bom.Type("Bom Name", "main");
  bom.Type("Bom Version", "A");
  bom.Type("File Path", "/data/bom.csv");
  bom.Click("Import");
  EXPECT_EQ(LastToast(), "Imported 1 line as version 'A' of BOM 'main'");
  fake::core().cache_get_bom = nullptr;
}

}  // namespace
