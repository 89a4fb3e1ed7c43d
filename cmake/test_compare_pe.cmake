# Checks compare_pe.cmake on copies of a built DLL with one byte changed at a
# known place, or cut short: each must fail and name the offset and the part
# that holds it; an exact copy must pass.
#   cmake -DMODULE=<dll> -DOBJDUMP=<objdump> -DWORK=<dir> -P test_compare_pe.cmake
cmake_minimum_required(VERSION 3.25)
set(compare ${CMAKE_CURRENT_LIST_DIR}/compare_pe.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(SIZE "${MODULE}" size)

# The layout as objdump reads it: the file offset of each section's data.
execute_process(COMMAND ${OBJDUMP} -h ${MODULE} OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
foreach(section text rsrc edata)
  if(NOT headers MATCHES "\\.${section} +[0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+ +([0-9a-f]+)")
    message(FATAL_ERROR "objdump shows no .${section} in ${MODULE}:\n${headers}")
  endif()
  math(EXPR ${section}_at "0x${CMAKE_MATCH_1}")
endforeach()
# The section whose data ends the file: a cut lands in it.
string(REGEX MATCHALL "\n +[0-9]+ \\.[a-z_]+ +[0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+" rows "${headers}")
set(last_at -1)
foreach(row IN LISTS rows)
  string(REGEX MATCH "(\\.[a-z_]+) +[0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+ +([0-9a-f]+)" _ "${row}")
  math(EXPR at "0x${CMAKE_MATCH_2}")
  if(at GREATER last_at)
    set(last_at ${at})
    string(REPLACE "." "\\." last_section "${CMAKE_MATCH_1}")
  endif()
endforeach()
file(READ "${MODULE}" lfanew OFFSET 60 LIMIT 4 HEX)
string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" lfanew "${lfanew}")
math(EXPR pe "0x${lfanew}")

# name | offset to change, "cut" to drop the last 16 bytes, "none" for a copy | expected output
math(EXPR stamp "${pe} + 8")
math(EXPR checksum "${pe} + 24 + 64")
math(EXPR code "${text_at} + 256")
math(EXPR resource "${rsrc_at} + 16")
math(EXPR export_stamp "${edata_at} + 4")
math(EXPR cut_at "${size} - 16")
set(cases
  "exact copy|none|identical: ${size} bytes"
  "link date|${stamp}|COFF file header \\(TimeDateStamp\\)"
  "image checksum|${checksum}|optional header \\(CheckSum\\)"
  "code|${code}|in section \\.text \\(at 0x100 in its data\\)"
  "export date|${export_stamp}|in section \\.edata \\(at 0x4 in its data\\), inside the export table"
  "resource|${resource}|in section \\.rsrc \\(at 0x10 in its data\\), inside the resource table"
  "cut short|cut|where the shorter ends, in section ${last_section} ")

set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 change)
  list(GET fields 2 expected)
  set(copy "${WORK}/copy.dll")
  if(change STREQUAL "cut")
    execute_process(COMMAND sh -c "head -c ${cut_at} \"$0\" > \"$1\"" "${MODULE}" "${copy}" COMMAND_ERROR_IS_FATAL ANY)
    set(offset ${cut_at})
  else()
    file(COPY_FILE "${MODULE}" "${copy}")
    set(offset ${change})
  endif()
  if(change MATCHES "^[0-9]+$")
    # Write the byte's complement over it.
    file(READ "${MODULE}" old OFFSET ${change} LIMIT 1 HEX)
    math(EXPR new "0x${old} ^ 0xff")
    math(EXPR d1 "${new} / 64")
    math(EXPR d2 "${new} / 8 % 8")
    math(EXPR d3 "${new} % 8")
    execute_process(COMMAND sh -c "printf '\\${d1}${d2}${d3}' | dd of=\"$0\" bs=1 seek=${change} conv=notrunc 2>/dev/null"
                    "${copy}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
  if(NOT change STREQUAL "none")
    math(EXPR offset_hex "${offset}" OUTPUT_FORMAT HEXADECIMAL)
    set(expected "offset ${offset_hex} \\(${offset}\\).*${expected}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DFIRST=${MODULE} -DSECOND=${copy} -P ${compare}
                  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
  # The message wraps lines; compare it as one line.
  string(REGEX REPLACE "[ \n]+" " " flat "${out}")
  if(change STREQUAL "none" AND NOT rc EQUAL 0)
    list(APPEND failures "${name}: the comparison failed:\n${out}")
  elseif(NOT change STREQUAL "none" AND rc EQUAL 0)
    list(APPEND failures "${name}: the comparison passed")
  elseif(NOT flat MATCHES "${expected}")
    list(APPEND failures "${name}: expected /${expected}/ in:\n${flat}")
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
list(LENGTH cases count)
message(STATUS "${count} cases as expected")
