# Tests of the headless runner frg-recover.  Both suites run the real
# program as a child process (tests/child_process.h), so it is built first
# and its path compiled in; the progress texts are checked directly against
# the runner's library.
find_package(nlohmann_json REQUIRED)
frg_add_test(frg_recover_test SOURCES frg_recover_test.cc
             LIBS frg_cli nlohmann_json::nlohmann_json)
target_compile_definitions(frg_recover_test PRIVATE
  FRG_RECOVER_PATH="$<TARGET_FILE:frg-recover>"
  FRG_VERSION="${PROJECT_VERSION}")
add_dependencies(frg_recover_test frg-recover)

# frg-recover at its edges: where the report and the log may not go, names
# with control bytes, a standard output that cannot be written, two runs
# into one destination, a second Ctrl-C.
frg_add_test(frg_recover_edges_test SOURCES frg_recover_edges_test.cc
             LIBS nlohmann_json::nlohmann_json)
target_compile_definitions(frg_recover_edges_test PRIVATE
  FRG_RECOVER_PATH="$<TARGET_FILE:frg-recover>")
add_dependencies(frg_recover_edges_test frg-recover)

# frg-recover --carve: a forged image carved, every refusal, the report's
# path, and block devices (loop devices, as root on Linux).
frg_add_test(frg_recover_carve_test SOURCES frg_recover_carve_test.cc
             LIBS frg_forge nlohmann_json::nlohmann_json)
target_compile_definitions(frg_recover_carve_test PRIVATE
  FRG_RECOVER_PATH="$<TARGET_FILE:frg-recover>")
add_dependencies(frg_recover_carve_test frg-recover)
