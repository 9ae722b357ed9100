# Header-only libraries from the system (CLI11, nlohmann-json) for every target. Their headers are
# copied into the build tree, as GoogleTest's sources are built there for the cross targets: the
# MinGW compiler does not search /usr/include, and adding /usr/include by hand would put the host's
# C headers in front of the cross compiler's own.
#
#   se_header_only_library(NAME HEADER FOLDER)   e.g. (se_cli11 CLI/CLI.hpp CLI)
# defines the interface target NAME, or fails naming the Debian package when HEADER is missing.
function(se_header_only_library name header folder package)
  if(TARGET ${name})
    return()
  endif()
  find_path(_se_${name}_root ${header} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT _se_${name}_root)
    message(FATAL_ERROR "${header} not found: install the Debian package ${package} (scripts/install-deps.sh does)")
  endif()
  set(_copy ${CMAKE_BINARY_DIR}/header-only/${name})
  file(COPY ${_se_${name}_root}/${folder} DESTINATION ${_copy})
  add_library(${name} INTERFACE)
  target_include_directories(${name} SYSTEM INTERFACE ${_copy})
endfunction()
