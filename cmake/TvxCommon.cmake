# Settings shared by every target of the project.

# Warnings: strict for our own code.
set(TVX_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

# tvx_target_defaults(<target>): warnings and the platform layer for one of our targets.
function(tvx_target_defaults target)
  target_compile_options(${target} PRIVATE ${TVX_WARNINGS})
  target_link_libraries(${target} PUBLIC tvx_platform)
endfunction()

# tvx_add_version_resource(<target> DESCRIPTION <text> [SELF_REGISTER])
# A version block for a Windows DLL or program of the product that has no .rc of its own: the
# company, the product and its version, and the file's own description and names.
function(tvx_add_version_resource target)
  cmake_parse_arguments(V "SELF_REGISTER" "DESCRIPTION" "" ${ARGN})
  get_target_property(type ${target} TYPE)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(TVX_VERSION_NAME ${name})
  set(TVX_VERSION_DESCRIPTION ${V_DESCRIPTION})
  set(TVX_VERSION_EXTRA "")
  if(type STREQUAL "EXECUTABLE")
    set(TVX_VERSION_TYPE VFT_APP)
    set(TVX_VERSION_FILE ${name}.exe)
  else()
    set(TVX_VERSION_TYPE VFT_DLL)
    set(TVX_VERSION_FILE ${name}.dll)
  endif()
  if(V_SELF_REGISTER)
    set(TVX_VERSION_EXTRA "      VALUE \"OLESelfRegister\", \"\\0\"\n")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
