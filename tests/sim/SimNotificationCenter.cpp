/*
 * Status and authorisation requests are answered synchronously from the scripted values, or parked
 * until the test answers them. present() and click() call the delegate hooks the core installed.
 */
#include "sim/SimNotificationCenter.h"

#include <memory>

#include <nlohmann/json.hpp>

namespace trelk {

void SimNotificationCenter::getAuthorizationStatus(OneShot<void(AuthorizationStatus)> completion) {
  ++statusQueries;
  if (status) {
    completion(*status);
  } else {
    pendingStatus.push_back(std::move(completion));
  }
}

void SimNotificationCenter::requestAuthorization(unsigned options,
                                                 OneShot<void(bool, std::optional<Error>)> completion) {
  requestedOptions.push_back(options);
  if (authorizationAnswer) {
    completion(authorizationAnswer->first, authorizationAnswer->second);
  } else {
    pendingAuthorization.push_back(std::move(completion));
  }
}

void SimNotificationCenter::answerStatus(AuthorizationStatus value) {
  // Taking the list first means completions that ask again while being answered land in a new
  // list, not in the one being walked.
  auto pending = std::exchange(pendingStatus, {});
  for (auto& completion : pending) completion(value);
}

void SimNotificationCenter::answerAuthorization(bool granted, std::optional<Error> error) {
  auto pending = std::exchange(pendingAuthorization, {});
  for (auto& completion : pending) completion(granted, error);
}

std::optional<unsigned> SimNotificationCenter::present(const Json& userInfo) {
  // Only an answer given before the hook returns is reported. A later answer still writes the
  // shared slot, but nothing reads it.
  auto answer = std::make_shared<std::optional<unsigned>>();
  if (willPresent) willPresent(userInfo, [answer](unsigned options) { *answer = options; });
  return *answer;
}

std::shared_ptr<bool> SimNotificationCenter::click(const Json& userInfo) {
  auto done = std::make_shared<bool>(false);
  if (didReceive) didReceive(userInfo, [done] { *done = true; });
  return done;
}

}  // namespace trelk
