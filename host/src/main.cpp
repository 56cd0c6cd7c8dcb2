// Dovetome's start-up: read the switches, open the display and the main window, run until it closes.
#include <cstdio>
#include <cstring>

#include "gtk/front.hpp"

namespace {

int start_failed(const std::string& reason) {
  std::fprintf(stderr, "启动失败：Dovetome %s\n", reason.c_str());
  return 1;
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
  if (!gtk_init_check(&argc, &argv)) return start_failed("cannot open the display (is DISPLAY set?)");
  auto window = dovetome::gtk::open_main_window(options);
  if (!window.ok()) return start_failed(window.error());
  gtk_main();
  return 0;
}
