#pragma once
// The settings view's three sections (server, log, user interface), each edited in place and written by
// its own Save button. Shown by show_settings_view (views.hpp).
#include <cstddef>
#include <cstdint>

#include "ui/server_fields.hpp"

// The choices of the combos: what each shows and what it stores.
struct SettingsChoice {
  const char* name;
  uint32_t value;
};
inline constexpr SettingsChoice QM_LOG_OUTPUT_CHOICES[] = {
    {"File", 0xF000}, {"Console", 0x00F0}, {"Syslog", 0x0F00}, {"Journald", 0xF0000}};
inline constexpr SettingsChoice QM_LOG_LEVEL_CHOICES[] = {
    {"Debug", 0xF000}, {"Info", 0x0F00}, {"Warning", 0x00F0}, {"Error", 0x000F}};
// "User" stores the users view's number.
inline constexpr SettingsChoice QM_DEFAULT_VIEW_CHOICES[] = {
    {"Dashboard", 0}, {"Project", 1}, {"Part", 2}, {"Inventory", 3}, {"User", 6}};
inline constexpr SettingsChoice QM_SYNC_INTERVAL_CHOICES[] = {
    {"5 seconds", 5},    {"15 seconds", 15},  {"30 seconds", 30},   {"1 minute", 60}, {"5 minutes", 300},
    {"10 minutes", 600}, {"15 minutes", 900}, {"30 minutes", 1800}, {"1 hour", 3600}};

// What each section shows until its Save; a section whose `filled` is false takes the settings' values
// at its next frame. The server's fields follow the settings (ServerFields).
struct SettingsViewState {
  struct Server : ServerFields {
    uint32_t port = 443;  // the port of the last Save from this view
  } server;
  struct Log {
    bool filled = false;
    int output = 1;
    int level = 1;
  } log;
  struct Ui {
    bool filled = false;
    uint32_t view = 1;
    bool link_open_browser = true;
    int interval = 3;
  } ui;
};
SettingsViewState& settings_view_state();

// The label the Default View combo shows for a stored view: "Unknown" for a view that has no entry.
const char* default_view_name(uint32_t view);
