// A test tool that shows how it was started. It writes to the file named by
// NORVEX_SHOW_ARGS_OUT each argument after its own name, in brackets on a
// line of its own, then "probe=" and " new=" with the values of NORVEX_PROBE
// and NORVEX_NEW ("unset" for a missing one), and on Win32 a line "job=yes"
// when it runs inside a job. Then it prints "shown" on its output, sleeps
// NORVEX_SHOW_SLEEP seconds and exits with NORVEX_SHOW_STATUS (0 when unset).
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Variable(const char* name) {
#ifdef _WIN32
  // The system's copy: the run time's drops empty values.
  char buf[4096];
  ::SetLastError(0);
  DWORD n = ::GetEnvironmentVariableA(name, buf, sizeof buf);
  if (n == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return "unset";
  return n < sizeof buf ? std::string(buf, n) : "(too long)";
#else
  const char* v = std::getenv(name);
  return v ? v : "unset";
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const std::string out = Variable("NORVEX_SHOW_ARGS_OUT");
  if (out != "unset") {
    std::string text;
    for (int i = 1; i < argc; ++i) text += "[" + std::string(argv[i]) + "]\n";
    text += "probe=" + Variable("NORVEX_PROBE") + " new=" + Variable("NORVEX_NEW") + "\n";
#ifdef _WIN32
    BOOL in_job = FALSE;
    if (::IsProcessInJob(::GetCurrentProcess(), nullptr, &in_job) && in_job) text += "job=yes\n";
#endif
    if (FILE* f = std::fopen(out.c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);  // the line end as written
#endif
  std::fputs("shown\n", stdout);
  std::fflush(stdout);
  const std::string sleep = Variable("NORVEX_SHOW_SLEEP");
  if (sleep != "unset") {
#ifdef _WIN32
    ::Sleep(static_cast<DWORD>(std::atoi(sleep.c_str()) * 1000));
#else
    ::sleep(static_cast<unsigned>(std::atoi(sleep.c_str())));
#endif
  }
  const std::string status = Variable("NORVEX_SHOW_STATUS");
  return status == "unset" ? 0 : std::atoi(status.c_str());
}
