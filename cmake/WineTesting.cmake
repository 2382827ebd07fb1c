# The loader is named explicitly for each architecture: with the 32-bit Wine installed,
# /usr/bin/wine prefers the 32-bit loader, so the x64 build must use wine64.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(TVX_WINE_ARCH win32)
  find_program(TVX_WINE_LOADER NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
  if(NOT TVX_WINE_LOADER)
    set(TVX_WINE_LOADER /usr/lib/wine/wine)
  endif()
else()
  set(TVX_WINE_ARCH win64)
  find_program(TVX_WINE_LOADER NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
  if(NOT TVX_WINE_LOADER)
    set(TVX_WINE_LOADER /usr/lib/wine/wine64)
  endif()
endif()
find_program(TVX_WINESERVER NAMES wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT TVX_WINESERVER)
  set(TVX_WINESERVER /usr/lib/wine/wineserver)
endif()

set(TVX_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# The loader as every test starts it (wine-run, and the scripts that make a prefix of their own).
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-loader.sh.in ${CMAKE_BINARY_DIR}/wine-loader @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(TVX_WINE_LOADER_RUN ${CMAKE_BINARY_DIR}/wine-loader)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(TVX_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TVX_WINE_RUN})

# Link statically so the DLLs and tests import only system DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 UNICODE _UNICODE)

# The wineserver is started detached (so that ctest does not wait on its output pipe) by a
# fixture, and stopped by another once every test is done.
add_test(NAME wine_start COMMAND ${TVX_WINE_RUN} --start)
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine)
add_test(NAME wine_stop COMMAND ${TVX_WINE_RUN} --stop)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)
