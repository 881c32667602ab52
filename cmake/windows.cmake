# The Windows build made on Linux: what its programs need at run time, and
# Wine to run the tests (ctest prefixes each test's command with the emulator).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE kf_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
                OUTPUT_VARIABLE kf_winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(kf_gcc_dlls ${kf_libstdcxx} DIRECTORY)
get_filename_component(kf_pthread_dlls ${kf_winpthread} DIRECTORY)
# Runtime DLLs and plugins beside the executables (tools/windows/package).
set(KF_WINDOWS_RUNTIME_DLLS ${kf_gcc_dlls}/libstdc++-6.dll ${kf_gcc_dlls}/libgcc_s_seh-1.dll
    ${kf_pthread_dlls}/libwinpthread-1.dll CACHE INTERNAL "")
foreach(dll ${KF_WINDOWS_RUNTIME_DLLS})
  if(NOT EXISTS ${dll})
    message(FATAL_ERROR "MinGW runtime DLL not found: ${dll}")
  endif()
endforeach()

# Wine: a prefix of its own in the build folder, the DLLs found through
# WINEPATH, a CJK font for the off-screen platform (it has no font database).
find_program(KF_WINE wine)
find_file(KF_CJK_FONT NotoSansCJK-Regular.ttc PATHS /usr/share/fonts/opentype/noto NO_CMAKE_FIND_ROOT_PATH)
set(kf_dll_dirs ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS} ${kf_gcc_dlls} ${kf_pthread_dlls})
list(JOIN kf_dll_dirs ":" KF_WINE_DLL_DIRS)
set(KF_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix)
set(KF_WINE_FONTS ${PROJECT_BINARY_DIR}/wine-fonts)
file(MAKE_DIRECTORY ${KF_WINE_FONTS})
if(KF_CJK_FONT)
  file(CREATE_LINK ${KF_CJK_FONT} ${KF_WINE_FONTS}/NotoSansCJK-Regular.ttc SYMBOLIC)
endif()
configure_file(${PROJECT_SOURCE_DIR}/tools/windows/wine-env.sh.in ${PROJECT_BINARY_DIR}/wine-env.sh @ONLY)
if(KF_WINE AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tools/windows/wine-run ${PROJECT_BINARY_DIR}/wine-env.sh)
endif()

# kf_version_resource(TARGET DESCRIPTION text COMMENTS text [ICON file.ico]
# [MANIFEST file]): the version resource of one executable (and its icon and
# manifest), from cmake/versioninfo.rc.in. The product's name, version and
# maker come from the variables the top CMakeLists.txt sets.
function(kf_version_resource target)
  cmake_parse_arguments(R "" "DESCRIPTION;COMMENTS;ICON;MANIFEST" "" ${ARGN})
  set(KF_RC_NAME ${target})
  set(KF_RC_FILE_NAME ${target}${CMAKE_EXECUTABLE_SUFFIX})
  set(KF_RC_DESCRIPTION ${R_DESCRIPTION})
  set(KF_RC_COMMENTS ${R_COMMENTS})
  set(KF_RC_ICON_LINE "")
  set(KF_RC_MANIFEST_LINE "")
  if(R_ICON)
    set(KF_RC_ICON_LINE "1 ICON \"${R_ICON}\"")
  endif()
  if(R_MANIFEST)
    set(KF_RC_MANIFEST_LINE "1 24 \"${R_MANIFEST}\"")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_versioninfo.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/versioninfo.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${R_ICON};${R_MANIFEST}")
  target_sources(${target} PRIVATE ${rc})
endfunction()
