# Loaded after the platform's rules for each language (see mingw-i686.cmake):
# every archive the build makes, including the object list a DLL is linked
# from, is written in deterministic mode (no dates, owners or modes), whatever
# ar's default is. Rewriting twice changes nothing.
foreach(lang C CXX)
  foreach(rule ARCHIVE_CREATE ARCHIVE_APPEND CREATE_SHARED_LIBRARY CREATE_SHARED_MODULE LINK_EXECUTABLE)
    if(DEFINED CMAKE_${lang}_${rule})
      string(REGEX REPLACE "<CMAKE_AR> q(c?) " "<CMAKE_AR> q\\1D " CMAKE_${lang}_${rule} "${CMAKE_${lang}_${rule}}")
    endif()
  endforeach()
  if(DEFINED CMAKE_${lang}_ARCHIVE_FINISH)
    string(REGEX REPLACE "<CMAKE_RANLIB> (-D )?" "<CMAKE_RANLIB> -D " CMAKE_${lang}_ARCHIVE_FINISH "${CMAKE_${lang}_ARCHIVE_FINISH}")
  endif()
endforeach()
