# tavro_windows_headers(TARGET HEADER...): the Windows programs' header-only
# libraries come from the system's include folder; only each library's own
# folder is put on the cross compiler's path, never the Linux headers around
# it.
function(tavro_windows_headers target)
  set(headers ${CMAKE_BINARY_DIR}/windows-headers)
  file(MAKE_DIRECTORY ${headers})
  foreach(header IN LISTS ARGN)
    get_filename_component(folder ${header} DIRECTORY)
    find_path(TAVRO_HEADER_${folder} ${header} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    if(NOT EXISTS ${headers}/${folder})
      file(CREATE_LINK ${TAVRO_HEADER_${folder}}/${folder} ${headers}/${folder} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} SYSTEM PUBLIC ${headers})
endfunction()
