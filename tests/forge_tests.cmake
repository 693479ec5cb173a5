# Tests of the sample maker frg-forge.
frg_add_test(forge_test SOURCES forge_test.cc LIBS frg_forge)
# The command-line cases run the program itself.
add_dependencies(forge_test frg-forge)
target_compile_definitions(forge_test
                           PRIVATE FRG_FORGE_PROGRAM="$<TARGET_FILE:frg-forge>")

frg_add_test(forge_roundtrip_test SOURCES forge_roundtrip_test.cc
             LIBS frg_forge)
