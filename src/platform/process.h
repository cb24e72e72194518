// Starting other programs: the document opener (xdg-open) and programs named
// by a game. Nothing here passes through a shell: the program and its
// arguments go to the kernel as a list.
//
// Launch policy: a real window starts real programs; a headless run only
// records what it would have started (tests and automated runs must not
// open the player's browser), unless real launches are allowed for it.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tvl {

// Splits a Windows-style command line into arguments: blanks separate them,
// double quotes group, 2n backslashes before a quote give n backslashes and
// an open/close quote, 2n+1 give n backslashes and a literal quote, other
// backslashes stay as they are.
std::vector<std::string> SplitCommandLine(std::string_view line);

// Starts argv[0] (looked up in PATH when it has no slash) with the
// arguments in the folder `dir` ("" : the current one), standard input from
// /dev/null; returns the process id, or -1 with *error.
long StartProgram(const std::vector<std::string>& argv, const std::string& dir, std::string* error);

// Waits at most timeout_ms for the program to end; true when it has ended,
// with its exit status (128 + signal number when a signal ended it).
bool WaitProgram(long pid, int timeout_ms, int* exit_status);

// Headless runs start real programs only after this is set (tests).
void AllowHeadlessLaunches(bool allow);
bool HeadlessLaunchesAllowed();

}  // namespace tvl
