// The built-in functions and the predefined macros every engine starts with.
#ifndef NORVEX_MACRO_BUILTINS_H_
#define NORVEX_MACRO_BUILTINS_H_

#include <cstdint>

struct MacroEngine;

/// The fifteen functions, in their table order.
void RegisterBuiltins(MacroEngine& engine);
/// The eleven macros, from the date and time read now.
void DefinePredefinedMacros(MacroEngine& engine);

/// A draw in 0 .. range - 1; range is at least 1.
using RandomSource = uint32_t (*)(uint32_t range);
/// Replaces the clock-seeded draw of "@Random"; nullptr restores it.
void SetRandomSourceForTesting(RandomSource source);

#endif  // NORVEX_MACRO_BUILTINS_H_
