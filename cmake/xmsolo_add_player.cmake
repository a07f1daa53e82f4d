# xmsolo_add_player(TARGET name SONG file.xm): the classic player program around any XM file. It plays
# the song once and ends 7 s after its last order is heard, or at once on Escape.
set(XMSOLO_SOURCE_DIR "${PROJECT_SOURCE_DIR}" CACHE INTERNAL "")
function(xmsolo_add_player)
  cmake_parse_arguments(arg "" "TARGET;SONG" "" ${ARGN})
  if(NOT arg_TARGET OR NOT arg_SONG)
    message(FATAL_ERROR "xmsolo_add_player: TARGET and SONG are required")
  endif()
  get_filename_component(song "${arg_SONG}" ABSOLUTE)
  set(image "${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}_song_image.cpp")
  add_custom_command(
    OUTPUT "${image}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${song} -DOUTPUT=${image} -P "${XMSOLO_SOURCE_DIR}/cmake/embed.cmake"
    DEPENDS "${song}" "${XMSOLO_SOURCE_DIR}/cmake/embed.cmake"
    COMMENT "Embedding ${song} in ${arg_TARGET}")
  add_executable(${arg_TARGET} "${XMSOLO_SOURCE_DIR}/host/main.cpp" "${XMSOLO_SOURCE_DIR}/host/player_main.cpp"
                 "${XMSOLO_SOURCE_DIR}/host/memfile.cpp" "${image}")
  target_include_directories(${arg_TARGET} PRIVATE "${XMSOLO_SOURCE_DIR}")
  target_link_libraries(${arg_TARGET} PRIVATE xmclassic xmplatform)
endfunction()
