#include "gtk/AppGtk.h"

int main(int argc, char** argv) {
  trelk::AppGtk app(trelk::AppGtk::shipped());
  return app.run(argc, argv);
}
