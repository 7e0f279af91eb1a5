# One way to define a layer everywhere: every .cpp of the folder that is not a test goes into the
# layer's static library; every *_test.cpp beside them goes into the layer's test executable, whose
# cases are registered with CTest one by one. Cases named in VORN_THREAD_TESTS (CMakeLists.txt) carry
# the label "threads", and an executable that holds any is built by the target vorn-thread-tests.
#
# With EXECUTABLE, the named source is left out of the library and built into a program of that name
# that links the library. Without VORN_BUILD_TESTS the test sources are left out and no test
# executable is made.
#
#   vorn_layer(<name> [DEPS <targets>...] [TEST_DEPS <targets>...] [EXECUTABLE <program> <source>])
function(vorn_layer name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;EXECUTABLE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  if(ARG_EXECUTABLE)
    list(GET ARG_EXECUTABLE 0 program)
    list(GET ARG_EXECUTABLE 1 program_source)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${program_source})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(tests AND VORN_BUILD_TESTS)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    vorn_thread_filter(thread_filter ${tests})
    if(thread_filter)
      # The cases of VORN_THREAD_TESTS are discovered apart from the others, to carry their label.
      gtest_discover_tests(${name}_tests TEST_FILTER "${thread_filter}" TEST_LIST ${name}_thread_tests
                           DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS threads)
      gtest_discover_tests(${name}_tests TEST_FILTER "-${thread_filter}" DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
      add_dependencies(vorn-thread-tests ${name}_tests)
    else()
      gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
    endif()
  endif()
  if(ARG_EXECUTABLE)
    add_executable(${program} ${program_source})
    target_link_libraries(${program} PRIVATE ${name})
  endif()
endfunction()

# The GoogleTest filter (patterns joined by ":") of the entries of VORN_THREAD_TESTS that the given
# test sources define, empty when they define none. Each entry found is noted in the global property
# VORN_THREAD_TESTS_FOUND.
function(vorn_thread_filter out_var)
  set(patterns)
  foreach(entry ${VORN_THREAD_TESTS})
    if(entry MATCHES "^program\\." OR NOT entry MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\.([A-Za-z0-9_]+|\\*)$")
      continue()
    endif()
    set(suite ${CMAKE_MATCH_1})
    set(test_case ${CMAKE_MATCH_2})
    if(test_case STREQUAL "*")
      set(test_case "[A-Za-z0-9_]+")
    endif()
    foreach(source ${ARGN})
      file(STRINGS ${source} defined REGEX "^TEST(_F)?\\( *${suite} *, *${test_case} *\\)")
      if(defined)
        list(APPEND patterns ${entry})
        set_property(GLOBAL APPEND PROPERTY VORN_THREAD_TESTS_FOUND ${entry})
        break()
      endif()
    endforeach()
  endforeach()
  list(JOIN patterns ":" filter)
  set(${out_var} "${filter}" PARENT_SCOPE)
endfunction()
