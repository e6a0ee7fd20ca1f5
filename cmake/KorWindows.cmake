# The Windows form: the packages KorGL.dll and KorD3D8.dll and the viewer
# korview.exe, cross-compiled with mingw-w64 (cmake/mingw-x86_64.cmake,
# cmake/mingw-i686.cmake) from the same sources as the Linux form. The
# platform headers bring in the platform's own SDK headers here; the
# stand-ins of Win32, the OpenGL drivers and Direct3D 8 are not built: the
# packages call the system's opengl32.dll and d3d8.dll. The extension
# library's and the program-text parser's stand-ins serve both forms.
# zlib from Debian's mingw-w64 build, linked in (no zlib1.dll to ship).
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# Everything links statically with the compiler's run-time support, so that
# a package needs nothing beside it but the system's own libraries.
add_link_options(-static -static-libgcc -static-libstdc++)
# With that run-time linked in, a local static's thread-safe guard has the
# linked-in thread library keep a record of the calling thread, which stays
# behind in the process when the package is unloaded: some 800 bytes each
# time a host loads a package and draws. The packages and the viewer run on
# the host's one thread, so the guards are left out.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fno-threadsafe-statics>)
# The C run-time library as the shared code uses it: the standard printf
# formats (%zu), the maths constants and the reentrant time functions.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1 _USE_MATH_DEFINES _POSIX_THREAD_SAFE_FUNCTIONS)

set(_p ${CMAKE_SOURCE_DIR}/platform)
set(_s ${CMAKE_SOURCE_DIR}/src)

add_library(kor_platform STATIC ${_p}/Clock.cpp ${_p}/windows/FileNamesWin.cpp ${_p}/windows/ReplaceFileWin.cpp)
target_include_directories(kor_platform PUBLIC ${_p} ${_p}/win32 ${_p}/gl ${_p}/d3d8)
kor_settings(kor_platform)

# PNG, TIFF and JPEG through the platform's imaging component.
add_subdirectory(${_p}/image ${CMAKE_BINARY_DIR}/platform/image)

kor_library_of(kor_foundation ${_s}/foundation PackageMemory.cpp)
target_link_libraries(kor_foundation PUBLIC kor_platform kor_image ZLIB::ZLIB)
add_library(kor_package_memory OBJECT ${_s}/foundation/PackageMemory.cpp)
target_include_directories(kor_package_memory PRIVATE ${_s}/foundation)
kor_settings(kor_package_memory)

kor_library_of(kor_frontend ${_s}/frontend)
target_include_directories(kor_frontend PUBLIC ${_s}/world ${_s}/effectors ${_s}/elements)
target_link_libraries(kor_frontend PUBLIC kor_foundation)
kor_library_of(kor_effectors ${_s}/effectors)
target_link_libraries(kor_effectors PUBLIC kor_foundation kor_frontend)
kor_library_of(kor_world ${_s}/world)
target_link_libraries(kor_world PUBLIC kor_foundation kor_frontend)
kor_library_of(kor_elements ${_s}/elements)
target_link_libraries(kor_elements PUBLIC kor_foundation kor_frontend kor_effectors)
add_library(kor_shared INTERFACE)
target_link_libraries(kor_shared INTERFACE
  "$<LINK_GROUP:RESCAN,kor_foundation,kor_frontend,kor_effectors,kor_world,kor_elements>" kor_platform)

add_library(kor_nvparse STATIC ${_p}/nvparse/NVParse.cpp ${_p}/nvparse/NVCombiners.cpp ${_p}/nvparse/NVTexShaders.cpp)
target_include_directories(kor_nvparse PUBLIC ${_p}/nvparse)
target_link_libraries(kor_nvparse PUBLIC kor_platform)
kor_settings(kor_nvparse)

kor_library_of(kor_gl ${_s}/gl)
# The check of the table's pointer types against the SDK's declarations:
# the OpenGL 1.1 names of the entry-point list, one KOR_SAME_GL line each.
set(_def ${_p}/gl/GLEntryPoints.def)
file(STRINGS ${_def} _core REGEX "^KOR_GL_ENTRY\\(GL, GL, ")
set(_names "")
foreach(_line IN LISTS _core)
  string(REGEX REPLACE "^KOR_GL_ENTRY\\(GL, GL, [^,]*, ([A-Za-z0-9_]+),.*$" "\\1" _name "${_line}")
  string(APPEND _names "KOR_SAME_GL(${_name})\n")
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/generated/GLCoreNames.h CONTENT "${_names}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_def})
target_sources(kor_gl PRIVATE ${_p}/gl/GLCallCheck.cpp)
set_source_files_properties(${_p}/gl/GLCallCheck.cpp PROPERTIES INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(kor_gl PUBLIC kor_shared kor_platform kor_nvparse gdi32 user32)
kor_package(KorGL kor_gl gdi32 user32)

# mingw-w64 has the Direct3D 8 header but no import library for d3d8.dll:
# one made from its one export (stdcall, four bytes of arguments, on 32-bit).
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_d3d8_export "Direct3DCreate8@4")
else()
  set(_d3d8_export "Direct3DCreate8")
