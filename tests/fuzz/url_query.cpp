// URLs and query items from hostile input. The first line is parsed as a URL; the lines after it are
// query items ("name", or "name" TAB "value") that replace the URL's query. Whatever is written must
// parse back: the items read from the new URL are the items given, and the rest of the URL stays.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Url.h"

namespace {

using namespace trelk;

[[noreturn]] void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "url_query: %s: %s\n", what, text.c_str());
  std::abort();
}

std::string_view takeLine(std::string_view& input) {
  auto end = input.find('\n');
  std::string_view line = input.substr(0, end);
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return line;
}

std::vector<QueryItem> readItems(std::string_view input) {
  std::vector<QueryItem> items;
  while (!input.empty()) {
    std::string_view line = takeLine(input);
    auto tab = line.find('\t');
    if (tab == std::string_view::npos) items.push_back({std::string(line), std::nullopt});
    else items.push_back({std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))});
  }
  return items;
}

// A nameless item without a value is written as an empty piece, which reading skips.
bool representable(const std::vector<QueryItem>& items) {
  for (const auto& item : items) {
    if (item.name.empty() && !item.value) return false;
  }
  return true;
}

void checkReplaced(const Url& url, const std::vector<QueryItem>& items) {
  Url replaced = url.withQueryItems(items);
  if (replaced.scheme() != url.scheme() || replaced.host() != url.host() || replaced.path() != url.path())
    fail("replacing the query changed the rest", url.text() + " -> " + replaced.text());
  if (representable(items) && replaced.queryItems() != items)
    fail("query items did not come back", url.text() + " -> " + replaced.text());
  auto again = Url::parse(replaced.text());
  if (!again || again->text() != replaced.text()) fail("the written URL does not parse", replaced.text());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view text = takeLine(input);
  auto url = Url::parse(text);
  if (!url) return 0;
  if (url->text() != text) fail("the text was not kept", std::string(text));
  auto items = url->queryItems();
  // Queries are only ever replaced on absolute URLs; a bare "?x" with its query taken away would be
  // the empty text, which is no URL.
  if (!url->scheme()) return 0;
  // Every item read from a URL can be written back.
  checkReplaced(*url, items);
  checkReplaced(*url, readItems(input));
  return 0;
}
