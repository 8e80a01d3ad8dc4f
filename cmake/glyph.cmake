# Helpers shared by every folder's CMakeLists.txt.
include_guard(GLOBAL)

# glyph_test(NAME SOURCES src... LIBS lib... [DEPENDS target...] [DEFINES def...] [LABELS label...]): one
# GoogleTest executable, its tests discovered by ctest. DEPENDS names executables the test starts as
# processes (built before it); DEFINES adds compile definitions, usually their paths as $<TARGET_FILE:...>;
# LABELS gives every test of the executable ctest labels (`timing` for the tests that ./check runs again on
# one core and with every core busy). Tests run with the folder's tests/ directory as GLYPHDECK_TEST_DATA,
# for fixture files.
function(glyph_test name)
  if(NOT GLYPHDECK_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;DEPENDS;DEFINES;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    GLYPHDECK_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests"
    GLYPHDECK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    GLYPHDECK_BINARY_DIR="${CMAKE_BINARY_DIR}"
    ${T_DEFINES})
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  include(GoogleTest)
  if(T_LABELS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# glyph_fuzz(NAME SOURCES src... LIBS lib...): a libFuzzer target, built only with GLYPHDECK_FUZZ.
function(glyph_fuzz name)
  if(NOT GLYPHDECK_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_property(GLOBAL APPEND PROPERTY GLYPHDECK_FUZZ_TARGETS ${name})
endfunction()
