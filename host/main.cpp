// The `tubes` program: the effect on an emulated PC, shown or recorded.
#include "host/cli.hpp"

int main(int argc, char** argv) { return host::run_cli(argc, argv); }
