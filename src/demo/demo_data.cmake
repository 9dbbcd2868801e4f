# The demo's sample data lives as ordinary JSON files in src/demo/data/ and is compiled into the
# program, so the app and the tests read the very same bytes. The C++ source that holds them is
# generated at build time, whenever one of the files changes.
set(QUILLARY_DEMO_DATA_DIR ${CMAKE_CURRENT_LIST_DIR}/data)
set(QUILLARY_DEMO_DATA_CPP ${CMAKE_BINARY_DIR}/generated/demo_data.cpp)
add_custom_command(
  OUTPUT ${QUILLARY_DEMO_DATA_CPP}
  COMMAND ${CMAKE_COMMAND} -DDATA_DIR=${QUILLARY_DEMO_DATA_DIR} -DOUT=${QUILLARY_DEMO_DATA_CPP}
          -P ${CMAKE_CURRENT_LIST_DIR}/embed_demo_data.cmake
  DEPENDS ${QUILLARY_DEMO_DATA_DIR}/crm.json ${QUILLARY_DEMO_DATA_DIR}/demo-notes.json
          ${QUILLARY_DEMO_DATA_DIR}/sample-call.json ${CMAKE_CURRENT_LIST_DIR}/embed_demo_data.cmake
  COMMENT "Embedding the demo sample data"
  VERBATIM)
target_sources(quillary_lib PRIVATE ${QUILLARY_DEMO_DATA_CPP})
