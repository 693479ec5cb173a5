# Tests of the headless runner frg-recover.  cli_test runs the real program
# as a child process, so it is built first and its path compiled in; the
# progress texts are checked directly against the runner's library.  The
# child is started with posix_spawn, or CreateProcessW on Windows.
find_package(nlohmann_json REQUIRED)
frg_add_test(cli_test SOURCES cli_test.cc
             LIBS frg_cli nlohmann_json::nlohmann_json)
target_compile_definitions(cli_test PRIVATE
  FRG_RECOVER_PATH="$<TARGET_FILE:frg-recover>"
  FRG_VERSION="${PROJECT_VERSION}")
add_dependencies(cli_test frg-recover)

# frg-recover at its edges: where the report and the log may not go, names
# with control bytes, a standard output that cannot be written, two runs
# into one destination, a second Ctrl-C.
frg_add_test(cli_edges_test SOURCES cli_edges_test.cc
             LIBS nlohmann_json::nlohmann_json)
target_compile_definitions(cli_edges_test PRIVATE
  FRG_RECOVER_PATH="$<TARGET_FILE:frg-recover>")
add_dependencies(cli_edges_test frg-recover)
