#pragma once
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/HttpClient.h"
#include "platform/MainLoop.h"

namespace trelk {

// Records every request. Answers each with the scripted `response` when one is set, else keeps it
// waiting until the test calls answer(). Answers arrive as main-thread tasks, as the real ones do.
class SimHttpClient : public HttpClient {
 public:
  explicit SimHttpClient(std::shared_ptr<MainLoop> loop) : loop_(std::move(loop)) {}

  std::vector<HttpRequest> requests;
  std::optional<HttpResult> response;

  void get(const HttpRequest& request, OneShot<void(HttpResult)> completion) override;
  // Answers the oldest waiting request.
  void answer(HttpResult result);
  std::size_t waiting() const { return waiting_.size(); }

  // A response over HTTP with this status and body.
  static HttpResult reply(std::string body, int status = 200) {
    return HttpResponse{true, status, std::move(body)};
  }

 private:
  void deliver(OneShot<void(HttpResult)> completion, HttpResult result);

  std::shared_ptr<MainLoop> loop_;
  std::deque<OneShot<void(HttpResult)>> waiting_;
};

}  // namespace trelk
