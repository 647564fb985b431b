// folivex-dl: saves the page images of flip-books from the command line.
#include "cli/cli_app.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  // A reader of the output that goes away (a pipe into head) stops the
  // printing, not the downloads.
  folivex::KeepRunningWhenOutputCloses();
  return folivex::RunCli(folivex::CommandLineArguments(argc, argv));
}
