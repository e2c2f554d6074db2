#pragma once
#include "platform/MainLoop.h"

namespace trelk {

// Wall-clock time from GLib.
class ClockGtk : public Clock {
 public:
  double now() const override;
};

}  // namespace trelk
