#pragma once
#include "platform/Color.h"

namespace trelk {

// The layers of the main window's content for one page state, back to front: the web view (always
// there, transparent until the page has painted), the launch cover, the offline screen.
struct TrelkLayers {
  double webViewOpacity = 0;
  bool cover = false;
  bool offlineScreen = false;
  Color coverColor;
  bool operator==(const TrelkLayers&) const = default;
};

// What the layers show at one moment, with a fade under way.
struct TrelkFrame {
  double webViewOpacity = 0;
  double coverOpacity = 0;  // 0 with the cover gone
  bool offlineScreen = false;
  bool animating = false;
};

class TrelkView {
 public:
  static constexpr double kFadeDuration = 0.18;

  static TrelkLayers layers(bool painted, bool offline, const Color& ground);

  // Starts at the state shown when the window is made, with nothing in motion.
  TrelkView(bool painted, bool offline);
  // A new page state at `now` (seconds). Only a change of `painted` animates: the web view and the
  // cover fade together, from what is on screen, with an ease-out curve. `offline` shows at once.
  void update(bool painted, bool offline, double now);
  TrelkFrame frame(double now) const;

 private:
  bool painted_;
  bool offline_;
  double start_ = 0;
  double fromWebView_;
  double fromCover_;
};

// The ease-out timing curve, cubic Bézier (0, 0) (0, 0) (0.58, 1) (1, 1): progress in time (0..1)
// to progress of the value (0..1).
double easeOut(double time);

struct LaunchCover {
  static constexpr double kIconSize = 96;
  static constexpr double kIconOpacity = 0.9;
};

struct OfflineView {
  static constexpr const char* kTitle = "Can\u2019t reach Trelk";
  static constexpr const char* kMessage = "Check your internet connection, then try again.";
  static constexpr const char* kRetry = "Try Again";
  static constexpr double kSpacing = 14;
  static constexpr double kPadding = 40;
  static constexpr double kSpaceAboveButton = 6;
  static constexpr double kSymbolPointSize = 34;
};

}  // namespace trelk
