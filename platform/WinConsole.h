#pragma once
// The process console in the shape of the original platform's console services. The process starts
// with the console it was given (its standard output and standard error).

#include "platform/Kernel.h"

// Lets go of the console: standard output and standard error go to nowhere from here on (what was
// buffered is written first); the console itself is kept for a later AllocConsole. A terminal window
// opened by AllocConsole is closed. FALSE when the process has no console.
BOOL FreeConsole();

// Gives a process without a console one: a new terminal window (xterm on a new pseudo-terminal)
// when a display is there, otherwise the console the process was started with. Standard output and
// standard error then write to it. FALSE when the process already has a console or neither is
// possible.
BOOL AllocConsole();
