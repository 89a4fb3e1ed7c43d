# Writes the modeller's guide with the native build's simhost: configures that
# build if it has not been, brings its command line up to date, then draws the
# guide's pictures into one page.
#   cmake -DSOURCE_DIR=<repo> -DBINARY_DIR=<build/native> -DNODE=<node>
#         -DVERSION=<x.y.z> -DOUTPUT=<GUIDE.html> -P build_guide.cmake
if(NOT EXISTS "${BINARY_DIR}/CMakeCache.txt")
  execute_process(COMMAND ${CMAKE_COMMAND} --preset native -B ${BINARY_DIR}
                  WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring the native build in ${BINARY_DIR} failed")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --target simhost_cli RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building simhost in ${BINARY_DIR} failed")
endif()
execute_process(COMMAND ${NODE} ${SOURCE_DIR}/guide/make_guide.mjs ${BINARY_DIR}/simhost/cli/simhost
                        ${VERSION} ${OUTPUT}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "drawing the guide failed")
endif()
