/*
 * Ends the process on an unrecoverable error. RunError passes the error to the one handler held
 * here, or writes a plain text to standard error when there is none, and then exits.
 */
#include "support/runtime.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/platform.h"

namespace {

FatalErrorHandler g_handler = nullptr;
bool g_in_error = false;

// The run time's own last word, for errors that no handler took.
void LastResort(int error, uintptr_t address) {
  char text[160];
  std::snprintf(text, sizeof text,
                "\r\nnorvex stopped on an internal error; please report it.\r\n"
                "Found bug number %d at %08llX TID=0.\r\n",
                error, static_cast<unsigned long long>(address));
  platform::WriteStderr(text);
}

}  // namespace

FatalErrorHandler SetFatalErrorHandler(FatalErrorHandler handler) {
  FatalErrorHandler old = g_handler;
  g_handler = handler;
  return old;
}

void RunError(int error, uintptr_t address) {
  if (address == 0) address = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  // The flag goes up before the call, so an error raised inside the handler gets the last-resort
  // text instead of re-entering it.
  if (!g_in_error && g_handler) {
    g_in_error = true;
    g_handler(error, address);
  } else {
    LastResort(error, address);
  }
  std::_Exit(error);
}
