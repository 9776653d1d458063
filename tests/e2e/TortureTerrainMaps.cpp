// The small terrain maps of the torture scenes.
#include "TortureTerrainMaps.h"

#include "base/io/ImageUtil.h"
#include "base/io/NativeFile.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace {

// Writes small one-colour PNG maps: writeMap repeats one pixel (one value per channel) over a
// square 8-bit image and saves it, and write makes the folder, then stops at the first map that
// fails.
bool writeMap(const std::string& path, int size, int channels, const std::vector<uint8_t>& pixel)
{
    ImageInfo info;
    info.width = size;
    info.height = size;
    info.bitDepth = 8;
    info.channels = channels;
    info.componentType = 1;
    info.layout = channels == 1 ? IL_LUMINANCE : IL_RGB;
    info.data.resize(size_t(size) * size * channels);
    for (size_t i = 0; i < info.data.size(); ++i)
        info.data[i] = pixel[i % channels];
    NativeFile file(path, File::MODE_WRITE);
    return file.isOpen() && ImageUtil::savePNG(info, file) && !file.hasError();
}

}  // namespace

bool TortureTerrainMaps::write(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The names are appended to folder as it stands, so it must end in a separator. A folder that
    // couldn't be made shows up here as a failed open.
    return writeMap(folder + "height.png", 33, 1, {0}) && writeMap(folder + "detail.png", 2, 3, {90, 70, 40})
        && writeMap(folder + "weight.png", 8, 1, {255}) && writeMap(folder + "density.png", 32, 1, {3});
}

