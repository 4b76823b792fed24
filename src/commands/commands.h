// The four commands. Each reports through WriteOut and returns nothing.
#ifndef NORVEX_COMMANDS_COMMANDS_H_
#define NORVEX_COMMANDS_COMMANDS_H_

#include <cstdint>

#include "support/short_string.h"

void CheckLog(const ShortString& log_name, const ShortString& list_name);
void Validate(const ShortString& list_name);
void Descript(const ShortString& log_name);
/// Descript of the part of the log from the byte offset on (0: the whole
/// log; an offset at or past its end describes nothing): the files saved
/// from there get their descriptions, with the same messages but for "no
/// Wget line recognised", which /launch gives as its own reason. A URL
/// line before the offset is not seen, so the part should begin where a
/// Wget run's log began.
void DescriptFrom(const ShortString& log_name, int64_t from);
void Launch(const ShortString& list_name);

#endif  // NORVEX_COMMANDS_COMMANDS_H_
