#pragma once
// The project wizard's state: one wizard exists at a time, opened for a new project (from the menu bar) or
// for a new version of the project shown (from the projects view). Its window and its save are in
// ui_prj_wizard.cpp; the state is here so that tests can set it up as a user would have left it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qm/types.h"

namespace wizard {

// The text of a search that never ran: differs from every search text, so the first search runs even for
// an empty text.
inline const std::string kNeverSearched(1, '\x01');

enum Step { STEP_PROJECT = 0, STEP_VERSION = 1, STEP_BOMS = 2, STEP_SUBPROJECTS = 3 };

// One BOM line being composed.
struct BomLine {
  std::string ptype_search;
  std::string ptype_last = kNeverSearched;
  std::string ptype;  // the chosen part type (marked in the results by name, wherever a search puts it)
  std::vector<std::string> ptype_results;
  std::string mpn_search;  // searched for within the chosen type, off the UI thread (ui_prj_wizard.cpp)
  std::string mpn;         // the chosen MPN
  int64_t picked_ipn = 0;  // the part chosen in the combo; 0 for a line read from a file
  int64_t picked_prj = -1;  // the project that produces the part chosen in the combo, negative for none
  int quantity = 1;
  bool resolved = false;  // a part type and an MPN are chosen
};

// One BOM being composed.
struct WizardBom {
  char name[1024] = "";
  char version[256] = "1.0.0";
  std::vector<BomLine> lines;
  // Which records of the file last read into the BOM were left out and why; empty when none was.
  std::string left_out;
};

// One sub-project being added.
struct Subprj {
  std::string search;
  std::string last = kNeverSearched;
  std::string name;  // the chosen project's name (marked in the results by name)
  std::vector<std::string> results;
  uint64_t ipn = 0;     // 0 while unresolved
  std::string version;  // the chosen project's latest version
  int quantity = 1;
  bool resolved = false;
};

// What a save that stopped half-way already stored, so that "Save" again goes on from there. Each entry is
// kept with the state it was stored from: what the user changed since is stored anew.
struct Stored {
  std::string prj_key;
  uint64_t prj_ipn = 0;
  struct StoredBom {
    std::string key;
    int64_t ipn = 0;
  };
  std::vector<StoredBom> boms;
};

struct State {
  int step = STEP_PROJECT;
  bool version_mode = false;  // false: a new project; true: a new version of an existing project
  // A new version's project, kept from the opening on whichever project is shown later: its ipn (0 for
  // none) and its name then.
  uint64_t version_prj = 0;
  std::string version_prj_name;
  char prj_name[1024] = "";
  char prj_pn[512] = "";
  char prj_author[512] = "";
  bool ptype_enabled = false;
  std::string ptype_search;
  std::string ptype_last = kNeverSearched;
  std::string ptype_selection;
  std::vector<std::string> ptype_results;
  char version[256] = "";
  char ver_author[512] = "";
  std::vector<WizardBom> boms;
  std::vector<Subprj> subprjs;
  std::vector<std::string> errors;
  int refused_step = -1;  // the step whose "Next" was refused: its messages follow what the user changes
  Stored stored;

  int first_step() const { return version_mode ? STEP_VERSION : STEP_PROJECT; }
};

State& state();
void reset_wizard_state();

}  // namespace wizard
