# SPDX-License-Identifier: MIT
# The viewer as a web page: rpkview.js and rpkview.wasm beside the page
# (index.html) and its sound worklet, all in one folder (site/) that any
# static host serves. The libraries are fetched by the page at start, so one
# build serves every presentation.
set(RPK_WEB_SITE ${CMAKE_BINARY_DIR}/site)
set_target_properties(rpkview PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${RPK_WEB_SITE})
# Debian's emscripten finds Debian's acorn (for its JavaScript optimiser) only
# through NODE_PATH.
set_target_properties(rpkview PROPERTIES CXX_LINKER_LAUNCHER "env;NODE_PATH=/usr/share/nodejs")
set(rpk_web_link_options
  -sENVIRONMENT=web
  -sALLOW_MEMORY_GROWTH=1
  # The small allocator: the viewer allocates little, and js + wasm stay
  # within 150 KB gzip.
  -sMALLOC=emmalloc
  "-sEXPORTED_RUNTIME_METHODS=['FS','addRunDependency','removeRunDependency']"
  -sEXPORTED_FUNCTIONS=_main,_rpk_web_key,_rpk_web_key_name,_rpk_web_pointer,_rpk_web_quit,_rpk_web_switch_speech)

# ASYNCIFY instruments only the functions that can be on the stack when the
# page sleeps: a wait, or a read of a library's bytes still on their way
# (asyncify_only.py reads them from the viewer linked once without it), not
# every function that makes an indirect call.
add_executable(rpkview_plain ${PROJECT_SOURCE_DIR}/app/main.cpp)
rpk_link_system(rpkview_plain)
set_target_properties(rpkview_plain PROPERTIES SUFFIX ".js"
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/asyncify
  CXX_LINKER_LAUNCHER "env;NODE_PATH=/usr/share/nodejs")
# It is linked without the link-time optimiser, whose inlining would hide
# functions that the ASYNCIFY pass (which runs before that optimiser) still sees.
target_link_options(rpkview_plain PRIVATE ${rpk_web_link_options} --profiling-funcs -O0)
set(rpk_asyncify_only ${CMAKE_BINARY_DIR}/asyncify/asyncify-only.json)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(OUTPUT ${rpk_asyncify_only}
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/asyncify_only.py
          $<TARGET_FILE_DIR:rpkview_plain>/rpkview_plain.wasm ${rpk_asyncify_only} rpk_page_sleep
          rpk_page_wait_bytes
  DEPENDS rpkview_plain ${CMAKE_CURRENT_LIST_DIR}/asyncify_only.py
  COMMENT "Finding the functions that may sleep")
add_custom_target(rpkview_asyncify_only DEPENDS ${rpk_asyncify_only})
add_dependencies(rpkview rpkview_asyncify_only)
set_property(TARGET rpkview APPEND PROPERTY LINK_DEPENDS ${rpk_asyncify_only})
target_link_options(rpkview PRIVATE ${rpk_web_link_options} -Oz
  -sASYNCIFY
  "-sASYNCIFY_IMPORTS=['rpk_page_sleep','rpk_page_wait_bytes']"
  -sASYNCIFY_ONLY=@${rpk_asyncify_only})
foreach(page_file index.html rpkview-sound.js rpkview-sw.js rpkview.webmanifest)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${page_file} ${RPK_WEB_SITE}/${page_file} COPYONLY)
endforeach()
# The icons of the installable page: the drawing, and the two sizes an
# installed web app needs as PNG.
set(rpk_icon ${PROJECT_SOURCE_DIR}/data/io.github.rpkview.rpkview.svg)
configure_file(${rpk_icon} ${RPK_WEB_SITE}/rpkview.svg COPYONLY)
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  set(rpk_web_icons)
  foreach(size 192 512)
    add_custom_command(OUTPUT ${RPK_WEB_SITE}/rpkview-${size}.png
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} ${rpk_icon} -o ${RPK_WEB_SITE}/rpkview-${size}.png
      DEPENDS ${rpk_icon} VERBATIM)
    list(APPEND rpk_web_icons ${RPK_WEB_SITE}/rpkview-${size}.png)
  endforeach()
  # The icon for home screens that cut their own shape from it.
  set(rpk_maskable_icon ${PROJECT_SOURCE_DIR}/data/io.github.rpkview.rpkview-maskable.svg)
  add_custom_command(OUTPUT ${RPK_WEB_SITE}/rpkview-maskable.png
    COMMAND ${RSVG_CONVERT} -w 512 -h 512 ${rpk_maskable_icon} -o ${RPK_WEB_SITE}/rpkview-maskable.png
    DEPENDS ${rpk_maskable_icon} VERBATIM)
  list(APPEND rpk_web_icons ${RPK_WEB_SITE}/rpkview-maskable.png)
  add_custom_target(rpkview_web_icons ALL DEPENDS ${rpk_web_icons})
endif()
