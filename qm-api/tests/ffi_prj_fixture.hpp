#pragma once
// A small inventory whose figures are known, served by the stateful server, for the project, BOM and
// analytics exports:
//
//   part types "C" and "R"
//   R:1  Production, one offer: a break of 10 at 0.10        stock 25 (sensors SN1 15, SN2 10)
//   C:2  NRND, one offer: a break of 1 at 0.50                no sensor
//   BOM 10 "Main" (project 20), version "A": 10 x R:1, 1 x C:2
//   BOM 11 "Spare" (project 20), version "A": 2 x C:2
//   project 20 "Board" (part number "BRD-1"), version "1.0": BOM 10 "A"
//   project 21 "Case" ("CAS-1"), version "1.0": 2 x project 20 "1.0", BOM 11 "A"
//   project 22 "Panel" ("PNL-1"), version "1.0": BOM 11 "A", then BOM 10 "A"
//
// So projects 21 and 22 are the top-level ones, and 3 units of project 20 need 30 of R:1 (5 short, one
// order of 10) and 3 of C:2 (all short).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/decimal.hpp"
#include "ffi_cache_fixture.hpp"
#include "server.hpp"

namespace qm::test {

inline Dataset known_dataset() {
  Dataset d = accounts_only();
  d.part_types = {{1, "C", 0, std::nullopt, {}}, {2, "R", 0, std::nullopt, {}}};
  auto part = [](int64_t ipn, const char* type, Lifecycle life, int64_t moq, const char* price) {
    parts::Part p = parts::Part::create(ipn, 0, life, type, "Maker", std::string(type) + "-" + std::to_string(ipn));
    parts::DistPart offer = parts::DistPart::create("Mouser", "M-" + p.mpn);
    offer.prices.push_back({*Decimal::parse(price), moq});
    p.dist.emplace("Mouser", std::move(offer));
    return p;
  };
  d.parts = {part(1, "R", Lifecycle::Production, 10, "0.10"), part(2, "C", Lifecycle::NRND, 1, "0.50")};
  d.sensor_types = {{1, "Load cell"}};
  for (auto [sn, q] : {std::pair{"SN1", 15}, std::pair{"SN2", 10}}) {
    sensors::Sensor s = sensors::Sensor::create("Load cell", sn, q);
    s.assign_part("R", 1);
    d.sensors.push_back(std::move(s));
  }
  auto bom = [](int64_t ipn, const char* name, std::vector<boms::Item> lines) {
    boms::BomVersion v = boms::BomVersion::create("A");
    v.parts = std::move(lines);
    boms::Bom b = boms::Bom::create(name, 20, std::vector<boms::BomVersion>{std::move(v)});
    b.ipn = ipn;
    return b;
  };
  d.boms = {bom(10, "Main", {{"R", 1, 10, 1}, {"C", 2, 1, 2}}), bom(11, "Spare", {{"C", 2, 2, 1}})};
  auto project = [](int64_t ipn, const char* name, const char* pn, prjs::PrjVersion v) {
    return prjs::Prj::create(ipn, name, pn, std::vector<prjs::PrjVersion>{std::move(v)});
  };
  using Boms = std::vector<prjs::PrjBom>;
  using Subs = std::vector<prjs::Subprj>;
  d.projects = {project(20, "Board", "BRD-1", prjs::PrjVersion::create("1.0", "ann", Boms{{10, "A", 1}})),
                project(21, "Case", "CAS-1",
                        prjs::PrjVersion::create("1.0", "ann", Boms{{11, "A", 1}}, Subs{{20, "1.0", 2}})),
                project(22, "Panel", "PNL-1",
                        prjs::PrjVersion::create("1.0", "ann", Boms{{11, "A", 1}, {10, "A", 1}}))};
  return d;
}

// The known inventory downloaded into a cache made through the C interface.
class KnownCacheTest : public FfiCacheTest {
 protected:
  KnownCacheTest() : FfiCacheTest(known_dataset()) {}

  // Logged in, everything downloaded, sensors read.
  void download() {
    login_admin();
    ASSERT_TRUE(init_cache(cache));
    cache_update_inv(cache);
  }
};

}  // namespace qm::test
