# Helpers shared by the subsystem, test, tool and benchmark folders.

# vrmt_library(NAME DEPS...): a static library from every .cpp of the calling
# folder (and of its posix/ or win32/ sub-folder), with src/ on the include path.
function(vrmt_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(WIN32)
    file(GLOB os_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win32/*.cpp)
  else()
    file(GLOB os_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/posix/*.cpp)
  endif()
  add_library(${name} STATIC ${sources} ${os_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# vrmt_add_tests(LIBS lib...): one test program for every *_test.cpp of the
# calling folder, registered with ctest; the .cpp files of its support/ folder
# form a helper library linked to each. Suites that run threads are named
# *_threads_test.cpp: CI runs them under ThreadSanitizer too (ctest label "threaded").
# SUPPORT target: a helper library built elsewhere takes the place of support/.
function(vrmt_add_tests)
  cmake_parse_arguments(T "" "SUPPORT" "LIBS" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  if(T_SUPPORT)
    set(support ${T_SUPPORT})
  elseif(helpers)
    add_library(vrmt_testsupport_${folder} STATIC ${helpers})
    target_include_directories(vrmt_testsupport_${folder} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(vrmt_testsupport_${folder} PUBLIC ${T_LIBS} GTest::gtest GTest::gmock)
    if(WIN32)
      target_compile_options(vrmt_testsupport_${folder} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/win32/posix_compat.h)
    endif()
    set(support vrmt_testsupport_${folder})
  endif()
  foreach(file ${tests})
    get_filename_component(stem ${file} NAME_WE)
    set(target ${folder}_${stem})
    # The Windows build lists the suites that need Linux (vrmt_linux_only) as
    # disabled tests labelled "linux-only" that say why; they are not built.
    if(WIN32 AND DEFINED VRMT_LINUX_ONLY_${target})
      add_test(NAME ${target} COMMAND ${CMAKE_COMMAND} -E echo "needs Linux: ${VRMT_LINUX_ONLY_${target}}")
      set_tests_properties(${target} PROPERTIES LABELS "${folder};linux-only" DISABLED TRUE)
      continue()
    endif()
    # A suite with an open fault of the Windows layer: built, not run by ctest
    # (label "windows-defect", the fault named), so the run stays bounded.
    if(WIN32 AND DEFINED VRMT_WINDOWS_DEFECT_${target})
      add_executable(${target} ${file})
      target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
      target_compile_options(${target} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/win32/posix_compat.h)
      target_link_libraries(${target} PRIVATE ${support} ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
      add_dependencies(vrmt_windows_tests ${target})
      add_test(NAME ${target} COMMAND ${target})
      set_tests_properties(${target} PROPERTIES LABELS "${folder};windows-defect" DISABLED TRUE)
      continue()
    endif()
    add_executable(${target} ${file})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    if(WIN32)
      add_dependencies(vrmt_windows_tests ${target})
      target_compile_options(${target} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/win32/posix_compat.h)
    endif()
    target_link_libraries(${target} PRIVATE ${support} ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    if(WIN32 AND DEFINED VRMT_LINUX_ONLY_CASES_${target})
      # Some of the suite's cases need Linux: the rest runs, and the cases left
      # out are listed as a disabled test of their own that says why.
      list(GET VRMT_LINUX_ONLY_CASES_${target} 0 cases)
      list(GET VRMT_LINUX_ONLY_CASES_${target} 1 reason)
      add_test(NAME ${target} COMMAND ${target} --gtest_filter=-${cases})
      add_test(NAME ${target}_linux_only COMMAND ${CMAKE_COMMAND} -E echo "${cases}: needs Linux: ${reason}")
      set_tests_properties(${target}_linux_only PROPERTIES LABELS "${folder};linux-only" DISABLED TRUE)
    else()
      add_test(NAME ${target} COMMAND ${target})
    endif()
    set(labels ${folder})
    if(stem MATCHES "_threads_test$")
      list(APPEND labels threaded)
    endif()
    set_tests_properties(${target} PROPERTIES LABELS "${labels}" TIMEOUT 300)
    # An end-to-end run judges the whole program's timing against real time:
    # it runs alone, so that the other suites do not take the CPUs it needs
    # (a user's machine runs no test suites beside the simulator). The stalls
    # of the machine itself are measured and excused by the judge.
    if(stem MATCHES "_e2e_")
      set_tests_properties(${target} PROPERTIES RUN_SERIAL TRUE)
    endif()
  endforeach()
endfunction()

# vrmt_linux_only(TARGET REASON): on Windows, the test program TARGET is not
# built; ctest lists it as disabled with the label "linux-only" and the reason.
macro(vrmt_linux_only target reason)
  set(VRMT_LINUX_ONLY_${target} "${reason}")
endmacro()
# vrmt_linux_only_cases(TARGET CASES REASON): on Windows the test program
# TARGET runs without the gtest cases CASES (a filter: "A.*:B.c"), which are
# listed as a disabled test TARGET_linux_only with the reason.
macro(vrmt_linux_only_cases target cases reason)
  set(VRMT_LINUX_ONLY_CASES_${target} "${cases};${reason}")
endmacro()
# vrmt_windows_defect(TARGET REASON): on Windows the test program TARGET is
# built but not run by ctest (disabled, label "windows-defect"): an open fault
# of the Windows layer, named in tests/windows_linux_only.cmake.
macro(vrmt_windows_defect target reason)
  set(VRMT_WINDOWS_DEFECT_${target} "${reason}")
endmacro()
