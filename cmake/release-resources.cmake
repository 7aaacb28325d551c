# The version resource and the application icon of the two Windows programs.
# The icon is drawn by packaging/make_icon.py at build time.
enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(TB_ICON_FILE ${CMAKE_BINARY_DIR}/generated/tallowbrook.ico)
add_custom_command(
  OUTPUT ${TB_ICON_FILE}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/packaging/make_icon.py ${TB_ICON_FILE}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/make_icon.py
  COMMENT "Drawing the application icon")
add_custom_target(tb_icon DEPENDS ${TB_ICON_FILE})

set(TB_VERSION_MINOR 0)
if(DEFINED PROJECT_VERSION_MINOR AND NOT PROJECT_VERSION_MINOR STREQUAL "")
  set(TB_VERSION_MINOR ${PROJECT_VERSION_MINOR})
endif()
set(TB_VERSION_PATCH 0)
if(DEFINED PROJECT_VERSION_PATCH AND NOT PROJECT_VERSION_PATCH STREQUAL "")
  set(TB_VERSION_PATCH ${PROJECT_VERSION_PATCH})
endif()

# tb_release_resources(target file-name description)
function(tb_release_resources target file_name description)
  set(TB_RC_FILE_NAME ${file_name})
  set(TB_RC_DESCRIPTION ${description})
  set(rc ${CMAKE_BINARY_DIR}/generated/${target}-version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/version.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${TB_ICON_FILE})
  target_sources(${target} PRIVATE ${rc})
  add_dependencies(${target} tb_icon)
endfunction()
