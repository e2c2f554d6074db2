// Draws the application's SVG icon into PNG files at build time, so that the program reads its icon
// without an SVG loader: librsvg would cost every running program about 8 MiB.
//
//   trelk-render-icon ICON.svg OUTPUT-FOLDER SIZE...   writes OUTPUT-FOLDER/icon-SIZE.png
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s ICON.svg OUTPUT-FOLDER SIZE...\n", argv[0]);
    return 2;
  }
  for (int i = 3; i < argc; ++i) {
    int size = std::atoi(argv[i]);
    if (size <= 0) {
      std::fprintf(stderr, "%s: not a size\n", argv[i]);
      return 2;
    }
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_scale(argv[1], size, size, TRUE, &error);
    std::string output = std::string(argv[2]) + "/icon-" + std::to_string(size) + ".png";
    if (!pixbuf || !gdk_pixbuf_save(pixbuf, output.c_str(), "png", &error, nullptr)) {
      // Most often the SVG loader is missing: Debian's librsvg2-common.
      std::fprintf(stderr, "%s: %s\n", pixbuf ? output.c_str() : argv[1], error ? error->message : "failed");
      if (error) g_error_free(error);
      if (pixbuf) g_object_unref(pixbuf);
      return 1;
    }
    g_object_unref(pixbuf);
  }
  return 0;
}
