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
  if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND NOT WIN32)
    find_program(SE_OBJDUMP NAMES objdump REQUIRED)
  endif()
  foreach(plugin ${plugins})
    # 32-bit builds: no x87 arithmetic in the plug-in's own code (SSE2 only; see CMakeLists.txt).
    # The deliverables only (their folders); test fixtures are not shipped.
    get_target_property(map ${plugin} SE_LINK_MAP)
    get_target_property(dir ${plugin} SOURCE_DIR)
    get_filename_component(folder "${dir}" NAME)
    get_filename_component(parent "${dir}" DIRECTORY)
    if(map AND parent STREQUAL PROJECT_SOURCE_DIR AND folder MATCHES "^(oscillator|filter|panner)$")
      add_test(NAME x87_${plugin}
        COMMAND sh ${PROJECT_SOURCE_DIR}/tests/binary/check_no_x87.sh ${SE_OBJDUMP} $<TARGET_FILE:${plugin}> ${map})
    endif()
    add_test(NAME binary_${plugin}
      COMMAND ${CMAKE_COMMAND} -DPLUGIN=$<TARGET_FILE:${plugin}> -DKIND=${kind} -DTOOL=${tool}
              -P ${PROJECT_SOURCE_DIR}/tests/binary/check_plugin_binary.cmake)
  endforeach()
endfunction()
