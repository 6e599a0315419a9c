# The greetings table, converted at build time from its UTF-8 source by
# greetc, which checks the record layout and that every character has a
# glyph in the font that shows it. The converter runs in the repository root
# with a repository-relative input path, so its messages (file:line: what is
# wrong) name the source as it appears in the tree.
get_filename_component(GREETINGS_ROOT "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(GREETINGS_OUT ${GENERATED_DIR}/assets/greetings)

add_custom_command(
  OUTPUT ${GREETINGS_OUT}/greetings_table.cpp
  COMMAND $<TARGET_FILE:greetc> --input assets/greetings/greetings.txt
          --font8 assets/fonts/font8.txt --font13 assets/fonts/font13.txt
          --output ${GREETINGS_OUT}/greetings_table.cpp --include assets/greetings/greetings.h
  DEPENDS greetc ${GREETINGS_ROOT}/assets/greetings/greetings.txt
          ${GREETINGS_ROOT}/assets/fonts/font8.txt ${GREETINGS_ROOT}/assets/fonts/font13.txt
  WORKING_DIRECTORY ${GREETINGS_ROOT}
  COMMENT "Converting the greetings table"
  VERBATIM)
intro_generated(${GREETINGS_OUT}/greetings_table.cpp)
