# widl writes one kind of output per run (a header, GUID definitions or a type library) and
# ignores extra -o options, so each kind is a separate command.

find_program(TVX_WIDL NAMES x86_64-w64-mingw32-widl i686-w64-mingw32-widl widl REQUIRED)
set(TVX_WINE_IDL_DIR /usr/include/wine/wine/windows CACHE PATH "platform IDL files that widl imports")
find_path(TVX_STDOLE2_DIR stdole2.tlb
  PATHS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/i386-linux-gnu/wine/i386-windows
        /usr/lib/wine/x86_64-windows /usr/lib/x86_64-linux-gnu/wine/i386-windows
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(TVX_WIDL_ARCH -m32)
else()
  set(TVX_WIDL_ARCH -m64)
endif()

# tvx_widl(<idl file> OUTDIR <dir> [TLB] [INCLUDES dirs...])
# Produces <dir>/<name>.h and <dir>/<name>_i.c (and <dir>/<name>.tlb with TLB).
# Sets <name>_WIDL_HEADER, <name>_WIDL_IIDS and <name>_WIDL_TLB in the caller's scope. Natively
# <name>_i.c is compiled as C++, since the native platform headers are C++ only.
function(tvx_widl idl)
  cmake_parse_arguments(W "TLB" "OUTDIR" "INCLUDES;DEPENDS" ${ARGN})
  get_filename_component(name ${idl} NAME_WE)
  get_filename_component(idl_abs ${idl} ABSOLUTE)
  file(MAKE_DIRECTORY ${W_OUTDIR})
  set(incs -I${TVX_WINE_IDL_DIR})
  foreach(i ${W_INCLUDES})
    list(APPEND incs -I${i})
  endforeach()
  set(common ${TVX_WIDL_ARCH} ${incs})
  add_custom_command(OUTPUT ${W_OUTDIR}/${name}.h
    COMMAND ${TVX_WIDL} ${common} -h -o ${W_OUTDIR}/${name}.h ${idl_abs}
    DEPENDS ${idl_abs} ${W_DEPENDS} VERBATIM)
  add_custom_command(OUTPUT ${W_OUTDIR}/${name}_i.c
    COMMAND ${TVX_WIDL} ${common} -u -o ${W_OUTDIR}/${name}_i.c ${idl_abs}
    DEPENDS ${idl_abs} ${W_DEPENDS} VERBATIM)
  set(${name}_WIDL_HEADER ${W_OUTDIR}/${name}.h PARENT_SCOPE)
  set(${name}_WIDL_IIDS ${W_OUTDIR}/${name}_i.c PARENT_SCOPE)
  if(NOT TVX_WINDOWS)
    set_source_files_properties(${W_OUTDIR}/${name}_i.c PROPERTIES LANGUAGE CXX)
  endif()
  if(W_TLB)
    add_custom_command(OUTPUT ${W_OUTDIR}/${name}.tlb
      COMMAND ${TVX_WIDL} ${common} -L${TVX_STDOLE2_DIR} -t -o ${W_OUTDIR}/${name}.tlb ${idl_abs}
      DEPENDS ${idl_abs} ${W_DEPENDS} VERBATIM)
    set(${name}_WIDL_TLB ${W_OUTDIR}/${name}.tlb PARENT_SCOPE)
  endif()
endfunction()

# tvx_widl_proxy(<idl file> OUTDIR <dir> [INCLUDES dirs...])
# The proxy/stub code of the interfaces of an IDL file, interpreted (stubless) so that it builds
# against any rpcproxy.h: <dir>/<name>_p.c and its proxy-file list <dir>/<name>_dlldata.c.
# widl ignores --dlldata=, so the list is a run of its own. Sets <name>_WIDL_PROXY and
# <name>_WIDL_DLLDATA in the caller's scope.
function(tvx_widl_proxy idl)
  cmake_parse_arguments(W "" "OUTDIR" "INCLUDES" ${ARGN})
  get_filename_component(name ${idl} NAME_WE)
  get_filename_component(idl_abs ${idl} ABSOLUTE)
  file(MAKE_DIRECTORY ${W_OUTDIR})
  set(incs -I${TVX_WINE_IDL_DIR})
  foreach(i ${W_INCLUDES})
    list(APPEND incs -I${i})
  endforeach()
  add_custom_command(OUTPUT ${W_OUTDIR}/${name}_p.c
    COMMAND ${TVX_WIDL} ${TVX_WIDL_ARCH} ${incs} -Oif -p -o ${W_OUTDIR}/${name}_p.c ${idl_abs}
    DEPENDS ${idl_abs} VERBATIM)
  add_custom_command(OUTPUT ${W_OUTDIR}/${name}_dlldata.c
    COMMAND ${TVX_WIDL} --dlldata-only -o ${W_OUTDIR}/${name}_dlldata.c ${name}
    VERBATIM)
  set(${name}_WIDL_PROXY ${W_OUTDIR}/${name}_p.c PARENT_SCOPE)
  set(${name}_WIDL_DLLDATA ${W_OUTDIR}/${name}_dlldata.c PARENT_SCOPE)
endfunction()
