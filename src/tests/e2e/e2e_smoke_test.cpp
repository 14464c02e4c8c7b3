/*
 * Signs in, opens the inventory view and photographs it once "Setup Container" appears.
 */
#include "e2e_driver.hpp"

class E2eSmoke : public E2eTest {};

TEST_F(E2eSmoke, OpensAView) {
  StartAndLogin();
  Menu("View", "Inventory View");
  WaitItem("Setup Container");
  Shot("inventory");
}
