// The text preprocessor over arbitrary text, as the shader builder runs it
// (and with line keeping, as its default is). Includes resolve through the
// file system to a few in-memory files, one of which includes itself.
#include "FuzzFiles.h"

#include "render/Preprocessor.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 64 * 1024)
        return 0;
    static bool filesReady = [] {
        FuzzFiles& files = FuzzFiles::instance();
        files.put("shared/shader/inc.cg", "#define INCLUDED 1\nfloat included;\n");
        files.put("shared/shader/self.cg", "#include \"self.cg\"\nx\n");
        files.put("shared/shader/macros.cg", "#define TWICE(a) a a\n#define EMPTY\n#undef EMPTY\n");
        return true;
    }();
    (void)filesReady;

    // The first character of the text is the look-behind character only.
    std::string text = "\n";
    text.append(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string output;
    PreprocessorOptions options;
    options.fileName = "shared/shader/tempFile.cg";
    options.inputText = text.data();
    options.inputLength = text.size();
    options.outputString = &output;
    options.lineKeeping = (data[0] & 1) != 0;
    Preprocessor preprocessor(options);
    preprocessor.run();
    return 0;
}
