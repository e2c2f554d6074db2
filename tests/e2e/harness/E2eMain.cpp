#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  // Every GLib user folder of this process lies in a fresh temporary folder, set before GLib reads
  // (and caches) them, so the tests never touch the user's own website data or defaults.
  std::string root = (std::filesystem::temp_directory_path() / "trelk-e2e-XXXXXX").string();
  if (!g_mkdtemp(root.data())) {
    std::perror("trelk e2e: no temporary folder");
    return 1;
  }
  for (auto [variable, folder] : {std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CACHE_HOME", "cache"},
                                  std::pair{"XDG_CONFIG_HOME", "config"}}) {
    auto path = std::filesystem::path(root) / folder;
    std::filesystem::create_directories(path);
    g_setenv(variable, path.c_str(), TRUE);
  }

  testing::InitGoogleTest(&argc, argv);
  // Before any test: a failure inside a test environment would count every test as skipped. Listing
  // the tests (at build time) needs no display.
  int result = 1;
  if (GTEST_FLAG_GET(list_tests) || gtk_init_check(nullptr, nullptr)) {
    result = RUN_ALL_TESTS();
  } else {
    std::fprintf(stderr, "GTK cannot open a display: run the end-to-end tests under X (scripts/with-display)\n");
  }

  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return result;
}
