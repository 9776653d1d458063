// Letter-case resolution of relative paths, one folder listing per piece
// that is not on disk as written.
#include "base/io/PathCaseUtil.h"

#include "platform/os/OsFile.h"

#include <strings.h>
#include <vector>

bool PathCaseUtil::findEntry(const std::string& folder, const std::string& name, std::string& out)
{
    std::vector<OsFile::Entry> entries;
    // An empty base stands for the working folder, which has to be listed under the name ".".
    if (!OsFile::listFolder(folder.empty() ? "." : folder, entries))
        return false;
    bool found = false;
    for (const OsFile::Entry& entry : entries) {
        if (entry.name == name) {
            out = entry.name;
            return true;
        }
        // A match in another case is only a candidate, because the exact spelling may still come
        // later in the listing and then replaces it. For "Data" with the entries "data" and
        // "DATA", "DATA" wins in either order, since 'A' sorts before 'a'.
        if (strcasecmp(entry.name.c_str(), name.c_str()) == 0 && (!found || entry.name < out)) {
            out = entry.name;
            found = true;
        }
    }
    return found;
}

bool PathCaseUtil::resolve(const std::string& base, const std::string& relative, bool keepMissingLast,
                           std::string& out)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t slash = relative.find('/', start);
        // Without a further slash the count is npos - start, which substr cuts at the end of the
        // text. "a//b" gives "a", "" and "b".
        pieces.push_back(relative.substr(start, slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    std::string current = base;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::string& piece = pieces[i];
        bool last = i + 1 == pieces.size();
        std::string spelled = piece;
        // current already holds the corrected spelling of the earlier folders, so each piece is
        // looked up in the folder found on disk.
        if (!piece.empty() && piece != "." && piece != ".." && !OsFile::exists(current + piece)) {
            std::string match;
            if (findEntry(current, piece, match))
                spelled = match;
            else if (!(last && keepMissingLast))
                return false;
        }
        current += spelled;
        if (!last)
            current += '/';
    }
    out = current;
    return true;
}
