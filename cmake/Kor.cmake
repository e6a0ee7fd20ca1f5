# Project-wide compile settings: warnings are errors in our own code.
set(KOR_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter -Wno-missing-field-initializers
  $<$<CXX_COMPILER_ID:GNU>:-Wno-format-truncation>)
# The host may hand back null from its allocator; keep the checks after new.
# Objects are zero-filled in host memory before their constructor runs: keep
# those stores (GCC would otherwise drop them as dead before the lifetime).
set(KOR_FLAGS -fcheck-new -fno-strict-aliasing $<$<CXX_COMPILER_ID:GNU>:-fno-lifetime-dse>)

if(KOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

function(kor_settings target)
  target_compile_options(${target} PRIVATE ${KOR_WARNINGS} ${KOR_FLAGS})
endfunction()

# A static library built from every source of the calling folder.
function(kor_library name)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  kor_settings(${name})
endfunction()

# One test program per test folder: every *_test.cpp of it.
function(kor_test_folder name)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src} ${ARGN})
  kor_settings(${name})
  target_link_libraries(${name} PRIVATE kor_testsupport GTest::gtest GTest::gtest_main)
  include(GoogleTest)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "KOR_BIN=${CMAKE_BINARY_DIR}/bin")
endfunction()
