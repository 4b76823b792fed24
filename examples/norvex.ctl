; norvex.ctl - norvex's control file, with every key at its default value.
;
; norvex reads the first norvex.ctl it finds of: the current directory,
; the directory of the program itself, the user's ($XDG_CONFIG_HOME/norvex/,
; else ~/.config/norvex/; on Windows %APPDATA%\norvex\) and the machine's
; (/etc/; on Windows %ProgramData%\norvex\); it says which one it read.
; Copy this file to one of them and edit what you need; a key left out keeps
; its default, except LaunchDelay, which then becomes 0.
;
; One key a line: the key name (in any case), blanks, the value. A ';' ends
; the line wherever it stands, even inside quotes. Double quotes around a
; value keep its blanks at both ends. Every line passes through the macro
; language first: write @@ for an @ that comes before the name of a function
; (@Num, @Pad, ...), of a clock macro (@cDay, ...) or of a macro that an
; @Define line above has made. "@Define @Name value" makes a macro.

; Wget log line of a saved file (a pattern): group \0 is the path, \1 the size.
Downloaded ^[0-9\-]* ?[0-9][0-9]\:[0-9][0-9]\:[0-9][0-9] \([0-9\.]+ [^)]+\) \- \xe2?\x80?[\`'\x98\x9c](.+)[\'\xe2]\x80?[\x99\x9d]? saved \[([0-9]+)[^\]]*\]$

; Template of the saved file's path, cut from a Downloaded line (\0 = first group).
FilePathName \0

; Template of the saved file's size in bytes, cut from a Downloaded line.
FileSize \1

; /checklog writes the list lines not yet downloaded to list name + RestExt.
RestExt .rest

; The line /checklog prints, a template using @filessize and @filescount.
; The default ends in ';', which no value here can hold, so the key stays
; empty and keeps it:
;   @num{,|@filessize} bytes in @num{,|@filescount} files complete downloads;
; A value of your own needs @@ before each call:
;   Report @@num{,|@filessize} bytes in @@num{,|@filescount} files
Report

; Bytes /validate copies unchanged; any other byte becomes %XX.
ValidSymbols 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-./:@\_

; /validate writes its copy of a list to list name + ValidatedExt.
ValidatedExt .valid

; /descript keeps the descriptions of each directory in this file.
FilesBBSName descript.ion

; Give description files the hidden attribute: yes or no.
HiddenFilesBBS yes

; Wget log line of a URL being fetched (a pattern): group \0 is the URL.
Url ^\-\-[0-9\-]* ?[0-9][0-9]\:[0-9][0-9]\:[0-9][0-9]\-\-  (.+)$

; Template of the description (the URL), cut from a Url line.
UrlFileName \0

; The command /launch runs each pass; @InFile is the working list, @LogFile the log.
LaunchCommand wget --force-directories --input-file=@InFile --tries=66 --directory-prefix=files --continue --wait=6 --connect-timeout=30 --append-output=@LogFile

; /launch logs to list name + LogExt.
LogExt .log

; /launch stops when list name + BreakExt exists.
BreakExt .break

; Pause between /launch passes, in milliseconds (66666 = 66.666 seconds).
LaunchDelay 66666

; During /launch write the messages into its log instead of the screen: yes or no.
WriteToLog no

; Wget log line of a file that was already complete (a pattern). The default
; holds a ';', so the key stays empty and keeps it:
;   ^ *The file is already fully retrieved; nothing to do\.
; A pattern of your own can put '.' where the ';' was:
;   FullyRetrieved ^ *The file is already fully retrieved. nothing to do\.
FullyRetrieved

; Wget log line of a retry ("(try: 2)"), a pattern: the same download goes on.
RetryUrl ^\-\-[0-9\-]* ?[0-9][0-9]\:[0-9][0-9]\:[0-9][0-9]\-\-  \(try\: *[0-9]+\)  (.+)$

; Wget log line of a redirect: the next URL line is its target, not a URL of its own.
Redirected ^Location\: .* \[following\]$

; -nv log line of a saved file: \0 is the URL, \1 the size, \2 the path.
BriefDownloaded ^[0-9][0-9\: \-]* URL\:(.+) \[([0-9]+)[^\]]*\] \-\> "(.+)" \[[0-9]+\]$

; -nv log line of a URL before its error: \0 is the URL.
BriefUrl ^([a-z]+\://.+)\:$

; Wget log line of a list line it cannot read as a URL: \0 is the line.
InvalidUrl ^.+\: Invalid URL (.+)\: [^:]+$

; Wget log line of a file that -nc finds already there: \0 is the path.
AlreadyThere ^File \xe2?\x80?[\`'\x98\x9c](.+)[\'\xe2]\x80?[\x99\x9d]? already there\x3b not retrieving\.$

; Wget log line of an HTTP error: \0 is the code, \1 the text.
HttpError ^[0-9][0-9\: \-]* ERROR ([0-9]+)\: (.*)\.$

; Wget log lines of connection errors: refused, a host that does not exist,
; a connect or read that timed out, a connection broken during the
; transfer, and any other failure to connect or to resolve a name.
ConnectionRefused ^Connecting to .+\.\.\. failed\: Connection refused\.$
HostNotFound ^Resolving .+\.\.\. failed\: (Name or service not known|No address associated with hostname)\.$
TimedOut ^(Connecting to .+\.\.\. failed\: |Read error \(|[0-9][0-9\: \-]* \([^)]*\) \- Read error at byte [^(]*\()Connection timed out[\.\)]
ReadError ^(Read error \(|[0-9][0-9\: \-]* \([^)]*\) \- (Read error|Connection closed) at byte )
ConnectFailed ^(Connecting to|Resolving) .+\.\.\. failed\: .+\.$

; /launch gives up on a URL that has had a permanent error (an HTTP error
; 4xx other than 408 and 429, a host that does not exist, a line that is no
; URL) in this many passes in a row, and writes it to list name + ".failed".
; 0 never gives up.
GiveUpAfter 3

; /launch gives up on a URL that has not come in this many passes in a row,
; whatever its errors (a refused port, a host that never answers, 503 for
; ever, a log that does not name it), with its last reason. 0 never.
GiveUpTransientAfter 10

; /launch ends after the pass that passes this many hours (1.5 is an hour
; and a half); empty or 0: no limit.
LaunchTimeLimit

; /launch runs up to this many Wget processes at once in a pass, each over
; its share of the URLs still missing (1 to 32; 1 is the one Wget of old).
LaunchJobs 4

; Of them, at most this many fetch from one host (1 to 32): 1 keeps a single
; connection to each server, as polite as one Wget; add --wait to
; LaunchCommand to be gentler still.
JobsPerHost 1

; Wget log line of a file it could not write (a full disk, no right to
; write): \0 is the path, \1 the system's reason. /launch stops after such
; a pass.
CannotWrite ^Cannot write to \xe2?\x80?[\`'\x98\x9c](.+)[\'\xe2]\x80?[\x99\x9d]? \((.+)\)\.$

; Wget log line of -N finding the copy here as new as the server's: the
; download is complete, with nothing saved.
NotModified ^(File .+ not modified on server\. Omitting download\.|(Server|Remote) file no newer than local file .+ \-\- not retrieving\.)$

; GNU Wget2's log lines. Its downloads run side by side, and only the line
; that begins one names its thread: "[2] Downloading 'URL' ..." (\0 the
; thread, \1 the URL, which is also the description).
ThreadUrl ^\[([0-9]+)\] Downloading '(.+)' \.\.\.$
; The file a download saves into, before its body comes (\0 the path).
Saving ^Saving '(.+)'$
; The answer, once the body is in: \0 the code, \1 its text, \2 the URL.
; 2xx the file is saved, 304 it is as new here, 3xx a redirect, else an
; HTTP error.
HttpResponse ^HTTP [A-Z ]*response ([0-9]+) (.*) \[(.+)\]$
; The target of a redirect (\0), which is saved under the name of the URL
; the list gave.
AddedUrl ^Adding URL\: (.+)$
; A host that does not exist (\0 the host): no URL of it is named.
ResolveFailed ^Failed to resolve (.+) \((Name or service not known|No address associated with hostname)\)$
; A connect that failed, or a read of the answer (\1 "read"), on the
; download begun last: \2 the system's error number (111 refused, 110
; timed out).
TransferFailed ^Failed to (write [0-9]+ bytes|(read) [0-9]+ bytes|connect) \((\-?[0-9]+)[^)]*\)$
