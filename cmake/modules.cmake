# project_module(<target> [DIRS <subdir>...] [DEPS <lib>...] [TEST_DEPS <lib>...])
#
# Builds a static library from the *.cpp files of the current folder (and of the listed
# subfolders), leaving out *_test.cpp and main.cpp. The *_test.cpp files of the same folders
# become one GoogleTest executable, <target>_tests, registered with CTest.
function(project_module target)
  cmake_parse_arguments(M "" "" "DIRS;DEPS;TEST_DEPS" ${ARGN})
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(d IN LISTS M_DIRS)
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
  endforeach()
  file(GLOB all CONFIGURE_DEPENDS ${globs})
  set(srcs ${all})
  list(FILTER srcs EXCLUDE REGEX "(_test|/main)\\.cpp$")
  set(tests ${all})
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")

  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${M_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${M_DEPS})
  endif()

  if(tests AND NOT PROJECT_FUZZ)
    add_executable(${target}_tests ${tests})
    target_link_libraries(${target}_tests PRIVATE ${target} ${M_TEST_DEPS} GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target}_tests PRIVATE
      PROJECT_SOURCE_ROOT="${PROJECT_SOURCE_DIR}" PROJECT_BINARY_ROOT="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${target}_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
      PROPERTIES ENVIRONMENT "PROJECT_SOURCE_ROOT=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()

# fuzz_target(<name> <source> DEPS <lib>...): a libFuzzer executable fuzz_<name>.
function(fuzz_target name source)
  cmake_parse_arguments(F "" "" "DEPS" ${ARGN})
  add_executable(fuzz_${name} ${source})
  target_link_libraries(fuzz_${name} PRIVATE ${F_DEPS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
endfunction()
