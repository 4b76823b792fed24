// The template language: user macros, built-in function calls and escapes.
#ifndef NORVEX_MACRO_MACRO_H_
#define NORVEX_MACRO_MACRO_H_

#include <cstdint>
#include <string_view>

#include "macro/long_text.h"
#include "support/short_string.h"

struct MacroEngine;

/// A built-in: text holds the argument on entry and the result on exit.
using MacroHandler = void (*)(ShortString& text, MacroEngine& engine);

/// A new engine with the built-in functions and the predefined macros
/// (date and time read now).
MacroEngine* CreateMacroEngine();
/// Frees the engine and clears the pointer.
void DestroyMacroEngine(MacroEngine*& engine);

/// Sets the value and flag of the macro of that name (any case), or appends
/// a new one. exact_text 1: only an occurrence in capitals matches.
void DefineMacro(MacroEngine& engine, std::string_view name, std::string_view value, uint8_t exact_text);
/// Removes the first macro of that name (any case), if there is one.
void RemoveMacro(MacroEngine& engine, std::string_view name);
/// Replaces the handler of the function of that name (any case), or appends.
void RegisterFunction(MacroEngine& engine, std::string_view name, MacroHandler handler);

/// Expands a short string in place (the result keeps its first 255 bytes).
void ExpandText(MacroEngine& engine, ShortString& text);
/// Expands in place: every macro in list order, then the calls. An absent
/// text, or one longer than the engine lets a text grow, stays as it is.
void ExpandLongText(MacroEngine& engine, LongText& text);

#endif  // NORVEX_MACRO_MACRO_H_
