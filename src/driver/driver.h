// The program's entry: start-up, banner, usage, the argument walk, the end.
#ifndef NORVEX_DRIVER_DRIVER_H_
#define NORVEX_DRIVER_DRIVER_H_

/// Runs the whole program; returns the exit code.
int RunNorvex(int argc, char** argv);

#endif  // NORVEX_DRIVER_DRIVER_H_
