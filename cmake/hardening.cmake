# Hardening of the Linux programs, as Debian builds its own packages (and
# as lintian checks them): position-independent executables, the stack
# protector, fortified C library calls where the compiler knows buffer
# sizes, and a relocation table made read-only once the loader has bound
# every symbol at start (full RELRO with bind-now).
#
# Applied to the normal and release builds.  Left out of the sanitizer and
# fuzz builds, whose own checks the fortified calls would hide, and of
# other systems (the MinGW-w64 build makes Windows programs).
# _FORTIFY_SOURCE takes effect only with optimisation, so a Debug build
# goes without it rather than with the C library's warning.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR FRG_SANITIZE OR
   NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(
  -fstack-protector-strong
  # A compiler that defines it already would warn of a redefinition.
  "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE>"
  "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>")
add_link_options(-Wl,-z,relro,-z,now)
