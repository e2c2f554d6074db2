#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// GTK needs a display; the test command provides one (Xvfb) when the machine has none.
class GtkEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) {
      GTEST_FAIL() << "GTK cannot open a display: run the end-to-end tests under X (xvfb-run -a)";
    }
  }
};

}  // namespace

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
  testing::AddGlobalTestEnvironment(new GtkEnvironment);
  int result = RUN_ALL_TESTS();

  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return result;
}
