# Assembles 6502 sources with ca65, links them with ld65 and embeds the
# resulting binary into a C++ source as `extern const unsigned char NAME[]`
# with `extern const unsigned long NAME_size`.
#
#   tandivo_embed_6502(OUT_VAR NAME CONFIG cfgfile SOURCES a.s b.s [INCLUDES dir])
function(tandivo_embed_6502 out_var name)
  cmake_parse_arguments(E "" "CONFIG" "SOURCES;INCLUDES;DEPENDS" ${ARGN})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.d)
  file(MAKE_DIRECTORY ${work})
  set(objects)
  set(incflags)
  foreach(inc ${E_INCLUDES})
    list(APPEND incflags -I ${inc})
  endforeach()
  foreach(src ${E_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(base ${src} NAME_WE)
    set(obj ${work}/${base}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CA65} ${incflags} -o ${obj} ${abs}
      DEPENDS ${abs} ${E_DEPENDS}
      COMMENT "ca65 ${src}" VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  get_filename_component(cfg ${E_CONFIG} ABSOLUTE)
  set(bin ${work}/${name}.bin)
  set(cpp ${CMAKE_CURRENT_BINARY_DIR}/${name}_blob.cpp)
  add_custom_command(OUTPUT ${bin}
    COMMAND ${LD65} -C ${cfg} -o ${bin} -m ${work}/${name}.map ${objects}
    DEPENDS ${objects} ${cfg}
    COMMENT "ld65 ${name}" VERBATIM)
  add_custom_command(OUTPUT ${cpp}
    COMMAND ${CMAKE_COMMAND} -DIN=${bin} -DOUT=${cpp} -DNAME=${name}
            -P ${PROJECT_SOURCE_DIR}/cmake/bin2cpp.cmake
    DEPENDS ${bin} ${PROJECT_SOURCE_DIR}/cmake/bin2cpp.cmake
    COMMENT "embed ${name}" VERBATIM)
  set(${out_var} ${cpp} PARENT_SCOPE)
endfunction()

# Embeds any file as a C++ array (no assembling).
function(tandivo_embed_file out_var name file)
  get_filename_component(abs ${file} ABSOLUTE)
  set(cpp ${CMAKE_CURRENT_BINARY_DIR}/${name}_blob.cpp)
  add_custom_command(OUTPUT ${cpp}
    COMMAND ${CMAKE_COMMAND} -DIN=${abs} -DOUT=${cpp} -DNAME=${name}
            -P ${PROJECT_SOURCE_DIR}/cmake/bin2cpp.cmake
    DEPENDS ${abs} ${PROJECT_SOURCE_DIR}/cmake/bin2cpp.cmake VERBATIM)
  set(${out_var} ${cpp} PARENT_SCOPE)
endfunction()
