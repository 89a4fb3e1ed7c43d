# The deliverable: a 32-bit Windows DLL built with the i686 mingw-w64 toolchain.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
find_program(MINGW_OBJDUMP i686-w64-mingw32-objdump REQUIRED)

# Reproducible output: the same source gives the same DLL bytes whatever the
# source and build directories and whenever it is built.
# - Paths the compiler records (__FILE__, debug info) are written relative:
#   the source tree as ".", the build tree as "build" (the later map wins
#   where the build tree lies inside the source tree).
# - The linker writes 0 instead of the time of the link in the PE file header
#   and the export directory.
# - Archives (the object list the link goes through) hold no dates, owners or
#   modes: the rules are rewritten after the platform sets them.
get_filename_component(TAVRO_REPRO_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_C_FLAGS_INIT "-ffile-prefix-map=${TAVRO_REPRO_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")
endforeach()
set(CMAKE_USER_MAKE_RULES_OVERRIDE "${CMAKE_CURRENT_LIST_DIR}/mingw-i686-rules.cmake")
