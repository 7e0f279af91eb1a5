#pragma once
// The start-up version line.

#include <string>

// "Version: <version> (<build date>)\n\n", where the build date is the compiler's date text
// ("Apr  6 2013") with every run of two blanks reduced to one, left to right ("Apr 6 2013").
std::string makeVersionLine(const char* szVersion, const char* szBuildDate);
