# Every test source is built: a file under tests/ that no target lists would never run, and nobody would
# notice. Call once every test folder of this build has been added.

function(trelk_targets_under directory out)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    trelk_targets_under(${subdirectory} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# `unbuilt_folders`: folders under tests/ that this configuration leaves out on purpose (the engine's
# tests without the GTK program, the fuzz targets without TRELK_FUZZ); another configuration builds them.
function(trelk_require_built_test_sources unbuilt_folders)
  file(GLOB_RECURSE strays CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.cpp)
  foreach(folder ${unbuilt_folders})
    list(FILTER strays EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/tests/${folder}/")
  endforeach()
  trelk_targets_under(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(sources ${target} SOURCES)
    get_target_property(base ${target} SOURCE_DIR)
    foreach(source ${sources})
      if(source MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${base} NORMALIZE)
      list(REMOVE_ITEM strays ${source})
    endforeach()
  endforeach()
  if(strays)
    list(JOIN strays "\n  " listed)
    message(FATAL_ERROR "These test sources are built by no target, so they would never run:\n  ${listed}\n"
                        "Name a test FooTest.cpp in a folder whose CMakeLists.txt gathers it, or list it there.")
  endif()
endfunction()