endif()
set(_d3d8_def ${CMAKE_BINARY_DIR}/d3d8.def)
file(WRITE ${_d3d8_def} "LIBRARY d3d8.dll\nEXPORTS\n${_d3d8_export}\n")
set(_d3d8_lib ${CMAKE_BINARY_DIR}/libd3d8.a)
add_custom_command(OUTPUT ${_d3d8_lib}
  COMMAND ${CMAKE_DLLTOOL} -k -d ${_d3d8_def} -l ${_d3d8_lib}
  DEPENDS ${_d3d8_def} VERBATIM)
add_custom_target(kor_d3d8_implib DEPENDS ${_d3d8_lib})
add_library(kor_d3d8_import INTERFACE)
target_link_libraries(kor_d3d8_import INTERFACE ${_d3d8_lib})
add_dependencies(kor_d3d8_import kor_d3d8_implib)

add_library(kor_d3dx STATIC ${_p}/d3d8/D3DX8.cpp ${_p}/d3d8/D3DXAssemble.cpp)
target_link_libraries(kor_d3dx PUBLIC kor_platform)
kor_settings(kor_d3dx)

file(GLOB _tex CONFIGURE_DEPENDS ${_s}/d3d8/textures/*.cpp)
kor_library_of(kor_d3d8 ${_s}/d3d8)
target_sources(kor_d3d8 PRIVATE ${_tex})
target_include_directories(kor_d3d8 PUBLIC ${_s}/d3d8/textures)
target_link_libraries(kor_d3d8 PUBLIC kor_shared kor_platform kor_d3dx kor_d3d8_import user32 gdi32)
add_dependencies(kor_d3d8 kor_d3d8_implib)
kor_package(KorD3D8 kor_d3d8 kor_d3dx kor_d3d8_import user32 gdi32)

# The viewer: the host stand-in's services and viewing session over the
# platform's windows, its pictures written as on Linux.
set(_h ${CMAKE_SOURCE_DIR}/host)
set(_w ${CMAKE_SOURCE_DIR}/tools/writers)
add_executable(korview ${_h}/korview.cpp ${_h}/LevelName.cpp ${_h}/HostServices.cpp ${_h}/PackageLoader.cpp ${_h}/Viewer.cpp
  ${_h}/ViewScene.cpp ${_h}/ViewLightStyles.cpp ${_h}/ViewTrace.cpp ${_h}/ViewStart.cpp
  ${_w}/PackWriter.cpp ${_w}/ViewList.cpp ${_p}/windows/PngWriterWin.cpp)
target_include_directories(korview PRIVATE ${_h} ${_w} ${_s}/foundation ${_s}/frontend ${_s}/world ${_s}/elements
  ${_s}/effectors ${CMAKE_SOURCE_DIR}/tools/common)
target_link_libraries(korview PRIVATE kor_platform ZLIB::ZLIB user32 gdi32)
kor_settings(korview)
add_dependencies(korview KorGL KorD3D8)

# The life-cycle check (scripts/wine-cycles): packages loaded, opened, drawn,
# closed and unloaded over and over in one process.
add_executable(korcycle ${_h}/korcycle.cpp ${_h}/CycleCounts.cpp ${_h}/PlatformCounts.cpp ${_h}/LevelName.cpp ${_h}/HostServices.cpp ${_h}/PackageLoader.cpp ${_h}/Viewer.cpp
  ${_h}/ViewScene.cpp ${_h}/ViewLightStyles.cpp ${_h}/ViewTrace.cpp ${_h}/ViewStart.cpp)
target_include_directories(korcycle PRIVATE ${_h} ${_s}/foundation ${_s}/frontend ${_s}/world ${_s}/elements
  ${_s}/effectors ${CMAKE_SOURCE_DIR}/tools/common)
target_link_libraries(korcycle PRIVATE kor_platform ZLIB::ZLIB user32 gdi32 psapi)
kor_settings(korcycle)
add_dependencies(korcycle KorGL KorD3D8)

# The image decode check's Windows half (scripts/image-check compares it
# with the Linux build's).
add_executable(imagecheck ${CMAKE_SOURCE_DIR}/tests/imagecheck/ImageCheck.cpp)
target_link_libraries(imagecheck PRIVATE kor_foundation kor_platform)
kor_settings(imagecheck)

# The running and fixed clocks of the Windows form, checked under Wine
# (scripts/wine-views).
add_executable(clockcheck ${CMAKE_SOURCE_DIR}/tests/wine/ClockCheck.cpp)
target_link_libraries(clockcheck PRIVATE kor_platform)
kor_settings(clockcheck)
