# quarnel_windows_resources(TARGET DESCRIPTION): the program icon and version
# information built into a Windows program.
set(QUARNEL_ICON ${CMAKE_BINARY_DIR}/windows/quarnel.ico)
if(NOT TARGET quarnel_icon)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_command(OUTPUT ${QUARNEL_ICON}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/windows
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/make_icon.py ${QUARNEL_ICON}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_icon.py VERBATIM)
  add_custom_target(quarnel_icon DEPENDS ${QUARNEL_ICON})
endif()

function(quarnel_windows_resources target description)
  set(QUARNEL_TARGET ${target})
  set(QUARNEL_DESCRIPTION ${description})
  set(rc ${CMAKE_BINARY_DIR}/windows/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/quarnel.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${QUARNEL_ICON})
  target_sources(${target} PRIVATE ${rc})
  add_dependencies(${target} quarnel_icon)
endfunction()
