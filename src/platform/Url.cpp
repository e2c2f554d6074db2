#include "platform/Url.h"

#include <uriparser/Uri.h>

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace trelk {

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// The engine writes addresses the way the WHATWG URL standard serialises them, which leaves some
// characters raw that RFC 3986 does not allow. uriparser parses a copy in which exactly those are
// percent-encoded; `origin` maps each byte of the copy back to the byte of the text it came from, so
// every part is then reported as the engine wrote it.
struct ParseCopy {
  std::string text;
  std::vector<std::size_t> origin;
};

ParseCopy parseCopy(std::string_view text) {
  enum class Part { Authority, Path, OpaquePath, Query, Fragment };
  std::size_t start = 0;
  bool hasScheme = false;
  if (auto colon = text.find(':'); colon != std::string_view::npos && colon > 0 &&
                                   ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) {
    hasScheme = true;
    for (std::size_t i = 1; i < colon; ++i) hasScheme = hasScheme && isSchemeChar(text[i]);
    if (hasScheme) start = colon + 1;
  }
  Part part = Part::Path;
  if (text.substr(start).starts_with("//")) {
    part = Part::Authority;
  } else if (hasScheme && (start == text.size() || text[start] != '/')) {
    // "mailto:", "data:", "tel:": the engine leaves spaces, quotes and angle brackets raw in such a path.
    part = Part::OpaquePath;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  ParseCopy copy;
  copy.text.reserve(text.size() * 3);
  auto keep = [&](std::size_t i) {
    copy.text += text[i];
    copy.origin.push_back(i);
  };
  auto encode = [&](std::size_t i) {
    auto byte = static_cast<unsigned char>(text[i]);
    for (char c : {'%', kHex[byte >> 4], kHex[byte & 15]}) {
      copy.text += c;
      copy.origin.push_back(i);
    }
  };
  for (std::size_t i = 0; i < start; ++i) keep(i);
  for (std::size_t i = start; i < text.size(); ++i) {
    char c = text[i];
    if (part == Part::Authority && i >= start + 2 && (c == '/' || c == '?' || c == '#')) part = Part::Path;
    if (c == '?' && (part == Part::Path || part == Part::OpaquePath)) {
      part = Part::Query;
      keep(i);
      continue;
    }
    if (c == '#' && part != Part::Fragment) {
      part = Part::Fragment;
      keep(i);
      continue;
    }
    bool stray = c == '%' && !(i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]));
    bool raw = false;
    switch (part) {
      case Part::Authority:  // an opaque host ("foo://a{b}/") or user name; "[" and "]" belong to IP literals
        raw = c == '{' || c == '}' || c == '`' || c == '"';
        break;
      case Part::OpaquePath:
        raw = c == ' ' || c == '"' || c == '<' || c == '>';
        [[fallthrough]];
      case Part::Path:
      case Part::Query:
      case Part::Fragment:
        raw = raw || c == '[' || c == ']' || c == '{' || c == '}' || c == '|' || c == '^' || c == '\\' ||
              c == '`' || (c == '#' && part == Part::Fragment);
        break;
    }
    if (raw || stray) encode(i);
    else keep(i);
  }
  copy.origin.push_back(text.size());
  return copy;
}

struct UriHolder {
  UriUriA uri{};
  ~UriHolder() { uriFreeUriMembersA(&uri); }
};

// Every byte but the unreserved ones as %XX. Written here because uriparser's encoder stops at a zero
// byte, which would cut a name or value short.
std::string escape(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

// Percent-decoded, "+" kept; a decoded zero byte stays part of the text.
std::string unescape(std::string_view text) {
  std::string out(text);
  const char* end = uriUnescapeInPlaceExA(out.data(), URI_FALSE, URI_BR_DONT_TOUCH);
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  Url url;
  url.text_ = std::string(text);
  ParseCopy copy = parseCopy(text);
  UriHolder holder;
  const char* errorPos = nullptr;
  const char* first = copy.text.data();
  const char* afterLast = first + copy.text.size();
  if (uriParseSingleUriExA(&holder.uri, first, afterLast, &errorPos) != URI_SUCCESS) return std::nullopt;
  // A range of the copy, as the same range of the text. uriparser gives an empty path segment its own
  // empty text, outside the copy.
  auto original = [&](const UriTextRangeA& range) -> std::string_view {
    std::less<const char*> before;
    if (before(range.first, first) || before(afterLast, range.first) || range.first == range.afterLast) return {};
    std::size_t from = copy.origin[static_cast<std::size_t>(range.first - first)];
    std::size_t to = copy.origin[static_cast<std::size_t>(range.afterLast - first)];
    return text.substr(from, to - from);
  };
  auto part = [&](const UriTextRangeA& range) -> std::optional<std::string> {
    if (range.first == nullptr) return std::nullopt;
    return std::string(original(range));
  };
  const UriUriA& uri = holder.uri;
  url.scheme_ = part(uri.scheme);
  url.host_ = part(uri.hostText);
  url.query_ = part(uri.query);
  url.fragment_ = part(uri.fragment);
  if (uri.pathHead != nullptr) {
    for (const UriPathSegmentA* segment = uri.pathHead; segment != nullptr; segment = segment->next) {
      if (segment != uri.pathHead) url.path_ += '/';
      url.path_ += original(segment->text);
    }
    if (uri.absolutePath || url.host_) url.path_.insert(0, "/");
  } else if (uri.absolutePath) {
    url.path_ = "/";
  }
  return url;
}

std::vector<QueryItem> Url::queryItems() const {
  std::vector<QueryItem> items;
  if (!query_) return items;
  // Split by hand: uriparser's own splitter returns C strings, which end at a decoded "%00".
  std::string_view rest = *query_;
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view piece = rest.substr(0, amp);
    rest.remove_prefix(amp == std::string_view::npos ? rest.size() : amp + 1);
    if (piece.empty()) continue;
    QueryItem item;
    auto equals = piece.find('=');
    item.name = unescape(piece.substr(0, equals));
    if (equals != std::string_view::npos) item.value = unescape(piece.substr(equals + 1));
    items.push_back(std::move(item));
  }
  return items;
}

Url Url::withQueryItems(const std::vector<QueryItem>& items) const {
  std::string base = text_;
  if (auto hash = base.find('#'); hash != std::string::npos) base.erase(hash);
  if (auto question = base.find('?'); question != std::string::npos) base.erase(question);
  std::string query;
  for (const auto& item : items) {
    if (!query.empty()) query += '&';
    query += escape(item.name);
    if (item.value) query += "=" + escape(*item.value);
  }
  std::string text = base;
  if (!items.empty()) text += "?" + query;
  if (fragment_) text += "#" + *fragment_;
  auto url = parse(text);
  return url ? *url : *this;
}

}  // namespace trelk
