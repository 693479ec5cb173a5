# frg_gzip(SOURCE OUTPUT): a build rule that compresses SOURCE into OUTPUT
# as Debian ships manual pages and changelogs: gzip -9n, with neither the
# file's name nor its time inside, so the same text always gives the same
# bytes.  The caller makes a target depend on OUTPUT.
#
# Run as a script (cmake -DIN=... -DOUT=... -P gzip.cmake) it does the
# compression itself; the build rule calls it that way.
if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND gzip -9nc "${IN}" OUTPUT_FILE "${OUT}"
                  RESULT_VARIABLE failed)
  if(failed)
    file(REMOVE "${OUT}")
    message(FATAL_ERROR "gzip ${IN}: ${failed}")
  endif()
  return()
endif()

set(FRG_GZIP_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
function(frg_gzip source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DIN=${source} -DOUT=${output}
            -P ${FRG_GZIP_SCRIPT}
    DEPENDS ${source} ${FRG_GZIP_SCRIPT}
    COMMENT "Compressing ${source}"
    VERBATIM)
endfunction()
