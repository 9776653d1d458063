// Ogg Vorbis encoding through libvorbisenc.
#include "OggVorbisWriter.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <fstream>

namespace OggVorbisWriter {

// Turns float channels into a complete Ogg Vorbis stream held in a string. Samples go to the
// analysis state in small steps, come back as blocks, become packets through the bitrate manager,
// and are gathered by the Ogg stream into pages appended to the result. The three header packets
// go first, and an end mark after the last samples releases what the encoder still holds. A
// separate function puts the finished bytes on disk.
std::string encode(const std::vector<std::vector<float>>& channels, int rate, float quality)
{
    const int channelCount = static_cast<int>(channels.size());
    // Has to come before the frame count is read from the first channel, which needs one to exist.
    if (channelCount < 1 || rate <= 0)
        return std::string();
    const size_t frames = channels[0].size();
    for (const std::vector<float>& channel : channels) {
        if (channel.size() != frames)
            return std::string();
    }
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channelCount, rate, quality) != 0) {
        vorbis_info_clear(&info);
        return std::string();
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", "orvane soundgen");
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // The serial number is fixed rather than random, so it doesn't vary between runs.
    ogg_stream_init(&stream, 0x0a0e);

    std::string out;
    ogg_page page;
    auto appendPage = [&out, &page]() {
        out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
    };
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    // The audio starts on a page of its own, as the format asks.
    while (ogg_stream_flush(&stream, &page))
        appendPage();
    // Run after each submission: one step may complete no block or several, and a block's packets
    // may not fill a page yet, in which case they wait in the stream.
    auto drain = [&]() {
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            // No packet is taken here, because the bitrate manager hands them out below.
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page))
                    appendPage();
            }
        }
    };
    const size_t step = 1024;
    for (size_t done = 0; done < frames;) {
        // The last step is shorter: 2500 frames go in as 1024, 1024 and 452.
        const size_t n = std::min(step, frames - done);
        // Asked for anew on each pass, as the library owns this memory; the count reported
        // afterwards must match what was copied.
        float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
        for (int c = 0; c < channelCount; ++c)
            std::copy(channels[static_cast<size_t>(c)].begin() + static_cast<std::ptrdiff_t>(done),
                      channels[static_cast<size_t>(c)].begin() + static_cast<std::ptrdiff_t>(done + n), buffer[c]);
        vorbis_analysis_wrote(&dsp, static_cast<int>(n));
        drain();
        done += n;
    }
    // Zero frames marks the end of the input, so the drain after it yields the final blocks.
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    // Forces out the last, partly filled page.
    while (ogg_stream_flush(&stream, &page))
        appendPage();
    // Teardown runs in reverse of setup; the info goes last because the analysis state refers to
    // it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace OggVorbisWriter
