// The one fact about system errors that the error unit needs: the word for
// their numbers in a report. A header of its own, including nothing of the
// program, so that errors.cpp reads it without including platform.h, which
// includes errors.h: the error unit stays below the platform unit.
#pragma once

#include <string_view>

namespace cropzone::platform {

// The word for the system's error numbers in a report, "(errno 2)": POSIX
// systems number their errors as errno, Windows has error codes of its own.
#ifdef _WIN32
inline constexpr std::string_view kErrorNumberLabel = "Windows error";
#else
inline constexpr std::string_view kErrorNumberLabel = "errno";
#endif

}  // namespace cropzone::platform
