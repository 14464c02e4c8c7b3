// Every view, tool window and toast as at the program's start. The views keep their state in statics, which
// outlive a test: a part tab left open, a form left filled, a count answered for an earlier test. The fake
// core hands every test the same cache handle with its data versions at 0, so such a count would pass for
// this test's data. The front-end tests start each test from here (fresh_views.cpp), whatever ran before it
// in the same process.
#pragma once

#include "ui/ui_dashboard.hpp"
#include "ui/ui_dist_view.hpp"
#include "ui/ui_inv_sensor.hpp"
#include "ui/ui_main.hpp"
#include "ui/ui_orders_view.hpp"
#include "ui/ui_prj_view.hpp"
#include "ui/ui_prj_wizard.hpp"
#include "ui/ui_settings.hpp"
#include "ui/ui_toast.hpp"
#include "ui/view_kit.hpp"
#include "ui/views.hpp"

inline void ForgetEveryView() {
  reset_root_view();  // first: it lets the background jobs end, which may still answer a view
  settings_view_state() = SettingsViewState{};
  reset_dist_view();
  reset_users_view();
  reset_inv_setup_form();
  close_part_tabs();
  part_view_forget_state();
  reset_orders_view();
  prj_view_forget_state();
  dashboard::forget_state();
  wizard::reset_wizard_state();
  forget_bom_forms();
  forget_prj_forms();
  forget_import_windows();
  sensor_register_forget_state();
  ClearToasts();
  vk::note_edit();  // and every memo kept in a function of its own computes again
}
