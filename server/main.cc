#include "server/command_line.h"

int main(int argc, char** argv) { return zelok::run_process(argc, argv); }
