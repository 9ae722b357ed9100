# GoogleTest and se_add_test, set up once at the top so every folder (tests/, tools/) shares them.
# GoogleTest: the system's natively, built from its sources for the 32-bit and cross targets.
# Without SE_TESTS (make demo on a machine without GoogleTest) a test is an executable that is
# never built nor run, so that the folders defining tests still configure.
if(NOT SE_TESTS)
  set(SE_GTEST)
elseif(CMAKE_CROSSCOMPILING OR CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(SE_GTEST gtest gtest_main)
else()
  find_package(GTest REQUIRED)
  set(SE_GTEST GTest::gtest GTest::gtest_main)
endif()

# A test executable driving plug-ins through the host library; run by CTest (under Wine on win32).
function(se_add_test name)
  if(NOT SE_TESTS)
    add_executable(${name} EXCLUDE_FROM_ALL ${ARGN})
    return()
  endif()
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE sehost_host ${SE_GTEST})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  if(SE_EXE_LINK_FLAGS)
    target_link_options(${name} PRIVATE ${SE_EXE_LINK_FLAGS})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()
