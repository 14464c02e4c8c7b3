#pragma once
// Rewriting a TOML file's text in place: values of a few keys are changed on their own lines, so the user's
// comments, blank lines, key order and every other key stay as they were.
#include <optional>
#include <string>
#include <string_view>

#include <toml++/toml.h>

// `text` with the values of `values` (a table of tables of plain values: strings, integers, booleans) set:
// a key whose line holds another value gets the new one on that line (its trailing comment kept), a key
// that is missing is added at the end of its table, and a missing table is added at the end of the text.
// Keys whose value is already the same are left untouched. None when the text has forms this editor does
// not follow (multi-line strings or arrays, inline or dotted definitions of these tables); the caller then
// checks or prints the document another way.
std::optional<std::string> set_toml_values(std::string_view text, const toml::table& values);
