#pragma once
// Standard output and standard error of the process. Standard output is written in blocks, once per
// pass of the main loop (ProcessStartup), so what a pass has printed waits in the stream's buffer
// until the pass ends. What is here keeps those lines whole and in order when something else happens
// before that write:
// - a writer of standard error first writes out what standard output holds, so that the two streams,
//   where they go to the same place (a terminal, one file, one pipe), show the lines in the order in
//   which the program printed them;
// - SIGINT and SIGTERM (Ctrl+C in a terminal, a service manager's stop, kill) end the process as
//   their default action does, without the main loop's shutdown, once what standard output holds has
//   been written out.

// While one exists, standard output has been written out and is held by the constructing thread: no
// other thread prints to it or writes it out, so what the holder writes to standard error meanwhile
// comes after every line printed to standard output before. May be nested on one thread. A write that
// cannot go on (a pipe that nobody reads) holds the constructor up until it can.
class CStdoutWrittenOut {
  public:
    CStdoutWrittenOut();
    ~CStdoutWrittenOut();
    CStdoutWrittenOut(const CStdoutWrittenOut&) = delete;
    CStdoutWrittenOut& operator=(const CStdoutWrittenOut&) = delete;
};

// As fprintf to standard error, behind a CStdoutWrittenOut. Every writer of standard error in the
// program goes through this (or, for texts that are not ours, such as the UI library's messages,
// through a CStdoutWrittenOut of its own).
void ConsoleErrorPrintf(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));

// From here on SIGINT and SIGTERM are taken by a thread of their own, which writes out what standard
// output holds (after the line that another thread may be printing just then) and then ends the
// process by the signal's default action, so that its exit status names the signal. A write that does
// not finish within kStopWriteLimitMs (a pipe whose reader stopped reading) does not keep the process
// alive. A signal that the process was started with ignored stays ignored.
//
// Call before the process starts any other thread: the signals are blocked in the calling thread, and
// only threads made afterwards inherit that and leave the signals to the taking thread. A program that
// the process starts inherits the blocked signals too and must be started with them unblocked.
// Idempotent.
void TakeStopSignals();

// How long the thread that takes a stop signal waits for standard output to be written out.
constexpr unsigned kStopWriteLimitMs = 500;
