# Installs the build into PREFIX (emptied first) and checks that everything is where a desktop
# looks for it.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected
    bin/wren bin/wren-cli bin/wren-sim bin/wren-ephgen
    share/applications/wren.desktop
    share/icons/hicolor/scalable/apps/wren.svg
    share/metainfo/org.wrenproject.wren.metainfo.xml
    share/bash-completion/completions/wren-cli
    share/doc/wren/copyright)
foreach(program wren wren-cli wren-sim wren-ephgen)
  list(APPEND expected share/man/man1/${program}.1.gz)
endforeach()
foreach(size ${ICON_SIZES})
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/wren.png)
endforeach()
foreach(file ${expected})
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "missing after install: ${PREFIX}/${file}")
  endif()
endforeach()
foreach(program wren wren-cli wren-sim wren-ephgen)
  execute_process(COMMAND test -x "${PREFIX}/bin/${program}" RESULT_VARIABLE executable)
  if(NOT executable EQUAL 0)
    message(FATAL_ERROR "${PREFIX}/bin/${program} is not executable")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
message(STATUS "installed: ${expected}")
