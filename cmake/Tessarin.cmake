# Build settings and helpers shared by every folder.

add_compile_options(-Wall -Wextra)
if(TESSARIN_WERROR)
  add_compile_options(-Werror)
endif()

if(TESSARIN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The address sanitizer's defaults (see the file), linked into every target
# made after this; executables carry the definition the runtime looks up.
if(TESSARIN_SANITIZE OR TESSARIN_FUZZ)
  add_library(tessarin_sanitizer_defaults OBJECT ${CMAKE_CURRENT_LIST_DIR}/SanitizerDefaults.c)
  link_libraries(tessarin_sanitizer_defaults)
endif()

option(TESSARIN_TSAN "Build with ThreadSanitizer" OFF)
if(TESSARIN_TSAN)
  if(TESSARIN_SANITIZE OR TESSARIN_FUZZ)
    message(FATAL_ERROR "TESSARIN_TSAN cannot be combined with TESSARIN_SANITIZE or TESSARIN_FUZZ")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(TESSARIN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TESSARIN_FUZZ needs clang")
  endif()
  # Libraries get coverage instrumentation; only the fuzz binaries link the fuzzer main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzzers)
endif()

# tessarin_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>])
# One GoogleTest binary; every TEST in it becomes a CTest case.
function(tessarin_add_test name)
  if(NOT TESSARIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 120
    NO_PRETTY_VALUES
    PROPERTIES LABELS "${T_LABELS}"
               ENVIRONMENT "TESSARIN_BUILD_DIR=${CMAKE_BINARY_DIR};TESSARIN_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# tessarin_add_fuzzer(<name> SOURCES <files...> [LIBS <targets...>])
# A libFuzzer binary; scripts/test.sh runs every one of them for a bounded time.
function(tessarin_add_fuzzer name)
  if(NOT TESSARIN_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
  add_dependencies(fuzzers ${name})
endfunction()

# tessarin_add_benchmark(<name> SOURCES <files...> [LIBS <targets...>])
function(tessarin_add_benchmark name)
  if(NOT TESSARIN_BENCH OR TESSARIN_FUZZ)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# tessarin_folder(<library> [TEST_LIBS <targets...>] [FUZZ_LIBS <targets...>])
# The usual shape of a component folder: its *.cpp join <library>, its
# tests/*.cpp make one test binary, and each fuzz/*_fuzzer.cpp is a fuzz target.
function(tessarin_folder lib)
  cmake_parse_arguments(F "" "" "TEST_LIBS;FUZZ_LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(srcs)
    target_sources(${lib} PRIVATE ${srcs})
  endif()
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" stem "${rel}")
  string(REPLACE "Extension_Source_Qalvex_" "" stem "${stem}")
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests)
    tessarin_add_test(${stem}_tests SOURCES ${tests} LIBS ${lib} ${F_TEST_LIBS} LABELS ${stem})
  endif()
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzzer.cpp)
  foreach(f ${fuzzers})
    get_filename_component(n ${f} NAME_WE)
    tessarin_add_fuzzer(${n} SOURCES ${f} LIBS ${lib} ${F_FUZZ_LIBS})
  endforeach()
endfunction()
