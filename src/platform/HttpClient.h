#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/Error.h"
#include "platform/OneShot.h"
#include "platform/Url.h"

namespace trelk {

enum class CachePolicy {
  UseProtocol,
  // Go to the server even when a cached answer exists.
  ReloadIgnoringLocalCache,
};

// A plain GET: no body, and no header but the User-Agent.
struct HttpRequest {
  Url url;
  CachePolicy cachePolicy = CachePolicy::UseProtocol;
  double timeoutSeconds = 60;  // none or less: no limit
  std::string userAgent;       // the application that asks; empty: none
  // Whether a redirect may be followed to this address. A redirect it refuses, or every redirect when
  // it is empty, is the answer itself.
  std::function<bool(const Url&)> mayRedirectTo;
  // The longest body taken: a longer one fails the transfer, which reads no further. None: no limit.
  std::optional<std::size_t> bodyLimit;
};

struct HttpResponse {
  bool isHttp = true;  // false for an answer that did not come over HTTP
  int statusCode = 0;
  std::string body;  // the body bytes
};

// The answer, or the failure of the transfer (transport error, time-out, cancellation).
using HttpResult = std::variant<HttpResponse, Error>;

// Fetches over HTTP(S). Each call is one transfer; its completion runs on the main thread.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual void get(const HttpRequest& request, OneShot<void(HttpResult)> completion) = 0;
};

}  // namespace trelk
