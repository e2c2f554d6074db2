/*
 * Converts glibc locale names into BCP 47 language tags. tagFor splits a name into its parts and
 * rejects what is no language. It then builds a lower-case language, an optional script subtag and
 * an upper-case territory. preferredLanguageTags keeps the input order, drops invalid and repeated
 * tags, and falls back to "en-US" when nothing is left.
 */
#include "platform/Languages.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace trelk {

namespace {

constexpr const char* kFallback = "en-US";

// glibc's modifiers that name a script (ISO 15924).
constexpr std::pair<std::string_view, std::string_view> kScripts[] = {
    {"latin", "Latn"}, {"cyrillic", "Cyrl"}, {"devanagari", "Deva"}, {"arabic", "Arab"}};

// Empty text fails, so a missing part never passes as letters.
bool allOf(std::string_view text, bool (*test)(char)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), test);
}
// ASCII only, independent of the current locale.
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// ASCII-only case mapping, unaffected by the locale in effect.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return out;
}

// "language[_TERRITORY][.codeset][@modifier]" as a tag, or none when it is no language.
std::optional<std::string> tagFor(std::string_view name) {
  // The parts are cut from the end inward. For "sr_RS.UTF-8@latin" the modifier is "latin", the
  // codeset goes, the territory is "RS" and the language is "sr".
  std::string_view modifier;
  if (auto at = name.find('@'); at != std::string_view::npos) {
    modifier = name.substr(at + 1);
    name = name.substr(0, at);
  }
  if (auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  std::string_view territory;
  if (auto underscore = name.find('_'); underscore != std::string_view::npos) {
    territory = name.substr(underscore + 1);
    name = name.substr(0, underscore);
  }
  // "C" and "POSIX" fail here: a language is two or three letters.
  if (name.size() < 2 || name.size() > 3 || !allOf(name, isLetter)) return std::nullopt;
  // The territory is either two letters or three digits, so "es_419" gives "es-419".
  bool territoryValid = territory.empty() || (territory.size() == 2 && allOf(territory, isLetter)) ||
                        (territory.size() == 3 && allOf(territory, isDigit));
  if (!territoryValid) return std::nullopt;
  std::string tag = lower(name);
  // Modifiers match regardless of case, so "@Latin" also adds "Latn"; modifiers not in the table
  // add nothing.
  for (auto [glibName, script] : kScripts) {
    if (lower(modifier) == glibName) tag += "-" + std::string(script);
  }
  // The territory follows the script, giving "sr-Latn-RS".
  if (!territory.empty()) tag += "-" + upper(territory);
  return tag;
}

}  // namespace

std::vector<std::string> preferredLanguageTags(const std::vector<std::string>& localeNames) {
  std::vector<std::string> tags;
  for (const auto& name : localeNames) {
    auto tag = tagFor(name);
    // "de_DE.UTF-8" and "de_DE" both give "de-DE", which is kept once at its first position.
    if (tag && std::find(tags.begin(), tags.end(), *tag) == tags.end()) tags.push_back(*tag);
  }
  // Only when every name was skipped, for example a list holding just "C".
  if (tags.empty()) tags.emplace_back(kFallback);
  return tags;
}

}  // namespace trelk
