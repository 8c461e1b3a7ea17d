# Helpers shared by every directory of the project.

set(QV_WARNINGS -Wall -Wextra -Werror)
# g++ 12 reports false -Wrestrict overlaps inside std::string at -O2/-O3
# (fixed in g++ 13); the warning stays on with newer compilers.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND QV_WARNINGS -Wno-restrict)
endif()

# qv_library(name SOURCES ... [LIBS ...]) : a static library of our own code.
function(qv_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${QV_WARNINGS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
endfunction()

# qv_program(name SOURCES ... [LIBS ...]) : a program of our own code.
function(qv_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${QV_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  if(A_LIBS)
    target_link_libraries(${name} PRIVATE ${A_LIBS})
  endif()
endfunction()

# qv_test(name LABEL unit|e2e|gui SOURCES ... [LIBS ...] [ENV ...] [TIMEOUT s])
# One GoogleTest program is one CTest test carrying its label; the program
# runs with the fixture folder and the build folder in its environment.
# The timeout only bounds a hang: it leaves room for a machine loaded three
# times over, and a long program is split with qv_test_parts rather than
# given more.
function(qv_test name)
  cmake_parse_arguments(A "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 1500)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${QV_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    LABELS ${A_LABEL}
    TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "QV_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures;QV_BUILD_DIR=${PROJECT_BINARY_DIR};${A_ENV}")
endfunction()

# qv_test_parts(name [SUITES suite ...] [PARTS part filter ...])
# Runs the program of qv_test NAME as several CTest tests, so that ctest -j
# spreads a long program over the cores: NAME_<suite> runs one GoogleTest
# suite, NAME_<part> the tests its filter names (positive patterns only,
# e.g. "Suite.One:Suite.Two"), and NAME itself runs everything the others
# leave, so that every test runs exactly once and a new one is never lost.
# Each keeps the program's labels, timeout and environment.
function(qv_test_parts name)
  cmake_parse_arguments(A "" "" "SUITES;PARTS" ${ARGN})
  set(parts)
  foreach(suite ${A_SUITES})
    list(APPEND parts ${suite} "${suite}.*")
  endforeach()
  list(APPEND parts ${A_PARTS})
  list(LENGTH parts count)
  if(count EQUAL 0)
    message(FATAL_ERROR "qv_test_parts(${name}): no suites or parts")
  endif()
  math(EXPR last "${count} - 1")
  get_test_property(${name} LABELS labels)
  get_test_property(${name} TIMEOUT timeout)
  get_test_property(${name} ENVIRONMENT environment)
  set(taken)
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET parts ${i} part)
    list(GET parts ${j} filter)
    if(filter MATCHES "-")
      message(FATAL_ERROR "qv_test_parts(${name}): the filter of ${part} must be positive: ${filter}")
    endif()
    add_test(NAME ${name}_${part} COMMAND ${name})
    set_tests_properties(${name}_${part} PROPERTIES
      LABELS "${labels}"
      TIMEOUT ${timeout}
      ENVIRONMENT "${environment};GTEST_FILTER=${filter}")
    list(APPEND taken "${filter}")
  endforeach()
  list(JOIN taken ":" taken)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment};GTEST_FILTER=-${taken}")
endfunction()

# Adds every immediate subdirectory of DIR that has a CMakeLists.txt, so
# that new libraries and tools join the build without touching a shared file.
function(qv_add_subdirectories dir)
  file(GLOB children RELATIVE ${dir} ${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${dir}/${child} AND EXISTS ${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()
