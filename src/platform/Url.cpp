#include "platform/Url.h"

#include <uriparser/Uri.h>

#include <string_view>

namespace trelk {

namespace {

std::optional<std::string> rangeText(const UriTextRangeA& range) {
  if (range.first == nullptr) return std::nullopt;
  return std::string(range.first, range.afterLast);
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
  UriHolder holder;
  const char* errorPos = nullptr;
  if (uriParseSingleUriExA(&holder.uri, url.text_.data(), url.text_.data() + url.text_.size(), &errorPos) !=
      URI_SUCCESS) {
    return std::nullopt;
  }
  const UriUriA& uri = holder.uri;
  url.scheme_ = rangeText(uri.scheme);
  url.host_ = rangeText(uri.hostText);
  url.query_ = rangeText(uri.query);
  url.fragment_ = rangeText(uri.fragment);
  if (uri.pathHead != nullptr) {
    // Joined segment by segment: an empty segment points at uriparser's own empty text, not into ours,
    // so the head's start and the tail's end do not bound a range.
    for (const UriPathSegmentA* segment = uri.pathHead; segment != nullptr; segment = segment->next) {
      if (segment != uri.pathHead) url.path_ += '/';
      url.path_.append(segment->text.first, segment->text.afterLast);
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
