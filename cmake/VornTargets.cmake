# One way to define a layer everywhere: every .cpp of the folder that is not a test goes into the
# layer's static library; every *_test.cpp beside them goes into the layer's test executable, whose
# cases are registered with CTest one by one.
#
# With EXECUTABLE, the named source is left out of the library and built into a program of that name
# that links the library.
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
  if(tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  endif()
  if(ARG_EXECUTABLE)
    add_executable(${program} ${program_source})
    target_link_libraries(${program} PRIVATE ${name})
  endif()
endfunction()
