#include "gtk/AppGtk.h"
#include "gtk/WebSandboxGtk.h"

int main(int argc, char** argv) {
  // Answered while GTK starts, not on the way to the first page.
  trelk::WebSandboxGtk::prepare();
  trelk::AppGtk app(trelk::AppGtk::shipped());
  return app.run(argc, argv);
}
