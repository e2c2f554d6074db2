#include "platform/Url.h"

#include <uriparser/Uri.h>

#include <memory>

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

std::string escape(const std::string& text) {
  // Each byte may grow to three characters, plus the terminator.
  std::string out(text.size() * 3 + 1, '\0');
  const char* end = uriEscapeExA(text.data(), text.data() + text.size(), out.data(), URI_FALSE, URI_FALSE);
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
  if (!query_ || query_->empty()) return items;
  UriQueryListA* list = nullptr;
  int count = 0;
  // "+" stays a plus sign; line breaks are kept as written.
  if (uriDissectQueryMallocExA(&list, &count, query_->data(), query_->data() + query_->size(), URI_FALSE,
                               URI_BR_DONT_TOUCH) != URI_SUCCESS) {
    return items;
  }
  std::unique_ptr<UriQueryListA, void (*)(UriQueryListA*)> guard(list, uriFreeQueryListA);
  for (const UriQueryListA* item = list; item != nullptr; item = item->next) {
    QueryItem entry;
    entry.name = item->key ? item->key : "";
    if (item->value) entry.value = std::string(item->value);
    items.push_back(std::move(entry));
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
