# Tests of what the Linux package installs: each manual page (docs/man/)
# against its program's --help and rendered without a groff warning, each
# bash completion (packaging/bash-completion/) against the program's --help
# and sample command lines, and the programs themselves free of test code
# (no test's symbol in them).  Shell scripts; Linux only.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()
find_program(FRG_BASH bash REQUIRED)

set(man ${PROJECT_SOURCE_DIR}/docs/man)
set(completions ${PROJECT_SOURCE_DIR}/packaging/bash-completion)
foreach(program frg-recover frg-forge)
  add_test(NAME man_page.${program}
           COMMAND ${FRG_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/man_test.sh
                   ${man}/${program}.1 $<TARGET_FILE:${program}>)
  add_test(NAME completion.${program}
           COMMAND ${FRG_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/completion_test.sh
                   ${completions}/${program} $<TARGET_FILE:${program}>)
endforeach()
# The window has no --help of its own (the toolkit's options only).
add_test(NAME man_page.frg-recover-gui
         COMMAND ${FRG_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/man_test.sh
                 ${man}/frg-recover-gui.1)

set(shipped $<TARGET_FILE:frg-recover> $<TARGET_FILE:frg-forge>)
if(TARGET frg-recover-gui)
  list(APPEND shipped $<TARGET_FILE:frg-recover-gui>)
endif()
add_test(NAME shipped_programs_hold_no_test_code
         COMMAND ${FRG_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/no_test_code.sh
                 ${shipped})
