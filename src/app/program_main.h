#pragma once
// The program's body, called by the system's entry point (main on POSIX,
// wWinMain on Windows) with the command line as UTF-8 arguments.

int programMain(int argc, char** argv);
