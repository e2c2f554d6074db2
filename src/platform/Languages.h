#pragma once
#include <string>
#include <vector>

namespace trelk {

// The user's preferred languages as BCP 47 tags, from locale names as GLib lists them for the
// environment ("de_DE.UTF-8", "de_DE", "de", "C"), in order and without duplicates. The codeset goes;
// a script modifier becomes the script subtag ("sr_RS@latin" -> "sr-Latn-RS") and other modifiers go;
// "C", "POSIX" and names that are no language are skipped, and "en-US" stands in when none is left.
std::vector<std::string> preferredLanguageTags(const std::vector<std::string>& localeNames);

}  // namespace trelk
