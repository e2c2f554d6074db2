/*
 * Checks that preferredLanguageTags turns a list of locale names into language tags. The
 * underscore becomes a hyphen, codesets and other modifiers drop out, and @latin becomes a Latn
 * script subtag. Repeated tags collapse and first-seen order is kept, and names that are not a
 * language are skipped. When no language is left, as with C, POSIX, an empty list or only invalid
 * names, the result is en-US.
 */
#include "platform/Languages.h"

#include <gtest/gtest.h>

namespace trelk {
namespace {

using Tags = std::vector<std::string>;

// Each input is what GLib 2.74's g_get_language_names gives for that environment.
TEST(Languages, GivesTheLocaleNamesAsTagsInOrderWithoutDuplicates) {
  struct Case {
    const char* environment;
    Tags names;
    Tags tags;
  } cases[] = {
      {"LANG=de_DE.UTF-8", {"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de-DE", "de"}},
      {"LANG=pt_BR", {"pt_BR", "pt", "C"}, {"pt-BR", "pt"}},
      {"LANG=sr_RS.UTF-8@latin",
       {"sr_RS.UTF-8@latin", "sr_RS@latin", "sr.UTF-8@latin", "sr@latin", "sr_RS.UTF-8", "sr_RS", "sr.UTF-8", "sr",
        "C"},
       {"sr-Latn-RS", "sr-Latn", "sr-RS", "sr"}},
      {"LANG=de_DE.ISO-8859-15@euro", {"de_DE.ISO-8859-15@euro", "de_DE@euro", "de.ISO-8859-15@euro", "de@euro", "de_DE.ISO-8859-15", "de_DE",
        "de.ISO-8859-15", "de", "C"},
       {"de-DE", "de"}},
      {"LANGUAGE=fr:en_GB", {"fr", "en_GB", "en", "C"}, {"fr", "en-GB", "en"}},
      {"LANG=es_419.UTF-8", {"es_419.UTF-8", "es_419", "es.UTF-8", "es", "C"}, {"es-419", "es"}},
      // A territory is two letters or three digits: three letters are no territory, so only the language stays.
      {"LANG=de_DEU.UTF-8", {"de_DEU.UTF-8", "de_DEU", "de.UTF-8", "de", "C"}, {"de"}},
      {"LANG=fil_PH", {"fil_PH", "fil", "C"}, {"fil-PH", "fil"}},
      {"LANG=C.UTF-8", {"C.UTF-8", "C", "C"}, {"en-US"}},
      {"LANG=POSIX", {"POSIX", "C"}, {"en-US"}},
      {"nothing set", {"C", "C"}, {"en-US"}},
      {"no names", {}, {"en-US"}},
      {"names that are no language", {"x", "toolong_DE", "de_Germany", "d3_DE", "", "_DE", "C"}, {"en-US"}},
  };
  // The environment text only labels failures; the function reads just the names list.
  for (const auto& c : cases) EXPECT_EQ(preferredLanguageTags(c.names), c.tags) << c.environment;
}

}  // namespace
}  // namespace trelk
