/*
 * Hands the POSIX command line unchanged to programMain.
 */
#include "program_main.h"

int main(int argc, char** argv) { return programMain(argc, argv); }
