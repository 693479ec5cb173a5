# Tests of the sample maker frg-forge: its library, and the program itself
# for the command-line cases; and repairs of its trees against their
# manifests.
frg_add_tests(forge_tests
  SOURCES forge_test.cc forge_roundtrip_test.cc
  LIBS frg_forge
  COST 12
  SHARDS 3)
add_dependencies(forge_tests frg-forge)
target_compile_definitions(forge_tests
                           PRIVATE FRG_FORGE_PROGRAM="$<TARGET_FILE:frg-forge>")
