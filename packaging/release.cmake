# The release of the Windows DLL: its version resource, what `cmake --install`
# puts in place, the zip CPack makes of it, and the tests that read them back.
# Everything takes the version from the project() line.

set(TAVRO_DLL_NAME "KR_Tavro_Mek.dll")
set(TAVRO_FILE_DESCRIPTION "Mesh-editing tool plug-in: moves selected points along a picked line")
set(TAVRO_COPYRIGHT "Copyright (C) 2026 the KR_Tavro_Mek authors")

# The version resource, compiled by the resource compiler into the DLL.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.rc.in ${PROJECT_BINARY_DIR}/packaging/version.rc @ONLY)
target_sources(KR_Tavro_Mek PRIVATE ${PROJECT_BINARY_DIR}/packaging/version.rc)

# A cross build installs into a folder of the build machine, ready to copy.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX ${PROJECT_BINARY_DIR}/install CACHE PATH "Install folder" FORCE)
endif()

# The modeller's guide, GUIDE.html: its pictures drawn by the native build's
# simhost (which the target configures once and brings up to date) from the
# sessions in guide/, and held in the page itself.
set(TAVRO_NATIVE_DIR "${PROJECT_SOURCE_DIR}/build/native" CACHE PATH
    "Build of the native preset whose simhost draws the guide's pictures")
find_program(TAVRO_NODE node REQUIRED)
set(TAVRO_GUIDE ${PROJECT_BINARY_DIR}/packaging/GUIDE.html)
add_custom_target(guide ALL
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DBINARY_DIR=${TAVRO_NATIVE_DIR}
          -DNODE=${TAVRO_NODE} -DVERSION=${PROJECT_VERSION} -DOUTPUT=${TAVRO_GUIDE}
          -P ${PROJECT_SOURCE_DIR}/cmake/build_guide.cmake
  BYPRODUCTS ${TAVRO_GUIDE}
  COMMENT "Drawing the modeller's guide (native simhost)"
  VERBATIM)

# The installed folder: the DLL, the install guide (Windows line ends, for any
# editor there), the modeller's guide, and the checksums of the three, written
# last.
configure_file(${CMAKE_CURRENT_LIST_DIR}/INSTALL.txt.in ${PROJECT_BINARY_DIR}/packaging/INSTALL.txt
               @ONLY NEWLINE_STYLE CRLF)
install(FILES $<TARGET_FILE:KR_Tavro_Mek> ${PROJECT_BINARY_DIR}/packaging/INSTALL.txt ${TAVRO_GUIDE}
        DESTINATION .)
string(CONFIGURE [[
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(sums "")
  foreach(name @TAVRO_DLL_NAME@ INSTALL.txt GUIDE.html)
    file(SHA256 "${root}/${name}" hash)
    string(APPEND sums "${hash}  ${name}\n")
  endforeach()
  message(STATUS "Installing: ${root}/SHA256SUMS")
  file(WRITE "${root}/SHA256SUMS" "${sums}")
]] tavro_write_sums @ONLY)
install(CODE "${tavro_write_sums}")

# `cpack` in the build folder makes KR_Tavro_Mek-<version>-win32.zip of the
# installed folder, and a .sha256 file of the zip beside it.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(TAVRO_PACKAGE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win32)
set(CPACK_PACKAGE_FILE_NAME ${TAVRO_PACKAGE_NAME})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${TAVRO_FILE_DESCRIPTION}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)

add_test(NAME dll_version_resource
  COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:KR_Tavro_Mek> -DWINDRES=${CMAKE_RC_COMPILER}
          -DVERSION=${PROJECT_VERSION} -DPRODUCT=${PROJECT_NAME} -DFILE_NAME=${TAVRO_DLL_NAME}
          -P ${PROJECT_SOURCE_DIR}/cmake/check_version_resource.cmake)
add_test(NAME dll_comparer_names_first_difference
  COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:KR_Tavro_Mek> -DOBJDUMP=${MINGW_OBJDUMP}
          -DWORK=${PROJECT_BINARY_DIR}/test-compare -P ${PROJECT_SOURCE_DIR}/cmake/test_compare_pe.cmake)
add_test(NAME release_zip_contents_and_checksums
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DWORK=${PROJECT_BINARY_DIR}/test-package
          -DMODULE=$<TARGET_FILE:KR_Tavro_Mek> -DPACKAGE=${TAVRO_PACKAGE_NAME}
          -DVERSION=${PROJECT_VERSION} -DREADME=${PROJECT_SOURCE_DIR}/README.md
          -P ${PROJECT_SOURCE_DIR}/cmake/check_package.cmake)
