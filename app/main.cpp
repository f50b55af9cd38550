// orvelbackup: the desktop program.
#include "app/shell/page_table.hpp"
#include "app/shell/program.hpp"

int main(int argc, char** argv) {
  orvel::shell::ProgramParts parts;
  parts.pages = &orvel::shell::embedded_pages();
  parts.icons = &orvel::shell::embedded_icons();
  // The background service and the page commands' bodies plug in here.
  return orvel::shell::run_program(argc, argv, parts);
}
