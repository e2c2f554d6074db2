/*
 * Reports the failure through a posted task that holds only a weak pointer, so an object destroyed
 * in the meantime gets nothing.
 */
#include "gtk/RemoteNotificationsGtk.h"

#include "platform/MainLoop.h"

namespace trelk {

void RemoteNotificationsGtk::registerForRemoteNotifications() {
  mainLoop_->post([weak = weak_from_this()] {
    auto self = weak.lock();
    if (self && self->didFail) self->didFail(Error{kDomain, kUnavailable, kUnavailableText});
  });
}

}  // namespace trelk
