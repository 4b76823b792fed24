// Fatal run-time errors: the program ends with the error number as its exit
// code, after the handler that the diagnostics install has reported it.
#ifndef NORVEX_SUPPORT_RUNTIME_H_
#define NORVEX_SUPPORT_RUNTIME_H_

#include <cstdint>

inline constexpr int kErrorDivisionByZero = 200;
inline constexpr int kErrorHeapOverflow = 203;
inline constexpr int kErrorCollectionIndex = 213;
inline constexpr int kErrorProtectionFault = 216;

/// Called with the error number and the failing address (0 when unknown);
/// must not return control to the failing code.
using FatalErrorHandler = void (*)(int error, uintptr_t address);
/// Installs the handler; returns the one it replaces.
FatalErrorHandler SetFatalErrorHandler(FatalErrorHandler handler);

/// Ends the program through the handler with exit code error.
[[noreturn]] void RunError(int error, uintptr_t address = 0);

#endif  // NORVEX_SUPPORT_RUNTIME_H_
