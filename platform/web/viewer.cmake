# SPDX-License-Identifier: MIT
# The web viewer beside the native programs: when Debian's emscripten is
# there, this same source tree is built a second time for the browser (the web
# preset's settings, in <build>/web) and its four files are installed in
# share/rpkview/web, where an installed `rpk export --web` looks for them.
set(RPK_EMSCRIPTEN_TOOLCHAIN /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
    CACHE FILEPATH "The emscripten toolchain file the web viewer is built with")
find_program(RPK_EMCC emcc)
set(rpk_web_viewer_default OFF)
if(EXISTS "${RPK_EMSCRIPTEN_TOOLCHAIN}" AND RPK_EMCC)
  set(rpk_web_viewer_default ON)
endif()
option(RPK_WEB_VIEWER "Build and install the web viewer (needs emscripten)" ${rpk_web_viewer_default})
if(NOT RPK_WEB_VIEWER)
  return()
endif()
if(NOT EXISTS "${RPK_EMSCRIPTEN_TOOLCHAIN}" OR NOT RPK_EMCC)
  message(FATAL_ERROR "RPK_WEB_VIEWER needs emcc and the toolchain file ${RPK_EMSCRIPTEN_TOOLCHAIN}")
endif()

set(rpk_web_dir ${CMAKE_BINARY_DIR}/web)
set(rpk_web_files index.html rpkview.js rpkview.wasm rpkview-sound.js rpkview-sw.js
    rpkview.webmanifest rpkview.svg rpkview-192.png rpkview-512.png rpkview-maskable.png)
list(TRANSFORM rpk_web_files PREPEND ${rpk_web_dir}/site/ OUTPUT_VARIABLE rpk_web_paths)
include(ExternalProject)
# The native build's compiler flags (a packager's CFLAGS, LDFLAGS) do not
# suit the browser's compiler, so the nested configure starts without them.
ExternalProject_Add(rpk_web_viewer
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${rpk_web_dir}
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env --unset=CFLAGS --unset=CXXFLAGS --unset=CPPFLAGS
                    --unset=LDFLAGS
                    ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR> -G "${CMAKE_GENERATOR}"
                    -DCMAKE_TOOLCHAIN_FILE=${RPK_EMSCRIPTEN_TOOLCHAIN}
                    -DCMAKE_BUILD_TYPE=MinSizeRel
                    -DRPK_WERROR=${RPK_WERROR}
                    -DRPK_BUILD_BENCH=OFF -DRPK_BUILD_DEMO=OFF -DRPK_BUILD_TESTS=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${rpk_web_paths}
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)
install(FILES ${rpk_web_paths} DESTINATION ${RPK_WEB_INSTALL_DIR})
