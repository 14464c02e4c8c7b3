#pragma once
// The server's fields of a form: the login popup's and the settings view's. Both forms show the server the
// settings hold, frame after frame, so that a server saved through the other is the one shown (and the one a
// sign-in or a Save sends on). A field the user has typed in keeps what was typed until the form uses it.
#include <string>

#include "settings/settings.hpp"

struct ServerFields {
  char address[256] = {};
  char port_text[6] = {};  // five digits
  bool https = true;

  // Gives each field not typed in what the settings hold; called every frame the form is drawn.
  void follow(const QMSettings& settings);
  // Once the form has used what was typed (the settings hold it now): every field follows them again.
  void used(const QMSettings& settings);

  // Whether the user has typed in the field: it differs from what it was last given from the settings.
  bool address_typed() const { return shown_.address != address; }
  bool port_typed() const { return shown_.port_text != port_text; }
  bool https_typed() const { return shown_.https != https; }

 private:
  // The fields as last given from the settings.
  struct Shown {
    std::string address;
    std::string port_text;
    bool https = true;
  } shown_;
};
