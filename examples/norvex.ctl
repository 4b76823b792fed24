; norvex.ctl - norvex's control file, with every key at its default value.
;
; norvex looks for this file in the current directory, then beside the
; program. Copy it there and edit what you need; a key left out keeps its
; default, except LaunchDelay, which then becomes 0.
;
; One key a line: the key name (in any case), blanks, the value. A ';' ends
; the line wherever it stands, even inside quotes. Double quotes around a
; value keep its blanks at both ends. Every line passes through the macro
; language first: write @@ for an @ that comes before the name of a function
; (@Num, @Pad, ...), of a clock macro (@cDay, ...) or of a macro that an
; @Define line above has made. "@Define @Name value" makes a macro.

; Wget log line of a saved file (a pattern): group \0 is the path, \1 the size.
Downloaded ^[0-9\-]* ?[0-9][0-9]\:[0-9][0-9]\:[0-9][0-9] \([0-9\.]+ .+\) \- \xe2?\x80?[\`'\x98](.+)[\'\xe2]\x80?\x99? saved \[([0-9]+)[^\]]*\]$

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
LaunchCommand wget --force-directories --input-file=@InFile --tries=66 --directory-prefix=files --continue --wait=6 --append-output=@LogFile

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
