#include "platform/Url.h"

#include <gtest/gtest.h>

namespace trelk {
namespace {

TEST(Url, KeepsSchemeAndHostExactlyAsWritten) {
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
  auto relative = Url::parse("/terminal");
  ASSERT_TRUE(relative);
  EXPECT_FALSE(relative->scheme());
  EXPECT_FALSE(relative->host());
}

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

TEST(Url, RefusesTextThatIsNoUrl) {
  for (const char* text : {"", "https://exa mple.com/", "ht tp://x", "https://[::1/"}) {
    EXPECT_FALSE(Url::parse(text)) << text;
  }
}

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

TEST(Url, ReplacesTheQueryWithEncodedItems) {
  auto url = Url::parse("https://trelkterminal.com/live/app-signin.php")->withQueryItems(
      {{"state", "Ab-_09"}, {"provider", "apple"}, {"note", "a b&c"}});
  EXPECT_EQ(url.text(), "https://trelkterminal.com/live/app-signin.php?state=Ab-_09&provider=apple&note=a%20b%26c");
  EXPECT_EQ(url.queryItems()[2].value, "a b&c");
}

}  // namespace
}  // namespace trelk
