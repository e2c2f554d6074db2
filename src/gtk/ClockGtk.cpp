/*
 * Seconds since the Unix epoch, with microsecond resolution, from GLib's real-time clock.
 */
#include "gtk/ClockGtk.h"

#include <glib.h>

namespace trelk {

double ClockGtk::now() const { return static_cast<double>(g_get_real_time()) / G_USEC_PER_SEC; }

}  // namespace trelk
