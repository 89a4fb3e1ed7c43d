# Makes the release zip with CPack, unpacks it with unzip and checks it.
#   cmake -DBUILD_DIR=<build folder> -DWORK=<scratch folder> -DMODULE=<built dll>
#         -DPACKAGE=<zip name without .zip> -DVERSION=<x.y.z> -DREADME=<README.md>
#         -P check_package.cmake
# The zip must hold one folder named like the zip with exactly the DLL, the
# install guide and SHA256SUMS; the sums must verify with sha256sum and cover
# the other two files; the DLL must be the built one; the guide must name this
# version. `cmake --install` must give the same three files. The checksum file
# written beside the zip must verify it, and the README must name this zip.
cmake_minimum_required(VERSION 3.25)
find_program(UNZIP unzip REQUIRED)
find_program(SHA256SUM sha256sum REQUIRED)
get_filename_component(dll_name "${MODULE}" NAME)
set(faults "")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/unpacked")

execute_process(COMMAND ${CMAKE_CPACK_COMMAND} --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK}
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
set(zip "${WORK}/${PACKAGE}.zip")
if(NOT rc EQUAL 0 OR NOT EXISTS "${zip}")
  message(FATAL_ERROR "cpack made no ${PACKAGE}.zip:\n${out}")
endif()

# The listing, as unzip reads it; folder entries aside.
execute_process(COMMAND ${UNZIP} -Z1 ${zip} OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]*[^/\n]\n" entries "${listing}")
list(TRANSFORM entries STRIP)
list(SORT entries)
set(expected "${PACKAGE}/${dll_name}" "${PACKAGE}/INSTALL.txt" "${PACKAGE}/SHA256SUMS")
list(SORT expected)
if(NOT entries STREQUAL expected)
  list(APPEND faults "the zip holds [${entries}], expected [${expected}]")
endif()

function(check_folder folder label)
  set(found "")
  foreach(name ${dll_name} INSTALL.txt SHA256SUMS)
    if(NOT EXISTS "${folder}/${name}")
      list(APPEND found "${label}: no ${name}")
    endif()
  endforeach()
  if(found)
    set(faults ${faults} ${found} PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND ${SHA256SUM} --check --strict SHA256SUMS WORKING_DIRECTORY ${folder}
                  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    list(APPEND found "${label}: sha256sum --check fails:\n${out}")
  endif()
  file(STRINGS "${folder}/SHA256SUMS" lines)
  set(covered "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-f]+  (.+)$")
      list(APPEND covered "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(SORT covered)
  set(wanted ${dll_name} INSTALL.txt)
  list(SORT wanted)
  if(NOT covered STREQUAL wanted)
    list(APPEND found "${label}: SHA256SUMS covers [${covered}], expected [${wanted}]")
  endif()
  file(SHA256 "${folder}/${dll_name}" packed)
  file(SHA256 "${MODULE}" built)
  if(NOT packed STREQUAL built)
    list(APPEND found "${label}: ${dll_name} is not the built DLL")
  endif()
  file(READ "${folder}/INSTALL.txt" guide)
  if(NOT guide MATCHES "${dll_name}" OR NOT guide MATCHES "Product version +${VERSION}")
    list(APPEND found "${label}: the install guide names neither ${dll_name} nor version ${VERSION}")
  endif()
  if(guide MATCHES "@[A-Z_]+@")
    list(APPEND found "${label}: the install guide holds an unfilled ${CMAKE_MATCH_0}")
  endif()
  set(faults ${faults} ${found} PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${UNZIP} -q ${zip} -d ${WORK}/unpacked COMMAND_ERROR_IS_FATAL ANY)
check_folder("${WORK}/unpacked/${PACKAGE}" "zip")

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK}/installed
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  list(APPEND faults "cmake --install fails:\n${out}")
else()
  file(GLOB installed RELATIVE ${WORK}/installed ${WORK}/installed/*)
  list(SORT installed)
  set(wanted ${dll_name} INSTALL.txt SHA256SUMS)
  list(SORT wanted)
  if(NOT installed STREQUAL wanted)
    list(APPEND faults "cmake --install gives [${installed}], expected [${wanted}]")
  endif()
  check_folder("${WORK}/installed" "install")
endif()

# The zip's own checksum, for the download.
execute_process(COMMAND ${SHA256SUM} --check --strict ${PACKAGE}.zip.sha256 WORKING_DIRECTORY ${WORK}
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  list(APPEND faults "${PACKAGE}.zip.sha256 does not verify the zip:\n${out}")
endif()

file(READ "${README}" readme)
if(NOT readme MATCHES "${PACKAGE}\\.zip")
  list(APPEND faults "the README does not name ${PACKAGE}.zip")
endif()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "${PACKAGE}.zip: ${entries}")
