/*
 * A request either gets the scripted response at once or has its completion queued until answer().
 * Either way the completion is posted to the main loop, so it runs only when the test runs the
 * loop.
 */
#include "sim/SimHttpClient.h"

namespace trelk {

void SimHttpClient::get(const HttpRequest& request, OneShot<void(HttpResult)> completion) {
  requests.push_back(request);
  if (response) {
    deliver(std::move(completion), *response);
  } else {
    waiting_.push_back(std::move(completion));
  }
}

void SimHttpClient::answer(HttpResult result) {
  // With nothing waiting, the answer is dropped.
  if (waiting_.empty()) return;
  auto completion = std::move(waiting_.front());
  waiting_.pop_front();
  deliver(std::move(completion), std::move(result));
}

void SimHttpClient::deliver(OneShot<void(HttpResult)> completion, HttpResult result) {
  // Tasks must be copyable; the continuation is not.
  auto held = std::make_shared<OneShot<void(HttpResult)>>(std::move(completion));
  loop_->post([held, result = std::move(result)] { (*held)(result); });
}

}  // namespace trelk
