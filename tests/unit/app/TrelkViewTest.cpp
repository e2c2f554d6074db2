/*
 * Tests TrelkView's layering of the web view, the cover and the offline screen. layers maps
 * painted and offline straight to a layer state. update and frame(time) animate the painted
 * change, fading the page in and the cover out together with easeOut over kFadeDuration, while an
 * offline change applies at once. The last test checks easeOut on its own: clamped ends, monotonic
 * rise and lead over linear.
 */
#include "app/TrelkView.h"

#include <gtest/gtest.h>

namespace trelk::test {
namespace {

// The ground colour is passed in and must come back as the cover colour in every case.
constexpr Color kGround{32.0 / 255, 32.0 / 255, 35.0 / 255, 1};

// Painted alone decides web view opacity and the cover, and offline alone decides the offline
// screen.
TEST(TrelkView, LayersFollowPaintedAndOffline) {
  struct Case {
    bool painted, offline;
    double webViewOpacity;
    bool cover, offlineScreen;
  };
  const Case cases[] = {
      {false, false, 0, true, false},
      {false, true, 0, true, true},
      {true, false, 1, false, false},
      {true, true, 1, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "painted " << c.painted << " offline " << c.offline);
    auto layers = TrelkView::layers(c.painted, c.offline, kGround);
    EXPECT_EQ(layers.webViewOpacity, c.webViewOpacity);
    EXPECT_EQ(layers.cover, c.cover);
    EXPECT_EQ(layers.offlineScreen, c.offlineScreen);
    EXPECT_EQ(layers.coverColor, kGround);
  }
}

// At half time the eased page opacity is past 0.5, and the cover is always its complement. Since
// frame(5.2) is already settled, the fade lasts at most 0.2.
TEST(TrelkView, PaintingFadesThePageInAndTheCoverOutTogetherOverTheFade) {
  TrelkView view(false, false);
  auto start = view.frame(5);
  EXPECT_EQ(start.webViewOpacity, 0);
  EXPECT_EQ(start.coverOpacity, 1);
  EXPECT_FALSE(start.animating);

  view.update(true, false, 5);
  auto middle = view.frame(5 + TrelkView::kFadeDuration / 2);
  EXPECT_TRUE(middle.animating);
  EXPECT_GT(middle.webViewOpacity, 0.5) << "ease-out is ahead of linear at half time";
  EXPECT_LT(middle.webViewOpacity, 1);
  EXPECT_DOUBLE_EQ(middle.coverOpacity, 1 - middle.webViewOpacity);

  auto end = view.frame(5.2);
  EXPECT_FALSE(end.animating);
  EXPECT_EQ(end.webViewOpacity, 1);
  EXPECT_EQ(end.coverOpacity, 0);
}

// Going offline or back keeps web view opacity at 1 and starts no animation.
TEST(TrelkView, OfflineAloneChangesAtOnce) {
  TrelkView view(true, false);
  view.update(true, true, 2);
  auto frame = view.frame(2);
  EXPECT_TRUE(frame.offlineScreen);
  EXPECT_FALSE(frame.animating);
  EXPECT_EQ(frame.webViewOpacity, 1);

  view.update(true, false, 3);
  EXPECT_FALSE(view.frame(3).offlineScreen);
}

// Unpainting mid-fade reverses from the cover opacity on screen at 0.09 rather than restarting. By
// 0.3 the cover is full again.
TEST(TrelkView, ARetryDuringTheFadeTurnsBackFromWhatIsOnScreen) {
  TrelkView view(false, false);
  view.update(true, false, 0);
  double halfway = view.frame(0.09).coverOpacity;
  view.update(false, false, 0.09);
  EXPECT_DOUBLE_EQ(view.frame(0.09).coverOpacity, halfway) << "no jump";
  EXPECT_EQ(view.frame(0.3).coverOpacity, 1);
  EXPECT_EQ(view.frame(0.3).webViewOpacity, 0);
}

// Inputs below 0 or above 1 clamp to 0 and 1. Across 1% to 99% each value rises and is at least
// the linear value.
TEST(TrelkView, EaseOutRunsFromZeroToOneAndStartsFast) {
  EXPECT_EQ(easeOut(-1), 0);
  EXPECT_EQ(easeOut(0), 0);
  EXPECT_EQ(easeOut(1), 1);
  EXPECT_EQ(easeOut(2), 1);
  double previous = 0;
  for (int i = 1; i < 100; ++i) {
    double value = easeOut(i / 100.0);
    EXPECT_GT(value, previous);
    EXPECT_GE(value, i / 100.0) << "never behind linear";
    previous = value;
  }
  // The curve (0, 0, 0.58, 1) at its parameter 0.5: x = 0.3425, y = 0.5.
  EXPECT_NEAR(easeOut(0.3425), 0.5, 1e-9);
}

}  // namespace
}  // namespace trelk::test
