// Dovetome's start-up: read the switches, open the display and the main window, run until it closes.
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "gtk/front.hpp"

namespace {

int start_failed(const std::string& reason) {
  std::fprintf(stderr, "启动失败：Dovetome %s\n", reason.c_str());
  return 1;
}

// Files named on the command line, made absolute: the page opens them bound, as from the open dialog.
std::vector<std::string> named_files(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') continue;
    gchar* path = g_canonicalize_filename(argv[i], nullptr);
    files.emplace_back(path);
    g_free(path);
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  dovetome::gtk::start_options options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Dovetome %s\n", DOVETOME_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }
  g_set_prgname("dovetome");
  g_set_application_name("Dovetome");
  // GTK takes its own switches (and their values) out of argv; what is left beside ours names files.
  if (!gtk_init_check(&argc, &argv)) return start_failed("cannot open the display (is DISPLAY set?)");
  auto files = named_files(argc, argv);
  // A profile has one window: a second start brings the first forward with its files, and ends.
  if (dovetome::gtk::hand_to_running_instance(files)) return 0;
  auto window = dovetome::gtk::open_main_window(options);
  if (!window.ok()) return start_failed(window.error());
  dovetome::gtk::open_at_start(std::move(files));
  gtk_main();
  return 0;
}
