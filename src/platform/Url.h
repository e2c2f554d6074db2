#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelk {

// One query item as written: an item without "=" has no value.
struct QueryItem {
  std::string name;
  std::optional<std::string> value;
  bool operator==(const QueryItem&) const = default;
};

// A URL as RFC 3986 reads it, widened to every address the web engine reports: the engine serialises
// by the WHATWG URL standard, which leaves "[ ] { } | ^ \ `" and a "%" without two hex digits raw
// (and spaces, quotes and angle brackets in a path such as "mailto:"'s). Every part is given as the
// engine wrote it, never re-encoded: scheme and host exactly as written (no lowercasing), absent parts
// absent; query items are percent-decoded with "+" kept a plus sign and a stray "%" kept as it is.
class Url {
 public:
  static std::optional<Url> parse(std::string_view text);

  // The text the URL was parsed from (what the engine calls its absolute string).
  const std::string& text() const { return text_; }
  const std::optional<std::string>& scheme() const { return scheme_; }
  const std::optional<std::string>& host() const { return host_; }
  const std::string& path() const { return path_; }
  const std::optional<std::string>& query() const { return query_; }
  // Empty when the URL has no query.
  std::vector<QueryItem> queryItems() const;

  // The same URL with its query replaced by these items, each name and value percent-encoded.
  Url withQueryItems(const std::vector<QueryItem>& items) const;

  bool operator==(const Url& other) const { return text_ == other.text_; }

 private:
  std::string text_;
  std::optional<std::string> scheme_;
  std::optional<std::string> host_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace trelk
