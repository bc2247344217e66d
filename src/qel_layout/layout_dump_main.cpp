// layout-dump FIXTURE.html: lays the fixture out in an 800 x 600 viewport
// and prints every box as [x, y, width, height], document order, the root
// first, in the root's space.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "qel_layout/html_fixture.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: layout-dump FIXTURE.html\n", stderr);
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "layout-dump: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << file.rdbuf();
  auto fixture = qel_layout::read_html_fixture(text.str());
  if (!fixture) {
    std::fprintf(stderr, "layout-dump: %s: %s\n", argv[1], fixture.error().c_str());
    return 1;
  }
  qel_layout::lay_out_fixture(*fixture);
  std::fputs(qel_layout::dump_boxes_json(*fixture).c_str(), stdout);
  return 0;
}
