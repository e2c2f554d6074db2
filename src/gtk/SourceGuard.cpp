/*
 * Wraps GLib timeout and idle sources around a C++ function. The guard owns one reference to the
 * source and destroys the source when the guard dies or is replaced. The function's Again result
 * decides whether the source keeps running. The function itself belongs to the source and is
 * deleted when GLib destroys it.
 */
#include "gtk/SourceGuard.h"

#include <cmath>
#include <limits>
#include <utility>

namespace trelk {

namespace {

gboolean dispatch(gpointer data) {
  auto& function = *static_cast<std::function<SourceGuard::Again()>*>(data);
  return function() == SourceGuard::Again::Yes ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void destroyFunction(gpointer data) { delete static_cast<std::function<SourceGuard::Again()>*>(data); }

}  // namespace

// Rounds up, so 0.0001 s gives 1 ms. Zero, negative and NaN give 0, and values at or past guint's
// maximum are clamped to it.
guint millisecondsFor(double seconds) {
  if (!(seconds > 0)) return 0;
  double ms = std::ceil(seconds * 1000);
  constexpr double kMax = std::numeric_limits<guint>::max();
  return ms >= kMax ? std::numeric_limits<guint>::max() : static_cast<guint>(ms);
}

// A non-positive or NaN time means no limit here, whereas millisecondsFor gives 0.
std::optional<guint> timeLimitFor(double seconds) {
  if (!(seconds > 0)) return std::nullopt;
  return millisecondsFor(seconds);
}

SourceGuard SourceGuard::timeout(guint milliseconds, std::function<Again()> function) {
  return attach(g_timeout_source_new(milliseconds), std::move(function));
}

SourceGuard SourceGuard::idle(std::function<Again()> function, gint priority) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, priority);
  return attach(source, std::move(function));
}

SourceGuard SourceGuard::attach(GSource* source, std::function<Again()> function) {
  // GLib keeps the function alive while it runs, even if the source is removed from inside it.
  g_source_set_callback(source, dispatch, new std::function<Again()>(std::move(function)), destroyFunction);
  g_source_attach(source, nullptr);
  SourceGuard guard;
  guard.source_ = source;  // the reference g_*_source_new gave us; the context holds its own
  return guard;
}

SourceGuard::SourceGuard(SourceGuard&& other) noexcept : source_(std::exchange(other.source_, nullptr)) {}

SourceGuard& SourceGuard::operator=(SourceGuard&& other) noexcept {
  if (this != &other) {
    remove();
    source_ = std::exchange(other.source_, nullptr);
  }
  return *this;
}

SourceGuard::~SourceGuard() { remove(); }

void SourceGuard::remove() {
  GSource* source = std::exchange(source_, nullptr);
  if (!source) return;
  // A source that ended by returning No is already destroyed, so only our reference is dropped.
  if (!g_source_is_destroyed(source)) g_source_destroy(source);
  g_source_unref(source);
}

bool SourceGuard::active() const { return source_ && !g_source_is_destroyed(source_); }

}  // namespace trelk
