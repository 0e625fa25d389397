/*
 * Reads and writes the settings file as plain lines. Reading returns as many lines as the file
 * holds, while writing puts out exactly kRemoteIniLines, so a caller must check the size after a
 * read.
 */
#include "remote/RemoteIni.h"

#include <stdlib.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "durable.h"

namespace Remote {

bool ReadRemoteIniLines(const std::string& path, std::vector<std::string>& lines) {
    lines.clear();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string line;
    bool open = false;
    for (size_t i = 0; i < all.size(); ++i) {
        char c = all[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            open = false;
            // CR LF counts as one end; without this skip an empty line would follow every such
            // line.
            if (c == '\r' && i + 1 < all.size() && all[i + 1] == '\n') ++i;
        } else {
            line += c;
            open = true;
        }
    }
    // Keeps a last line that has no end; a text that ends in a line break adds no empty line.
    if (open) lines.push_back(line);
    return true;
}

bool WriteRemoteIniLines(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < kRemoteIniLines; ++i) {
        std::string v = i < lines.size() ? lines[i] : std::string();
        std::erase_if(v, [](char c) { return c == '\r' || c == '\n'; });
        text += v;
        text += "\r\n";
    }
    return durable::ReplaceFile(path, text, 0644) == 0;
}

}  // namespace Remote
