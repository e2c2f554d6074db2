// The launch cover as GTK draws it and as assistive technologies see it.
#include <atk/atk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdint>
#include <utility>

#include "app/TrelkView.h"
#include "gtk/AppIconGtk.h"
#include "gtk/LaunchCoverGtk.h"
#include "harness/RunLoop.h"

namespace trelk {
namespace {

// SetUp waits until the cover is allocated the full width, so the cover draws over the whole 400
// by 300 surface and the corner samples below land on it.
constexpr int kWidth = 400;
constexpr int kHeight = 300;

// The cover's pixel at (x, y), drawn as the window would draw it.
struct Pixel {
  int red, green, blue;
};

// Reads the pixel straight from the image data. A row starts at y times the stride, and each pixel
// is one native-endian 32-bit word, so 0xFF282C34 gives 40, 44, 52. The flush writes any pending
// drawing to that memory first. Premultiplication changes nothing because the pixels are opaque.
Pixel pixelAt(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  auto word = *reinterpret_cast<const std::uint32_t*>(row + 4 * x);  // premultiplied ARGB, opaque here
  return Pixel{static_cast<int>((word >> 16) & 0xff), static_cast<int>((word >> 8) & 0xff),
               static_cast<int>(word & 0xff)};
}

class LaunchCoverGtkTest : public testing::Test {
 protected:
  void SetUp() override {
    window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_default_size(window, kWidth, kHeight);
    gtk_container_add(GTK_CONTAINER(window), cover.widget());
    gtk_widget_show(GTK_WIDGET(window));
    // Without this wait the cover might not have its size yet, and the draw would not cover the
    // sampled points.
    ASSERT_TRUE(e2e::runUntil([&] { return gtk_widget_get_allocated_width(cover.widget()) == kWidth; }, 5));
  }
  void TearDown() override {
    // The cover's widget is taken out first, because GTK destroys a container's children with it
    // and the fixture's cover outlives the window.
    gtk_container_remove(GTK_CONTAINER(window), cover.widget());
    gtk_widget_destroy(GTK_WIDGET(window));
  }

  LaunchCoverGtk cover;
  GtkWindow* window = nullptr;
};

TEST_F(LaunchCoverGtkTest, AssistiveTechnologiesFindNothingInTheCoverAndAreToldToPassItOver) {
  AtkObject* accessible = gtk_widget_get_accessible(cover.widget());
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(atk_object_get_n_accessible_children(accessible), 0) << "no icon or other part of its own";
  EXPECT_EQ(atk_object_get_role(accessible), ATK_ROLE_REDUNDANT_OBJECT);
  const char* name = atk_object_get_name(accessible);
  // Null and empty both count as no name.
  EXPECT_TRUE(name == nullptr || *name == '\0') << name;
  const char* description = atk_object_get_description(accessible);
  EXPECT_TRUE(description == nullptr || *description == '\0') << description;
  // The window reaches the cover as its only child, and the cover ends the tree there.
  AtkObject* top = gtk_widget_get_accessible(GTK_WIDGET(window));
  ASSERT_EQ(atk_object_get_n_accessible_children(top), 1);
  // The ref call returns a new reference, released after the comparison.
  AtkObject* child = atk_object_ref_accessible_child(top, 0);
  EXPECT_EQ(child, accessible);
  g_object_unref(child);
}

TEST_F(LaunchCoverGtkTest, ItDrawsThePageColourWithTheIconInTheMiddle) {
  cover.setGround(Color{40.0 / 255, 44.0 / 255, 52.0 / 255, 1});
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(cover.widget(), cr);
  cairo_destroy(cr);

  // The two opposite corners and a point near the top middle all lie outside the icon square.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{kWidth - 1, kHeight - 1}, std::pair{kWidth / 2, 10}}) {
    Pixel p = pixelAt(surface, x, y);
    EXPECT_EQ(p.red, 40) << x << "," << y;
    EXPECT_EQ(p.green, 44);
    EXPECT_EQ(p.blue, 52);
  }
  // In the 96-point square in the middle: the icon at nine tenths over the page colour.
  const int size = static_cast<int>(LaunchCover::kIconSize);
  cairo_surface_t* icon = applicationIcon(size, 1);
  ASSERT_NE(icon, nullptr);
  // The expected square is built the way the cover should draw it: ground colour painted, then the
  // icon at the cover's opacity.
  cairo_surface_t* expected = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* composed = cairo_create(expected);
  cairo_set_source_rgb(composed, 40.0 / 255, 44.0 / 255, 52.0 / 255);
  cairo_paint(composed);
  cairo_set_source_surface(composed, icon, 0, 0);
  cairo_paint_with_alpha(composed, LaunchCover::kIconOpacity);
  cairo_destroy(composed);
  cairo_surface_destroy(icon);
  // With a 96 size the square starts at (152, 102).
  int left = (kWidth - size) / 2, top = (kHeight - size) / 2, mismatched = 0, iconPixels = 0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      Pixel drawn = pixelAt(surface, left + x, top + y);
      Pixel want = pixelAt(expected, x, y);
      // A summed channel difference up to 6 is tolerated. Anything more counts as a mismatch.
      if (std::abs(drawn.red - want.red) + std::abs(drawn.green - want.green) + std::abs(drawn.blue - want.blue) > 6) {
        ++mismatched;
      }
      // Counts icon pixels clearly unlike the ground. With 96 that must exceed 921, so a blank or
      // ground-coloured icon cannot pass the match above.
      if (std::abs(want.red - 40) + std::abs(want.green - 44) + std::abs(want.blue - 52) > 30) ++iconPixels;
    }
  }
  EXPECT_EQ(mismatched, 0);
  EXPECT_GT(iconPixels, size * size / 10) << "the icon stands out from the page colour";
  cairo_surface_destroy(expected);
  // And nothing of it outside that square.
  Pixel beside = pixelAt(surface, left - 2, kHeight / 2);
  EXPECT_EQ(beside.red, 40);
  cairo_surface_destroy(surface);
}

}  // namespace
}  // namespace trelk
