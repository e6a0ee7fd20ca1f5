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

# A static library built from every source of the calling folder but the
# files named after the target.
function(kor_library name)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(_skip IN LISTS ARGN)
    list(REMOVE_ITEM _src ${CMAKE_CURRENT_SOURCE_DIR}/${_skip})
  endforeach()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  kor_settings(${name})
endfunction()

# A render package: the backend's static library (whose Package.cpp holds the
# export), the shared subsystems and the package's memory hooks in one shared
# library that exports PackageRenderConstructor and nothing else.
function(kor_package name backend)
  add_library(${name} SHARED $<TARGET_OBJECTS:kor_package_memory>)
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME "${name}")
  kor_settings(${name})
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${backend}>" kor_shared kor_platform ${ARGN})
  set(_map ${CMAKE_SOURCE_DIR}/cmake/package.map)
  target_link_options(${name} PRIVATE -Wl,--version-script=${_map} -Wl,--no-undefined)
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${_map})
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
