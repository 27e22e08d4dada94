# The viewer as a web page: rpkview.js and rpkview.wasm beside the page
# (index.html) and its sound worklet, all in one folder (site/) that any
# static host serves. The libraries are fetched by the page at start, so one
# build serves every presentation.
set(RPK_WEB_SITE ${CMAKE_BINARY_DIR}/site)
set_target_properties(rpkview PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${RPK_WEB_SITE})
# Debian's emscripten finds Debian's acorn (for its JavaScript optimiser) only
# through NODE_PATH.
set_target_properties(rpkview PROPERTIES CXX_LINKER_LAUNCHER "env;NODE_PATH=/usr/share/nodejs")
target_link_options(rpkview PRIVATE
  -sENVIRONMENT=web
  -sASYNCIFY
  "-sASYNCIFY_IMPORTS=['rpk_page_sleep']"
  -sALLOW_MEMORY_GROWTH=1
  "-sEXPORTED_RUNTIME_METHODS=['FS','addRunDependency','removeRunDependency','ccall']"
  -sEXPORTED_FUNCTIONS=_main,_rpk_web_key,_rpk_web_quit)
foreach(page_file index.html rpkview-sound.js)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${page_file} ${RPK_WEB_SITE}/${page_file} COPYONLY)
endforeach()
