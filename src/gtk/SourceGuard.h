#pragma once
#include <glib.h>

#include <functional>
#include <optional>

namespace trelk {

// A GLib source on the default main context that is removed when this object dies, whether or not it
// has fired. Move-only.
class SourceGuard {
 public:
  // Whether a source's function wants to run again.
  enum class Again { No, Yes };

  SourceGuard() = default;
  // Runs the function after the interval (milliseconds), again and again while it answers Yes.
  static SourceGuard timeout(guint milliseconds, std::function<Again()> function);
  // Runs the function once the loop has nothing more urgent to do than the priority.
  static SourceGuard idle(std::function<Again()> function, gint priority = G_PRIORITY_DEFAULT_IDLE);

  SourceGuard(SourceGuard&& other) noexcept;
  SourceGuard& operator=(SourceGuard&& other) noexcept;
  SourceGuard(const SourceGuard&) = delete;
  SourceGuard& operator=(const SourceGuard&) = delete;
  ~SourceGuard();

  // Removes the source now; the function will not run again.
  void remove();
  // Whether the function may still run.
  bool active() const;
  GSource* source() const { return source_; }

 private:
  static SourceGuard attach(GSource* source, std::function<Again()> function);
  GSource* source_ = nullptr;  // our own reference
};

// Milliseconds for a delay in seconds, rounded up so a delay never ends early, and held to what GLib
// can wait; negative counts as none.
guint millisecondsFor(double seconds);
// The milliseconds a time limit of these seconds allows; none for a limit of none or less, which sets
// no limit.
std::optional<guint> timeLimitFor(double seconds);

}  // namespace trelk
