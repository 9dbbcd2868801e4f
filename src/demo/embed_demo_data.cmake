# cmake -DDATA_DIR=<folder of the JSON files> -DOUT=<generated .cpp> -P embed_demo_data.cmake
#
# Writes the bytes of each sample file as an array, with an accessor per file declared in
# demo/demo_data.h.

set(entries "crm.json\;demo_crm_text" "demo-notes.json\;demo_notes_text" "sample-call.json\;demo_sample_call_text")

set(body "// Generated from src/demo/data by embed_demo_data.cmake; do not edit.\n")
string(APPEND body "#include \"demo/demo_data.h\"\n\nnamespace quillary {\nnamespace {\n")
set(accessors "")
set(index 0)
foreach(entry ${entries})
  list(GET entry 0 file)
  list(GET entry 1 accessor)
  file(READ ${DATA_DIR}/${file} hex HEX)
  string(LENGTH "${hex}" hex_length)
  if(hex_length EQUAL 0)
    message(FATAL_ERROR "${file} is empty")
  endif()
  # Sixteen bytes to a line keeps the generated file readable in a diff or a debugger.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line_pattern)
  string(REGEX REPLACE "(${line_pattern})" "\\1\n    " bytes "${bytes}")
  string(APPEND body "const unsigned char kBytes${index}[] = {\n    ${bytes}\n};\n")
  string(APPEND accessors "std::string_view ${accessor}() {\n    return {reinterpret_cast<const char*>(kBytes${index}), sizeof kBytes${index}};\n}\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND body "\n}  // namespace\n\n${accessors}\n}  // namespace quillary\n")

file(WRITE ${OUT}.new "${body}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
