# Test sources that do not compile for Win32 yet, with the POSIX calls that
# stop them. The Win32 build leaves them out of their test programs; the
# whole-program tests under tests/e2e/ (their harness forks, polls pipes and
# serves HTTP over POSIX sockets) and the install and layout checks are left
# out as a whole.
set(NORVEX_WIN32_PENDING_TESTS
  src/commands/checklog_test.cpp      # mkdtemp, chdir, getcwd (command_test_util.h)
  src/commands/descript_test.cpp      # mkdtemp (command_test_util.h), mkdir with a mode, umask, chmod
  src/commands/writers_test.cpp       # mkdtemp (command_test_util.h), lstat, chmod
  src/driver/configuration_test.cpp   # mkdtemp, setenv, unsetenv, localtime_r, /proc/self/exe
)
