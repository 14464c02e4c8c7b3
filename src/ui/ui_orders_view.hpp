#pragma once
// What the orders view offers besides its entry function in views.hpp.
#include <string>

// The contact information of a new order source as a compact JSON object holding the non-empty fields
// ("name", "email", "phone", "account", in this order); empty when all four are empty.
std::string contact_info_json(const std::string& name, const std::string& email, const std::string& phone,
                              const std::string& account);

// Forgets everything the view keeps between frames (tests start from a fresh view).
void reset_orders_view();
