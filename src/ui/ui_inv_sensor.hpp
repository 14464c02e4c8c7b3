#pragma once
// The slots of the inventory view's container grid: what a slot shows, how it is drawn, its context menu
// and the one window that registers a part on a slot's sensor.
#include <imgui.h>

#include <cstdint>
#include <string>

#include "qm/qm_api.h"

// What one slot shows, read from the core once per data change (not every frame).
struct SensorSlot {
  bool occupied = false;  // a sensor sits in the slot
  std::string serial;
  int64_t quantity = 0;
  int64_t last_updated = 0;  // Unix seconds, 0 when it never reported
  bool has_part = false;     // the sensor's part could be read
  bool part_fetching = false;  // the cache lacks the sensor's part, which is being fetched
  std::string ptype, mfg, mpn;
};

// Reads the slot of `sensor` (null for an empty slot); the sensor handle stays the caller's. The part on a
// sensor is read from the cache; one it lacks is fetched off the frame (part_fetching meanwhile), and one the
// server lacks is not asked for again until the data changes or 30 s have passed.
SensorSlot read_sensor_slot(DataCache** cache, Sensor** sensor);

// Draws one slot of `size` at the cursor: frame, texts and an invisible button named `id`, to which the
// slot's context menu attaches.
void drawSensorWidget(const char* id, const SensorSlot& slot, ImVec2 size);

// The right-click menu of an occupied slot (drawn right after its widget): assign a part (opens the
// register window for this slot), unassign it, reset the sensor.
void sensor_context_window(DataCache** cache, const SensorSlot& slot, int x, int y);

// The register window, drawn every frame; one at a time: assigning another slot replaces it.
void sensor_register_window(DataCache** cache);
void close_sensor_register_window();
bool sensor_register_window_open();
// The window closed and the MPN lists it read forgotten, as at the program's start (tests).
void sensor_register_forget_state();
