// The four commands. Each reports through WriteOut and returns nothing.
#ifndef NORVEX_COMMANDS_COMMANDS_H_
#define NORVEX_COMMANDS_COMMANDS_H_

#include "support/short_string.h"

void CheckLog(const ShortString& log_name, const ShortString& list_name);
void Validate(const ShortString& list_name);
void Descript(const ShortString& log_name);
void Launch(const ShortString& list_name);

#endif  // NORVEX_COMMANDS_COMMANDS_H_
