# Tests of the headless runner frg-recover: the real program run as a child
# process (tests/child_process.h), so it is built first and its path
# compiled in (frg_recover_test: repairs, checks, signals and reports;
# frg_recover_edges_test: where the report and the log may not go, names
# with control bytes, a standard output that cannot be written, two runs,
# a second Ctrl-C; frg_recover_carve_test: the carve, its refusals and
# block devices, as root on Linux); and the progress texts, the live line
# and the driver's way out of a job that does not let go checked directly
# against the runner's library.
find_package(nlohmann_json REQUIRED)
frg_add_tests(runner_tests
  SOURCES
    frg_recover_test.cc
    frg_recover_edges_test.cc
    frg_recover_carve_test.cc
    progress_line_test.cc
    run_job_test.cc
  LIBS frg_cli frg_forge nlohmann_json::nlohmann_json
  COST 19
  SHARDS 4)
target_compile_definitions(runner_tests PRIVATE
  FRG_RECOVER_PATH="$<TARGET_FILE:frg-recover>"
  FRG_VERSION="${PROJECT_VERSION}")
add_dependencies(runner_tests frg-recover)
