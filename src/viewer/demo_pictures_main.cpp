// Writes the demonstration folder: tov_demo_pictures DIR
#include <cstdio>
#include <string>

#include "viewer/demo_pictures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: tov_demo_pictures DIR\n", stderr);
    return 1;
  }
  std::string error;
  if (!viewer::write_demo_pictures(argv[1], &error)) {
    std::fprintf(stderr, "tov_demo_pictures: %s\n", error.c_str());
    return 2;
  }
  return 0;
}
