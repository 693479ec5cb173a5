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
