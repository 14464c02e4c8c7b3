// Setting values in a TOML file's text in place.
#include "settings/toml_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Each case hands the whole file text to set_toml_values and compares the whole answer, so a lost
// comment, a moved blank line or a changed line end fails it as surely as a wrong value.
TEST(TomlText, SetsValuesInPlaceOrGivesUp) {
  // The same three values go into every text; where a text already holds one, such as port = 8443
  // in the first case, that line must come back unchanged.
  const toml::table values{{"server", toml::table{{"address", "b.example"}, {"port", 8443}}},
                           {"user", toml::table{{"username", "ann"}}}};
  struct Case {
    const char* name;
    std::string text;
    // nullopt stands for giving up, which valid TOML can cause too: in the multi-line string case
    // a line inside the string reads like the key port.
    std::optional<std::string> result;
  };
  // Keys keep the file's order, not that of the values: in the one-line array case port = 1
  // becomes 8443 where it stands, and the missing address follows it as the table's new last key.
  const Case cases[] = {
      {"values replaced, comments and other keys kept",
       "# top\n[server]\naddress = \"a.example\"  # mine\nport = 8443\nhttps = false\n[user]\nusername = "
       "'x'\n",
       "# top\n[server]\naddress = 'b.example'  # mine\nport = 8443\nhttps = false\n[user]\nusername = "
       "'ann'\n"},
      {"a missing key goes after its table's last key; a missing table at the end",
       "[server]\naddress = 'b.example'\n\n# next\n[ui]\nx = 1\n",
       "[server]\naddress = 'b.example'\nport = 8443\n\n# next\n[ui]\nx = 1\n\n[user]\nusername = 'ann'\n"},
      {"an empty file", "", "[server]\naddress = 'b.example'\nport = 8443\n\n[user]\nusername = 'ann'\n"},
      {"CRLF line ends and no final line end",
       "[server]\r\naddress = 'b.example'\r\nport = 1\r\n[user]\r\nusername = 'ann'",
       "[server]\r\naddress = 'b.example'\r\nport = 8443\r\n[user]\r\nusername = 'ann'\n"},
      {"a sub-table's key of the same name is not ours",
       "[server.proxy]\nport = 3128\n[server]\naddress = 'b.example'\nport = 1\n[user]\nusername = 'ann'\n",
       "[server.proxy]\nport = 3128\n[server]\naddress = 'b.example'\nport = 8443\n[user]\nusername = "
       "'ann'\n"},
      {"strings holding '#' and quotes",
       "[server]\naddress = \"a#\\\"b\" # c\nport = 8443\n[user]\nusername = 'ann'\n",
       "[server]\naddress = 'b.example' # c\nport = 8443\n[user]\nusername = 'ann'\n"},
      {"a one-line array of another key",
       "[server]\nlist = [1, [2, 3]] # c\nport = 1\n[user]\nusername = 'ann'\n",
       "[server]\nlist = [1, [2, 3]] # c\nport = 8443\naddress = 'b.example'\n[user]\nusername = 'ann'\n"},
      {"a multi-line string", "[server]\nnote = \"\"\"\nport = 1\n\"\"\"\nport = 1\n", std::nullopt},
      {"a multi-line array", "[server]\nlist = [\n  1,\n]\nport = 1\n", std::nullopt},
      {"the table defined inline", "server = { port = 1 }\n[user]\nusername = 'ann'\n", std::nullopt},
      {"not TOML", "[server\n", std::nullopt},
  };
  for (const Case& c : cases) {
    // A failed EXPECT_EQ does not stop the loop, and all cases fail at the same line, so the trace
    // tells which one it was.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(set_toml_values(c.text, values), c.result);
  }
}

}  // namespace
