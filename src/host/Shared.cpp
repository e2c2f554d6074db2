/*
 * Each service is built from the platform and app info on first access and kept for the process's
 * life. The update service is also handed the main window.
 */
#include "host/Shared.h"

#include "push/TrelkPush.h"
#include "signin/TrelkSignIn.h"
#include "update/TrelkUpdate.h"

namespace trelk {

TrelkPush& Shared::push() {
  if (!push_) push_ = std::make_shared<TrelkPush>(platform_, info_);
  return *push_;
}

TrelkSignIn& Shared::signIn() {
  if (!signIn_) signIn_ = std::make_shared<TrelkSignIn>(platform_, info_);
  return *signIn_;
}

TrelkUpdate& Shared::update() {
  if (!update_) {
    update_ = std::make_shared<TrelkUpdate>(platform_, info_);
    update_->setAlertWindow(mainWindow_);
  }
  return *update_;
}

void Shared::setMainWindow(const std::shared_ptr<Window>& window) {
  mainWindow_ = window;
  // Only an update service that already exists is told here; one made later takes the window
  // inside update().
  if (update_) update_->setAlertWindow(window);
}

}  // namespace trelk
