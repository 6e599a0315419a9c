# The built-in FM module, compiled from the song source at build time. songc
# runs in the repository root with a repository-relative input path, so its
# messages (file:line: what is wrong) name the song as it appears in the tree.
get_filename_component(MUSIC_ROOT "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(MUSIC_OUT ${GENERATED_DIR}/assets/music)

add_custom_command(
  OUTPUT ${MUSIC_OUT}/built_in_module.cpp ${MUSIC_OUT}/built_in_module.bin
  COMMAND $<TARGET_FILE:songc> assets/music/song.txt ${MUSIC_OUT}/built_in_module.cpp
          --module ${MUSIC_OUT}/built_in_module.bin
  DEPENDS songc ${MUSIC_ROOT}/assets/music/song.txt
  WORKING_DIRECTORY ${MUSIC_ROOT}
  COMMENT "Compiling the built-in song"
  VERBATIM)

intro_generated(${MUSIC_OUT}/built_in_module.cpp)

# modtool renders and plays through the intro's own music player on the
# emulated PC; `modtool play` (tools/modplay/, a library so the tests can
# reach the player) sounds through the show's mixer and an SDL audio device.
file(GLOB MODPLAY_SOURCES CONFIGURE_DEPENDS ${MUSIC_ROOT}/tools/modplay/*.cpp)
add_library(modplay STATIC ${MODPLAY_SOURCES})
target_link_libraries(modplay PUBLIC introlib toolcommon PkgConfig::SDL2)
intro_warnings(modplay)
if(TARGET modtool)
  target_link_libraries(modtool PRIVATE modplay)
endif()

# The song tests run songc and modtool on small fixtures.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL add_dependencies intro_tests songc modtool)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL target_link_libraries intro_tests PRIVATE modplay)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL target_link_libraries intro_bench PRIVATE modplay)
