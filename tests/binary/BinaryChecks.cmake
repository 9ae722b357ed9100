# One CTest test per plug-in target, registered after every folder has added its plug-ins.
function(se_add_binary_checks)
  get_property(plugins GLOBAL PROPERTY SE_PLUGINS)
  if(WIN32)
    find_program(SE_OBJDUMP NAMES i686-w64-mingw32-objdump objdump REQUIRED)
    set(kind windows)
    set(tool ${SE_OBJDUMP})
  else()
    find_program(SE_NM NAMES nm REQUIRED)
    set(kind linux)
    set(tool ${SE_NM})
  endif()
  foreach(plugin ${plugins})
    add_test(NAME binary_${plugin}
      COMMAND ${CMAKE_COMMAND} -DPLUGIN=$<TARGET_FILE:${plugin}> -DKIND=${kind} -DTOOL=${tool}
              -P ${PROJECT_SOURCE_DIR}/tests/binary/check_plugin_binary.cmake)
  endforeach()
endfunction()
