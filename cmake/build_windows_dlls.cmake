# Configures the windows-x86 preset's build if it has not been, then builds it.
#   cmake -DSOURCE_DIR=<repo> -DBINARY_DIR=<build/windows-x86> -P build_windows_dlls.cmake
if(NOT EXISTS "${BINARY_DIR}/CMakeCache.txt")
  execute_process(COMMAND ${CMAKE_COMMAND} --preset windows-x86
                  WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring the windows-x86 build failed")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the Windows DLLs in ${BINARY_DIR} failed")
endif()
