#pragma once
// The little JSON the views write and read themselves: a text as a JSON string, and the string members of
// a JSON object (an order source's contact information).
#include <map>
#include <optional>
#include <string>
#include <string_view>

// `text` as a JSON string: in quotation marks, with the quotation mark, the reverse solidus and every
// control character escaped; all other bytes as they are.
std::string json_quote(std::string_view text);

// The members of the JSON object `text` whose values are strings, unescaped (a name given twice keeps its
// last string value). None when `text` is not exactly one JSON object, white space around it aside.
std::optional<std::map<std::string, std::string>> json_object_strings(std::string_view text);
