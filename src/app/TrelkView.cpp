/*
 * Computes the opacities of the web view and the launch cover as they cross-fade when the page's
 * painted state changes. The view keeps its target state and the opacities it started from. update
 * records the frame on screen before switching targets, and frame eases from those values toward
 * the targets along easeOut.
 */
#include "app/TrelkView.h"

#include <algorithm>
#include <cmath>

namespace trelk {

namespace {
double coverTarget(bool painted) { return painted ? 0 : 1; }
double webViewTarget(bool painted) { return painted ? 1 : 0; }

// One coordinate of a cubic Bézier from 0 to 1 with control values a and b, at parameter t.
double bezier(double a, double b, double t) {
  double u = 1 - t;
  return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}
}  // namespace

TrelkLayers TrelkView::layers(bool painted, bool offline, const Color& ground) {
  return TrelkLayers{webViewTarget(painted), !painted, offline, ground};
}

TrelkView::TrelkView(bool painted, bool offline)
    : painted_(painted), offline_(offline), fromWebView_(webViewTarget(painted)), fromCover_(coverTarget(painted)) {}

void TrelkView::update(bool painted, bool offline, double now) {
  offline_ = offline;
  if (painted == painted_) return;
  // Taken before painted_ changes, so a reversal mid-fade starts from the blended values on screen
  // and does not jump.
  TrelkFrame shown = frame(now);
  painted_ = painted;
  start_ = now;
  fromWebView_ = shown.webViewOpacity;
  fromCover_ = shown.coverOpacity;
}

TrelkFrame TrelkView::frame(double now) const {
  // With kFadeDuration 0.18, a frame 0.09 s after start gives time 0.5. Times before start clamp
  // to 0 and times after the end clamp to 1.
  double time = std::clamp((now - start_) / kFadeDuration, 0.0, 1.0);
  double value = easeOut(time);
  auto mix = [value](double from, double to) { return from + (to - from) * value; };
  TrelkFrame result;
  result.webViewOpacity = mix(fromWebView_, webViewTarget(painted_));
  result.coverOpacity = mix(fromCover_, coverTarget(painted_));
  result.offlineScreen = offline_;
  // A view built at rest has start values equal to its targets, so it reports no animation even
  // though start_ is 0.
  result.animating = time < 1 && (fromWebView_ != webViewTarget(painted_) || fromCover_ != coverTarget(painted_));
  return result;
}

double easeOut(double time) {
  if (time <= 0) return 0;
  if (time >= 1) return 1;
  constexpr double x1 = 0, x2 = 0.58, y1 = 0, y2 = 1;
  // x(t) rises monotonically, so bisection finds the parameter for this time.
  double low = 0, high = 1, t = time;
  // Sixty halvings narrow the interval far below double precision, so t lands on the parameter
  // whose x equals time.
  for (int i = 0; i < 60; ++i) {
    t = (low + high) / 2;
    if (bezier(x1, x2, t) < time) low = t;
    else high = t;
  }
  return bezier(y1, y2, t);
}

}  // namespace trelk
