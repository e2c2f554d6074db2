/*
 * Checks that Url::parse keeps each address as written. text() returns the input unchanged, and
 * scheme, host, path and query are cut from it with no case change, normalising or percent
 * decoding. Only queryItems decodes. A part that is missing is an empty optional, while a path
 * that exists but is empty is an empty string. parse returns an empty result for text it refuses,
 * and withQueryItems makes a new Url with the items percent-encoded as its query and any fragment
 * kept.
 */
#include "platform/Url.h"

#include <gtest/gtest.h>

namespace trelk {
namespace {

TEST(Url, KeepsSchemeAndHostExactlyAsWritten) {
  // The port stays in text() but appears in neither host nor path, and the fragment appears in
  // neither path nor query.
  auto url = Url::parse("HTTPS://TrelkTerminal.com:8443/terminal?x=1#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "HTTPS");
  EXPECT_EQ(url->host(), "TrelkTerminal.com");
  EXPECT_EQ(url->path(), "/terminal");
  EXPECT_EQ(url->query(), "x=1");
  EXPECT_EQ(url->text(), "HTTPS://TrelkTerminal.com:8443/terminal?x=1#top");
}

TEST(Url, GivesAbsentPartsAsAbsent) {
  auto blank = Url::parse("about:blank");
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->scheme(), "about");
  EXPECT_FALSE(blank->host());
  EXPECT_FALSE(blank->query());
  // A relative reference also parses, with neither a scheme nor a host.
  auto relative = Url::parse("/terminal");
  ASSERT_TRUE(relative);
  EXPECT_FALSE(relative->scheme());
  EXPECT_FALSE(relative->host());
}

// Doubled slashes and trailing slashes are never collapsed. Without "//" after the colon,
// everything up to the query or fragment is the path, so "a:b//" has the path "b//".
TEST(Url, KeepsEmptyPathSegmentsAsWritten) {
  struct Case {
    const char* text;
    const char* path;
  } cases[] = {
      {"https://trelkterminal.com/live/", "/live/"}, {"https://trelkterminal.com/", "/"},
      {"https://trelkterminal.com//", "//"},         {"https://x/a//b?q=1", "/a//b"},
      {"a:b//", "b//"},                               {"/x//#top", "/x//"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.text);
    ASSERT_TRUE(url) << c.text;
    EXPECT_EQ(url->path(), c.path) << c.text;
  }
}

// Addresses exactly as WebKitGTK 2.50.6 reported them for links on a page of https://127.0.0.1:8443
// (tests/e2e/AddressesTest.cpp checks that the engine still writes them so). Each part is given as
// the engine wrote it, never re-encoded.
TEST(Url, ParsesEveryAddressTheEngineReports) {
  // host() gives an IPv6 host without its brackets, and drops any user info before "@". A custom
  // scheme with "//" and no path gives an empty path. Everything from the first "#" on is left
  // out, even when it holds another "#" or "?".
  struct Case {
    const char* reported;
    const char* scheme;
    const char* host;  // nullptr: none
    const char* path;
    const char* query;  // nullptr: none
  } cases[] = {
      {"https://127.0.0.1:8443/list?filter[x]=1|2", "https", "127.0.0.1", "/list", "filter[x]=1|2"},
      {"https://127.0.0.1:8443/a[b]/c%7Bd%7D|e%5Ef?q={x}^`y`\\z#frag[1]{2}|^%60\\", "https", "127.0.0.1",
       "/a[b]/c%7Bd%7D|e%5Ef", "q={x}^`y`\\z"},
      {"https://127.0.0.1:8443/p%zz?q=%&r=%4#%", "https", "127.0.0.1", "/p%zz", "q=%&r=%4"},
      {"https://127.0.0.1:8443/pa%60th?q=`#%60", "https", "127.0.0.1", "/pa%60th", "q=`"},
      {"https://127.0.0.1:8443/back/slash?q=a\\b", "https", "127.0.0.1", "/back/slash", "q=a\\b"},
      {"https://127.0.0.1:8443/hash?q=1#a#b?c", "https", "127.0.0.1", "/hash", "q=1"},
      {"https://127.0.0.1:8443/quote%22%3C%3E'?q=%22%3C%3E%27#%22%3C%3E'", "https", "127.0.0.1",
       "/quote%22%3C%3E'", "q=%22%3C%3E%27"},
      {"https://127.0.0.1:8443/sp%20ace?q=a%20b#f%20g", "https", "127.0.0.1", "/sp%20ace", "q=a%20b"},
      {"https://[::1]:8443/[x]", "https", "::1", "/[x]", nullptr},
      {"mailto:\"A B\" <a@b>{x}|`^[]", "mailto", nullptr, "\"A B\" <a@b>{x}|`^[]", nullptr},
      {"mailto:John Doe <j@x.org>?subject=a%20b|c", "mailto", nullptr, "John Doe <j@x.org>", "subject=a%20b|c"},
      {"data:text/plain,a b|c<d>", "data", nullptr, "text/plain,a b|c<d>", nullptr},
      {"tel:+1 555|1", "tel", nullptr, "+1 555|1", nullptr},
      {"trelkterminal://signin?state=x&name=a|b[c]{d}^`e%22%20f%3Cg%3E&id_token=t%zz#a%20b", "trelkterminal",
       "signin", "", "state=x&name=a|b[c]{d}^`e%22%20f%3Cg%3E&id_token=t%zz"},
      {"foo://a\"b`c{d}!$'()*+,;=~%zz/", "foo", "a\"b`c{d}!$'()*+,;=~%zz", "/", nullptr},
      {"foo://u%7Cs%er:p%5Bw%5D@h/", "foo", "h", "/", nullptr},
      {"foo:ba%zz?q=a%20b#c%20d", "foo", nullptr, "ba%zz", "q=a%20b"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.reported);
    ASSERT_TRUE(url) << c.reported;
    EXPECT_EQ(url->text(), c.reported);
    EXPECT_EQ(url->scheme(), c.scheme) << c.reported;
    EXPECT_EQ(url->host(), c.host ? std::optional<std::string>(c.host) : std::nullopt) << c.reported;
    EXPECT_EQ(url->path(), c.path) << c.reported;
    EXPECT_EQ(url->query(), c.query ? std::optional<std::string>(c.query) : std::nullopt) << c.reported;
  }
}

// queryItems splits on "&" and "=" and decodes valid %XX escapes. It keeps an invalid or cut-off
// escape such as %zz, %4 or a trailing "%" as literal text. withQueryItems encodes brackets and
// "|" in the new items and drops the old raw query, but keeps the raw fragment as written.
TEST(Url, DecodesRawQueryItemsAndKeepsAStrayPercent) {
  auto url = Url::parse("trelkterminal://signin?state=x&name=a|b[c]{d}^`e%22%20f%3Cg%3E&id_token=t%zz%4&p=100%");
  ASSERT_TRUE(url);
  std::vector<QueryItem> expected{
      {"state", "x"}, {"name", "a|b[c]{d}^`e\" f<g>"}, {"id_token", "t%zz%4"}, {"p", "100%"}};
  EXPECT_EQ(url->queryItems(), expected);
  auto replaced = url->withQueryItems({{"filter[x]", "1|2"}});
  EXPECT_EQ(replaced.text(), "trelkterminal://signin?filter%5Bx%5D=1%7C2");
  auto raw = Url::parse("https://127.0.0.1:8443/list?filter[x]=1|2#top|1")->withQueryItems({{"a", "b"}});
  EXPECT_EQ(raw.text(), "https://127.0.0.1:8443/list?a=b#top|1");
  EXPECT_EQ(raw.path(), "/list");
}

// The engine never writes these: a space, quote or angle bracket only stays raw in a path like
// "mailto:"'s, and a host never holds "|", "^" or a space.
TEST(Url, RefusesTextThatIsNoUrl) {
  for (const char* text : {"", "https://exa mple.com/", "ht tp://x", "https://[::1/", "https://x/a b", "https://x/?q=a b",
                           "https://x/#a b", "https://x/\"", "https://x/<", "https://a|b/", "https://a^b/",
                           "https://a b@x/", "foo:/a b", "1ab:x", "https://x/\x01", "https://[x]/"}) {
    // The empty string, an IPv6 host without its closing bracket, a bracketed host that is not an
    // address, a control character and a scheme starting with a digit are also refused.
    EXPECT_FALSE(Url::parse(text)) << text;
  }
}

// A "+" stays a plus and is not read as a space. A name without "=" has no value, while "name="
// has an empty value, and repeated names stay as separate items in their order.
TEST(Url, ReadsQueryItemsDecodedWithPlusKept) {
  auto url = Url::parse("trelkterminal://signin?state=a%2Db&name=Ann+Lee%20Jr&cancel&id_token=&state=second");
  ASSERT_TRUE(url);
  std::vector<QueryItem> expected{{"state", "a-b"},
                                  {"name", "Ann+Lee Jr"},
                                  {"cancel", std::nullopt},
                                  {"id_token", ""},
                                  {"state", "second"}};
  EXPECT_EQ(url->queryItems(), expected);
  EXPECT_TRUE(Url::parse("trelkterminal://signin")->queryItems().empty());
}

// %00 decodes to a real zero byte inside the std::string, and withQueryItems writes it back as
// %00, so the items round-trip. The empty piece between "&&" gives no item.
TEST(Url, KeepsEncodedZeroBytesInsideQueryItems) {
  using namespace std::string_literals;
  auto url = Url::parse("trelkterminal://signin?state%00=x&id_token=a%00b&&name");
  ASSERT_TRUE(url);
  std::vector<QueryItem> expected{{"state\0"s, "x"}, {"id_token", "a\0b"s}, {"name", std::nullopt}};
  EXPECT_EQ(url->queryItems(), expected);

  std::vector<QueryItem> written{{"a\0b"s, "c\0"s}, {"plain", std::nullopt}};
  auto replaced = url->withQueryItems(written);
  EXPECT_EQ(replaced.text(), "trelkterminal://signin?a%00b=c%00&plain");
  EXPECT_EQ(replaced.queryItems(), written);
}

// Letters, digits, "-" and "_" stay raw. A space becomes %20 and "&" becomes %26, so a value
// cannot split the query, and reading it back decodes it.
TEST(Url, ReplacesTheQueryWithEncodedItems) {
  auto url = Url::parse("https://trelkterminal.com/live/app-signin.php")->withQueryItems(
      {{"state", "Ab-_09"}, {"provider", "apple"}, {"note", "a b&c"}});
  EXPECT_EQ(url.text(), "https://trelkterminal.com/live/app-signin.php?state=Ab-_09&provider=apple&note=a%20b%26c");
  EXPECT_EQ(url.queryItems()[2].value, "a b&c");
}

}  // namespace
}  // namespace trelk
