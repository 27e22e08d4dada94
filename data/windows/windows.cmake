# SPDX-License-Identifier: MIT
# What the Windows programs carry in themselves: a manifest (UTF-8 as their
# code page, sharp on every monitor), the icon drawn from the desktop's SVG,
# and their version; the viewer is a windowed program (no console window of
# its own when started from the desktop).
set(rpk_windows_data ${PROJECT_SOURCE_DIR}/data/windows)
set(rpk_icon ${CMAKE_BINARY_DIR}/windows/rpkview.ico)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(rpk_icon_pngs)
foreach(size 16 32 48 256)
  set(png ${CMAKE_BINARY_DIR}/windows/icon-${size}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png}
            ${PROJECT_SOURCE_DIR}/data/io.github.rpkview.rpkview.svg
    DEPENDS ${PROJECT_SOURCE_DIR}/data/io.github.rpkview.rpkview.svg VERBATIM)
  list(APPEND rpk_icon_pngs ${png})
endforeach()
add_custom_command(
  OUTPUT ${rpk_icon}
  COMMAND Python3::Interpreter ${rpk_windows_data}/make_icon.py ${rpk_icon} ${rpk_icon_pngs}
  DEPENDS ${rpk_windows_data}/make_icon.py ${rpk_icon_pngs} VERBATIM)
add_custom_target(rpk_windows_icon DEPENDS ${rpk_icon})

function(rpk_windows_resources target description)
  set(RPK_PROGRAM ${target})
  set(RPK_DESCRIPTION ${description})
  set(RPK_MANIFEST ${rpk_windows_data}/rpkview.manifest)
  set(RPK_ICON ${rpk_icon})
  set(rc ${CMAKE_BINARY_DIR}/windows/${target}.rc)
  configure_file(${rpk_windows_data}/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS
                              "${rpk_icon};${rpk_windows_data}/rpkview.manifest")
  add_dependencies(${target} rpk_windows_icon)
endfunction()

rpk_windows_resources(rpkview "rpkview, a viewer of illustrated presentations")
target_link_options(rpkview PRIVATE -mwindows)
if(TARGET rpk)
  rpk_windows_resources(rpk "rpk, the tool that builds presentations for rpkview")
endif()
