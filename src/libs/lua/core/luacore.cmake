# luacore: the Lua 5.2.4 core from Debian's source package with our Tam
# patch (SQL statements in Lua, the host fields of the state, output routed
# to the C++ streams, mends of 5.2.4's faults in the parser, tables, the
# debug and table libraries, and text-only loading by default). scripts/bootstrap --lua unpacks the source into
# third_party/lua5.2; it is copied under the build folder and patched there,
# so third_party/ stays as Debian ships it. The copy is made again whenever
# the patch or the source changes.
#
# Compiled as C++ so that a Lua error unwinds C++ frames: it is a C++
# exception when it passes a host function (or a hook, or the parser), and a
# longjmp, as cheap as in C, when it passes only Lua functions and the
# standard libraries (ldo.c in the patch). The API keeps C++ linkage, so
# include "lua.h", never "lua.hpp".
#
# To change the patch: copy third_party/lua5.2/src into a scratch git tree
# (as src/), commit it, apply tam_patch.diff with patch -p1, edit, and write
# `git diff` back to tam_patch.diff.

set(QV_LUA_SOURCE ${PROJECT_SOURCE_DIR}/third_party/lua5.2)
set(QV_LUA_PATCH ${CMAKE_CURRENT_LIST_DIR}/tam_patch.diff)
set(QV_LUA_TREE ${PROJECT_BINARY_DIR}/third_party/lua-tam)

if(NOT EXISTS ${QV_LUA_SOURCE}/src/lua.h)
  message(FATAL_ERROR "The Lua 5.2 source is missing from ${QV_LUA_SOURCE}: "
    "run scripts/bootstrap --lua first.")
endif()

file(STRINGS ${QV_LUA_SOURCE}/src/lua.h qv_lua_version_lines
  REGEX "^#define[ \t]+LUA_VERSION_(MAJOR|MINOR|RELEASE)[ \t]")
set(qv_lua_version "")
foreach(part MAJOR MINOR RELEASE)
  string(REGEX MATCH "LUA_VERSION_${part}[ \t]+\"([0-9]+)\"" _ "${qv_lua_version_lines}")
  list(APPEND qv_lua_version "${CMAKE_MATCH_1}")
endforeach()
list(JOIN qv_lua_version "." qv_lua_version)
if(NOT qv_lua_version STREQUAL "5.2.4")
  message(FATAL_ERROR "${QV_LUA_SOURCE}/src/lua.h is Lua '${qv_lua_version}', "
    "the Tam patch needs Lua 5.2.4 (Debian's lua5.2 5.2.4-3): remove "
    "third_party/lua5.2 and run scripts/bootstrap --lua.")
endif()

# What the patched copy is made from: the patch and every source file.
file(GLOB qv_lua_inputs ${QV_LUA_SOURCE}/src/*.c ${QV_LUA_SOURCE}/src/*.h)
list(SORT qv_lua_inputs)
list(APPEND qv_lua_inputs ${QV_LUA_PATCH})
set(qv_lua_digest "")
foreach(input ${qv_lua_inputs})
  file(SHA256 ${input} hash)
  string(APPEND qv_lua_digest "${input} ${hash}\n")
endforeach()
string(SHA256 qv_lua_digest "${qv_lua_digest}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${qv_lua_inputs})

set(qv_lua_stamp ${QV_LUA_TREE}/patched.stamp)
set(qv_lua_old_digest "")
if(EXISTS ${qv_lua_stamp})
  file(READ ${qv_lua_stamp} qv_lua_old_digest)
endif()
if(NOT qv_lua_old_digest STREQUAL qv_lua_digest)
  message(STATUS "Patching Lua ${qv_lua_version} into ${QV_LUA_TREE}")
  file(REMOVE_RECURSE ${QV_LUA_TREE})
  file(MAKE_DIRECTORY ${QV_LUA_TREE})
  file(COPY ${QV_LUA_SOURCE}/src DESTINATION ${QV_LUA_TREE}
    FILES_MATCHING PATTERN "*.c" PATTERN "*.h")
  find_program(QV_PATCH patch REQUIRED)
  execute_process(
    COMMAND ${QV_PATCH} -p1 --batch --forward --no-backup-if-mismatch -i ${QV_LUA_PATCH}
    WORKING_DIRECTORY ${QV_LUA_TREE}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    file(REMOVE_RECURSE ${QV_LUA_TREE})
    message(FATAL_ERROR "The Tam patch ${QV_LUA_PATCH} does not apply to "
      "${QV_LUA_SOURCE}/src:\n${out}${err}")
  endif()
  file(WRITE ${qv_lua_stamp} "${qv_lua_digest}")
endif()

file(GLOB qv_lua_sources ${QV_LUA_TREE}/src/*.c)
list(REMOVE_ITEM qv_lua_sources ${QV_LUA_TREE}/src/lua.c ${QV_LUA_TREE}/src/luac.c)
set_source_files_properties(${qv_lua_sources} PROPERTIES
  LANGUAGE CXX
  # Lua's own warning flags, as its makefile has them; its switch cases
  # fall through on purpose, which g++ cannot tell from its comments.
  COMPILE_OPTIONS "-Wall;-Wextra;-Wno-implicit-fallthrough")
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/redirect.cpp PROPERTIES
  COMPILE_OPTIONS "${QV_WARNINGS}")

add_library(luacore STATIC ${qv_lua_sources} ${CMAKE_CURRENT_LIST_DIR}/redirect.cpp)
target_include_directories(luacore PUBLIC ${QV_LUA_TREE}/src ${PROJECT_SOURCE_DIR}/src)
# As Debian builds it; hosts see the same configuration.
target_compile_definitions(luacore PUBLIC LUA_COMPAT_ALL LUA_USE_LINUX)
# Optimised as Debian builds it: with g++ 12 the interpreter runs a little
# faster at -O2 than at the -O3 of Release builds (bench/tam/run.sh).
target_compile_options(luacore PRIVATE $<$<CONFIG:Release>:-O2>)
target_link_libraries(luacore PUBLIC ${CMAKE_DL_LIBS} m)
