# Writes a source file holding the SHA-256 digest of a built file.
#   cmake -DINPUT=<file> -DOUTPUT=<source> -DNAMESPACE=<ns> -DFUNCTION=<name> -P HashFile.cmake
file(SHA256 ${INPUT} digest)
file(WRITE ${OUTPUT}.tmp
  "// Generated at build time from ${INPUT}.\n"
  "#include <string_view>\n\n"
  "namespace ${NAMESPACE} {\n"
  "std::string_view ${FUNCTION}() { return \"${digest}\"; }\n"
  "}  // namespace ${NAMESPACE}\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
