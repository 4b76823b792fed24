# Shared by the install tests: checks that print what differs, and the
# program's fixed texts.

failures=0

# fail what...: records a failed check and goes on.
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# check_eq what expected actual
check_eq() {
  if [ "$2" != "$3" ]; then
    fail "$1"
    diff <(printf '%s' "$2" | cat -A) <(printf '%s' "$3" | cat -A) >&2 || true
  fi
}

# finish: the script's exit status.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
  exit 0
}

# The environment of every run: no locale, no user's files.
clean_env() {
  local home=$1
  shift
  env -i PATH="${RUN_PATH:-/usr/bin:/bin}" LC_ALL=C HOME="$home" XDG_CONFIG_HOME="$home/.config" "$@"
}

banner=$'\r\nnorvex v0.2\r\nnorvex - keeps Wget\'s URL lists, logs and file descriptions in order\r\n\n'
usage=$'usage: norvex <params> <params> <params> ...\r\nparams: \r\n'\
$'/checklog <logname> <filelist> - remove downloaded files from filelist;\r\n'\
$'/validate <filelist> - validate filelist (non ascii to %XX);\r\n'\
$'/descript <logname> - move urls of dowloaded files to files.bbs;\r\n'\
$'/launch <filename> - launch wget to force downloading(tm);\r\n'

version_text="norvex v${version:-}"$'\r\nCopyright (c) 2026-2027 the norvex developers\r\n'\
$'License: MIT <https://opensource.org/licenses/MIT>\r\n'\
$'This is free software: you are free to change and redistribute it.\r\n'\
$'There is NO WARRANTY, to the extent permitted by law.\r\n'

# help program_dir home bug_address: sets help_text to what --help prints
# (XDG_CONFIG_HOME as clean_env sets it).
help() {
  help_text=$'usage: norvex <command> <operands> [<command> <operands>]...\r\n'\
$'       norvex --help | --version\r\n'\
$'norvex - keeps Wget\'s URL lists, logs and file descriptions in order\r\n\r\n'\
$'commands, carried out left to right, keys in any letter case:\r\n'\
$'  /checklog <logname> <filelist>  writes the lines of filelist whose files the\r\n'\
$'                                  log does not report saved to filelist.rest\r\n'\
$'  /validate <filelist>            writes filelist.valid, a copy with %XX for\r\n'\
$'                                  every character a URL may not hold\r\n'\
$'  /descript <logname>             files the URL of every file the log reports\r\n'\
$'                                  saved in the descript.ion of its directory\r\n'\
$'  /launch <filename>              runs wget over the list until nothing is\r\n'\
$'                                  missing, then describes what it saved\r\n\r\n'\
$'options:\r\n'\
$'  --help     shows this help and exits\r\n'\
$'  --version  shows the version, copyright and licence and exits\r\n\r\n'\
$'the control file is the first of these that exists:\r\n'\
$'  norvex.ctl\r\n'"  $1/norvex.ctl"$'\r\n'"  $2/.config/norvex/norvex.ctl"$'\r\n  /etc/norvex.ctl\r\n\r\n'\
$'exit status: 0 done, 1 the control file cannot be loaded, 2 a command failed,\r\n'\
$'128+N stopped by signal N.\r\n\r\n'"Report bugs to: $3"$'\r\n'
}

# capture var command...: the command's standard output byte for byte (the
# trailing line ends included) into var, and its exit status into var_status.
capture() {
  local __var=$1 __out __status
  shift
  __out=$("$@"; __status=$?; printf x; exit $__status) && __status=0 || __status=$?
  printf -v "$__var" '%s' "${__out%x}"
  printf -v "${__var}_status" '%s' "$__status"
}

# not_found program_dir home: sets not_found_text to what a run prints when
# no place holds a norvex.ctl (XDG_CONFIG_HOME as clean_env sets it).
not_found() {
  printf -v not_found_text '%s' $'reading configuration file...\r\nconfiguration file [norvex.ctl] not found;\r\n'\
"configuration file [$1/norvex.ctl] not found;"$'\r\n'\
"configuration file [$2/.config/norvex/norvex.ctl] not found;"$'\r\n'\
$'configuration file [/etc/norvex.ctl] not found, using defaults;\r\n'
}
