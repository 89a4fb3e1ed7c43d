# The 32-bit Linux build runs the module, tool, edit and panel suites and a
# bounded validator pass on the Windows DLL itself, loaded by simhost's image
# loader under qemu-i386. The DLLs come from the windows-x86 build, which the
# target below configures (once) and brings up to date before the tests build.
set(TAVRO_DLL_VALIDATE_SESSIONS 200 CACHE STRING "Sessions of the bounded validation on the DLL")

add_custom_target(windows_dlls ALL
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DBINARY_DIR=${TAVRO_WINDOWS_DLL_DIR}
          -P ${PROJECT_SOURCE_DIR}/cmake/build_windows_dlls.cmake
  COMMENT "Building the Windows DLLs (windows-x86)"
  VERBATIM)

set(TAVRO_DLL ${TAVRO_WINDOWS_DLL_DIR}/KR_Tavro_Mek.dll)
set(TAVRO_PROBE_DLL ${TAVRO_WINDOWS_DLL_DIR}/KR_Tavro_Mek_probe.dll)
set(TAVRO_DLL_ENVIRONMENT "TAVRO_MODULE=${TAVRO_DLL};TAVRO_PROBE_MODULE=${TAVRO_PROBE_DLL}")

# The same test programs, with the fixture's module paths pointing at the DLLs.
# (The validator's own tests check its isolation and reports, not the module;
# the bounded pass below runs it on the DLL.)
foreach(suite module tool edit panel loader)
  if(TARGET ${suite}_tests)
    add_dependencies(${suite}_tests windows_dlls)
    if(NOT suite STREQUAL "loader")
      add_test(NAME ${suite}_dll COMMAND ${suite}_tests)
      set_tests_properties(${suite}_dll PROPERTIES ENVIRONMENT "${TAVRO_DLL_ENVIRONMENT}")
    endif()
  endif()
endforeach()

# The same suites, and a validator pass, under a host floating-point state:
# simhost stops if the DLL hands back another control word or leaves an
# exception pending that the host's word unmasks, and the suites' exact
# expectations hold only if the DLL computes as under its own setting.
math(EXPR hostile_sessions "${TAVRO_DLL_VALIDATE_SESSIONS} / 2")
function(tavro_dll_tests_under_host_state name environment)
  foreach(suite module tool edit panel)
    add_test(NAME ${suite}_dll_${name} COMMAND ${suite}_tests)
    set_tests_properties(${suite}_dll_${name} PROPERTIES ENVIRONMENT "${TAVRO_DLL_ENVIRONMENT};${environment}")
  endforeach()
  add_test(NAME validate_bounded_dll_${name}
    COMMAND simhost_validate_runner ${TAVRO_PROBE_DLL} --sessions ${hostile_sessions} --seed 7001)
  set_tests_properties(validate_bounded_dll_${name} PROPERTIES TIMEOUT 900 ENVIRONMENT "${environment}")
endfunction()
# The host leaves 24-bit precision (0x007F) or the overflow, zero-divide and
# invalid exceptions unmasked (0x1332) on its thread around each of its calls
# into the DLL.
foreach(word 0x007F 0x1332)
  tavro_dll_tests_under_host_state(cw${word} "TAVRO_HOST_CONTROL_WORD=${word}")
endforeach()
# The host's scan loads 24-bit precision before each callback into the DLL as
# well, as a host whose service code resets precision on each of its calls.
tavro_dll_tests_under_host_state(cw0x007F_callbacks "TAVRO_HOST_CONTROL_WORD=0x007F;TAVRO_HOST_WORD_IN_CALLBACKS=1")

# A bounded validator pass on the probe DLL.
add_dependencies(simhost_validate_runner windows_dlls)
add_test(NAME validate_bounded_dll
  COMMAND simhost_validate_runner ${TAVRO_PROBE_DLL} --sessions ${TAVRO_DLL_VALIDATE_SESSIONS})
set_tests_properties(validate_bounded_dll PROPERTIES TIMEOUT 900)

# The command line runs a session on the DLL: the demo's, ending where the
# demo ends.
if(TARGET simhost_cli)
  add_dependencies(simhost_cli windows_dlls)
  add_test(NAME cli_run_dll
    COMMAND simhost_cli run ${PROJECT_SOURCE_DIR}/tests/loader/demo-session.txt --module ${TAVRO_DLL})
  set_tests_properties(cli_run_dll PROPERTIES
    PASS_REGULAR_EXPRESSION "module [^\n]*KR_Tavro_Mek\\.dll.*panel: object point \\(6\\.4, 1\\.8, 0\\)  Percent 0\\.8  Distance_1 8  _2 2")
endif()
