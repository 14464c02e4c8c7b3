// Records for the fake core to hand out in the view tests: projects with versions, BOMs, parts, orders,
// produced units and sensors, each with only what a test names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fake_core.hpp"
#include "ui/view_kit.hpp"

namespace rec {

inline constexpr int64_t kT0 = 1'700'000'000;  // 2023-11-14 22:13:20 UTC

inline qm::DateTime at(int64_t unix_seconds) {
  return *qm::DateTime::from_unix(unix_seconds);
}

inline qm::prjs::PrjVersion version(std::string name, int64_t created = kT0,
                                    std::vector<qm::prjs::PrjBom> boms = {},
                                    std::vector<qm::prjs::Subprj> subprjs = {}) {
  qm::prjs::PrjVersion v;
  v.version = std::move(name);
  v.time_created = at(created);
  v.boms = std::move(boms);
  v.sub_projects = std::move(subprjs);
  return v;
}

inline qm::prjs::Prj project(std::string name, int64_t ipn, std::vector<qm::prjs::PrjVersion> versions = {},
                             std::string pn = "") {
  qm::prjs::Prj p;
  p.name = std::move(name);
  p.ipn = ipn;
  p.mpn = pn.empty() ? p.name + "-PN" : std::move(pn);
  p.time_created = at(kT0);
  p.time_modified = at(kT0);
  p.versions = std::move(versions);
  return p;
}

inline qm::parts::Part part(std::string ptype, int64_t ipn, std::string mpn, int64_t q = 0,
                            std::optional<int64_t> prj_ipn = std::nullopt) {
  qm::parts::Part p;
  p.ptype = std::move(ptype);
  p.ipn = ipn;
  p.mpn = std::move(mpn);
  p.mfg = "ACME";
  p.q = q;
  p.prj_ipn = prj_ipn;
  return p;
}

inline qm::boms::Bom bom(std::string name, int64_t ipn, std::string version,
                         std::vector<qm::boms::Item> lines) {
  qm::boms::Bom b;
  b.name = std::move(name);
  b.ipn = ipn;
  qm::boms::BomVersion v;
  v.version = std::move(version);
  v.time_created = at(kT0);
  v.parts = std::move(lines);
  b.versions.push_back(std::move(v));
  return b;
}

inline qm::boms::Item line(std::string ptype, int64_t ipn, int64_t quantity) {
  qm::boms::Item i;
  i.part_type = std::move(ptype);
  i.part_ipn = ipn;
  i.quantity = quantity;
  return i;
}

// A cell for a record list's element, as the core hands out (released by the code under test).
template <class H>
H** cell(fake::record_t<H> record) {
  return fake::cell<H>(std::move(record));
}

// Starts every view memo afresh: the tests share one fake cache and one clock.
inline void new_data() {
  vk::note_edit();
}

}  // namespace rec
