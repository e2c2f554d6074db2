#pragma once
#include <optional>
#include <utility>
#include <vector>

#include "platform/NotificationCenter.h"

namespace trelk {

// A notification centre whose answers the test scripts: with `status` set the status is answered at
// once, otherwise it waits in pendingStatus until answerStatus(); the same for authorisation.
class SimNotificationCenter : public NotificationCenter {
 public:
  void getAuthorizationStatus(OneShot<void(AuthorizationStatus)> completion) override;
  void requestAuthorization(unsigned options,
                            OneShot<void(bool granted, std::optional<Error> error)> completion) override;

  void answerStatus(AuthorizationStatus value);
  void answerAuthorization(bool granted, std::optional<Error> error = std::nullopt);

  // Fires the delegate's presentation question; the options it answered before returning, if any.
  std::optional<unsigned> present(const Json& userInfo);
  // Fires a click; the returned flag turns true when the delegate calls the completion.
  std::shared_ptr<bool> click(const Json& userInfo);

  std::optional<AuthorizationStatus> status = AuthorizationStatus::Authorized;
  std::optional<std::pair<bool, std::optional<Error>>> authorizationAnswer;
  int statusQueries = 0;
  std::vector<unsigned> requestedOptions;
  std::vector<OneShot<void(AuthorizationStatus)>> pendingStatus;
  std::vector<OneShot<void(bool, std::optional<Error>)>> pendingAuthorization;
};

}  // namespace trelk
