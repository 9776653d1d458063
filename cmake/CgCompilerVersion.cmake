# Writes the Cg compiler's version header: the SHA-1 of the contents of the
# compiler's sources (listed in the file SOURCES), so that every change to the
# compiler gives a new version and the shader cache files it wrote before
# are compiled again. The header is only rewritten when the value changes.
file(READ ${SOURCES} sources)
set(all "")
foreach(source ${sources})
  file(SHA1 ${source} digest)
  get_filename_component(name ${source} NAME)
  string(APPEND all "${name}=${digest}\n")
endforeach()
string(SHA1 version "${all}")
string(SUBSTRING ${version} 0 16 version)
file(WRITE ${OUT}.new "#define ORV_CG_COMPILER_VERSION \"cg-${version}\"\n")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
