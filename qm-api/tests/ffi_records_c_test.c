/* The record functions as a C11 program uses them: build a few records through the header, read them
   back, and release everything (the sanitizer build's leak checker sees anything left). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qm/qm_api.h"

/* Shared by the three test functions: CHECK adds one and carries on, so a single run reports each
   failed condition, and main turns a non-zero count into exit status 1. */
static int failures = 0;

/* The do-while wrapper makes the macro one statement. The condition is evaluated once, so calls
   with effects, such as free_part, can stand inside it. */
#define CHECK(cond)                                              \
  do {                                                           \
    if (!(cond)) {                                               \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                \
    }                                                            \
  } while (0)

/* Takes the cell over: the comparison is kept in `same` first because the text is gone after
   free_string. A null cell or a null text counts as different. */
static int text_is(char** cell, const char* expected) {
  int same = cell && *cell && strcmp(*cell, expected) == 0;
  free_string(cell);
  return same;
}

static void part_round_trip(void) {
  Part** part = new_part(0, 1, "RC0603", "Yageo", "resistor");
  CHECK(part != NULL);
  /* The setter takes the text over, so it needs heap memory rather than a literal. Eight bytes
     hold the six letters of "Vishay" and the terminator. */
  char* mfg = malloc(8);
  strcpy(mfg, "Vishay");
  CHECK(part_set_mfg(part, &mfg));
  CHECK(mfg == NULL);
  CHECK(part_add_dist(part, "Mouser", "603-RC0603"));
  CHECK(part_dist_add_pb(part, "Mouser", 10, 0.25));
  CHECK(part_dist_get_pb(part, "Mouser", 10) == 0.25);

  char* json = NULL;
  size_t size = part_to_json(part, &json);
  /* The JSON size includes the terminator, unlike the name length below, where "1.0" gives 3. */
  CHECK(size == strlen(json) + 1);
  Part** back = part_from_json(&json);
  CHECK(json == NULL);
  CHECK(text_is(part_get_mfg(back), "Vishay"));
  CHECK(part_get_lifecycle(back) == 1);

  char** names = part_dist_get_names(back);
  size_t count = part_dist_get_len(back);
  CHECK(count == 1 && strcmp(names[0], "Mouser") == 0);
  /* The array does not carry its length, so the release needs the count read earlier. */
  CHECK(free_string_vec(names, count));
  CHECK(free_part(back));
  CHECK(free_part(part));
}

static void project_and_bom(void) {
  Prj** prj = new_prj("Board", "PCB-1");
  CHECK(prj_add_version(prj, "1.0", "ann"));
  CHECK(prj_version_add_bom(prj, "1.0", "A", 12));
  CHECK(prj_version_add_subprj(prj, "1.0", "2.0", 7, 3));
  uint64_t* boms = NULL;
  CHECK(prj_get_version_boms(prj, "1.0", &boms) == 1 && boms[0] == 12);
  CHECK(free_u64_vec(boms, 1));
  char* name = NULL;
  CHECK(prj_get_latest_version_name(prj, &name) == 3 && strcmp(name, "1.0") == 0);
  /* A bare string goes to free_cstring; a string in a cell goes to free_string, as in text_is. */
  CHECK(free_cstring(name));
  CHECK(prj_get_ipn(NULL) == 0);
  CHECK(free_prj(prj));

  Bom** bom = new_bom("Main", 5);
  CHECK(bom_new_version(bom, "A"));
  CHECK(bom_version_add_item(bom, "A", "resistor", 4, 2));
  /* The item comes in a cell of its own and is released apart from the BOM. */
  BomItem** item = bom_version_get_item(bom, "A", 0);
  CHECK(bom_item_get_q(item) == 2);
  CHECK(text_is(bom_item_get_ptype(item), "resistor"));
  CHECK(free_item(item));
  CHECK(free_bom(bom));
}

static void inventory_and_production(void) {
  Container** box = new_container("C0FFEE", 2, 2);
  CHECK(container_get_dimension_y(box) == 2);
  CHECK(container_get_dimension_x(NULL) == 65535);
  CHECK(free_container(box));

  Sensor** sensor = new_sensor("SN1", 5);
  CHECK(sensor_get_quantity(sensor) == 5);
  CHECK(text_is(sensor_get_serial(sensor), "SN1"));
  CHECK(free_sensor(sensor));

  StatusUpdate** update = new_status_update(2);
  CHECK(update != NULL);
  CHECK(new_status_update(6) == NULL);
  CHECK(free_status_update(update));

  OrderSource** source = new_order_source("Shop");
  CHECK(order_source_get_contact_info(source) == NULL);
  CHECK(free_order_source(source));

  /* A null list is refused whatever the count. */
  CHECK(!free_user_vec(NULL, 3));
}

int main(void) {
  part_round_trip();
  project_and_bom();
  inventory_and_production();
  if (failures) {
    fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }
  return 0;
}
