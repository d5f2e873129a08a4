// The `tubes` program: the effect on an emulated PC, shown or recorded.
#include "cli/cli.hpp"

int main(int argc, char** argv) { return cli::run_cli(argc, argv); }
