// Small text helpers shared by the readers of decks, data files and names.
#pragma once

#include <string>
#include <string_view>

namespace viscohyper::driver {

// ASCII case mapping: deck keywords and material names are ASCII, and the
// host's upper-casing of names is plain ASCII too.
inline std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

inline std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// "0.6 MPa", or "0.6" when the unit is not known.
inline std::string with_unit(std::string text, std::string_view unit) {
  if (!unit.empty()) {
    text += ' ';
    text += unit;
  }
  return text;
}

// Spaces and tabs off both ends.
inline std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// trim, and a carriage return of a CR-LF line end as well.
inline std::string_view trim_line(std::string_view text) {
  while (!text.empty() && (text.back() == '\r')) {
    text.remove_suffix(1);
    text = trim(text);
  }
  return trim(text);
}

}  // namespace viscohyper::driver
