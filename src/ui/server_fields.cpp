/*
 * Copies the server settings into the form's fields and records what was shown, so that a later
 * difference means typing.
 */
#include "ui/server_fields.hpp"

#include <cstdio>

void ServerFields::follow(const QMSettings& settings) {
  if (!address_typed()) {
    std::snprintf(address, sizeof address, "%s", settings.get_server_name().c_str());
    // Taken from the buffer, so a name cut to 255 bytes still matches.
    shown_.address = address;
  }
  if (!port_typed()) {
    std::snprintf(port_text, sizeof port_text, "%u", settings.get_server_port());
    shown_.port_text = port_text;
  }
  if (!https_typed()) {
    https = settings.get_server_https();
    shown_.https = https;
  }
}

void ServerFields::used(const QMSettings& settings) {
  shown_ = Shown{address, port_text, https};
  follow(settings);
}
