# Reads the version resource back out of a built DLL and checks it.
#   cmake -DMODULE=<dll> -DWINDRES=<windres> -DVERSION=<x.y.z> -DPRODUCT=<name>
#         -DFILE_NAME=<dll name> -P check_version_resource.cmake
# The resource compiler decodes the DLL's resource section back into resource
# script text; the DLL must carry exactly one version resource whose numeric
# and string versions are VERSION, whose names are PRODUCT and FILE_NAME,
# with a description and a copyright line, in the language its translation
# table declares.
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${MODULE}")
  message(FATAL_ERROR "no module at ${MODULE}")
endif()
execute_process(COMMAND ${WINDRES} --input-format=coff --output-format=rc --input=${MODULE}
                OUTPUT_VARIABLE script ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${WINDRES} cannot read the resources of ${MODULE}: ${err}")
endif()

set(faults "")
string(REGEX MATCHALL "[^\n]+ VERSIONINFO\n" headers "${script}")
list(LENGTH headers count)
if(NOT count EQUAL 1)
  list(APPEND faults "${count} version resources, expected 1")
endif()

# The fixed part: the numbers Windows compares, major, minor, patch, 0.
string(REPLACE "." ", " numeric "${VERSION}")
foreach(field FILEVERSION PRODUCTVERSION)
  if(NOT script MATCHES "\n ${field} ([0-9, ]+)\n")
    list(APPEND faults "no ${field}")
  elseif(NOT CMAKE_MATCH_1 STREQUAL "${numeric}, 0")
    list(APPEND faults "${field} is ${CMAKE_MATCH_1}, expected ${numeric}, 0")
  endif()
endforeach()
if(NOT script MATCHES "\n FILETYPE 0x2\n")
  list(APPEND faults "the file type is not a DLL (FILETYPE 0x2)")
endif()

# The strings the file's properties show.
function(expect_value key pattern)
  if(NOT script MATCHES "VALUE \"${key}\", \"([^\"]*)\"")
    set(faults ${faults} "no ${key}" PARENT_SCOPE)
    return()
  endif()
  set(value "${CMAKE_MATCH_1}")
  if(NOT value MATCHES "${pattern}")
    set(faults ${faults} "${key} is \"${value}\", expected to match ${pattern}" PARENT_SCOPE)
  endif()
endfunction()
string(REPLACE "." "\\." version_re "${VERSION}")
expect_value(FileVersion "^${version_re}$")
expect_value(ProductVersion "^${version_re}$")
expect_value(ProductName "^${PRODUCT}$")
expect_value(InternalName "^${PRODUCT}$")
string(REPLACE "." "\\." file_re "${FILE_NAME}")
expect_value(OriginalFilename "^${file_re}$")
expect_value(FileDescription "[A-Za-z].*[A-Za-z].*[A-Za-z]")
expect_value(LegalCopyright "^Copyright \\(C\\) [0-9][0-9][0-9][0-9] [^ ]")

# Windows shows the strings of the block whose language and code page the
# translation table names.
if(NOT script MATCHES "BLOCK \"([0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f])([0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f])\"")
  list(APPEND faults "no string block named by language and code page")
else()
  math(EXPR language "0x${CMAKE_MATCH_1}")
  math(EXPR codepage "0x${CMAKE_MATCH_2}")
  if(NOT script MATCHES "VALUE \"Translation\", 0x([0-9a-fA-F]+), ([0-9]+)")
    list(APPEND faults "no translation table")
  else()
    math(EXPR t_language "0x${CMAKE_MATCH_1}")
    if(NOT t_language EQUAL language OR NOT CMAKE_MATCH_2 EQUAL codepage)
      list(APPEND faults "the translation table (${t_language}, ${CMAKE_MATCH_2}) does not name the string block (${language}, ${codepage})")
    endif()
  endif()
endif()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "version resource of ${MODULE}:\n  ${text}\nas read back:\n${script}")
endif()
message(STATUS "version resource of ${MODULE}: ${VERSION}, ${PRODUCT}, ${FILE_NAME}")
