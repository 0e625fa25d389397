// Reads a PNG file as its chunk list, independently of the library under
// test, and checks files with pngcheck.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include <zlib.h>

#include "imagedata/TestFiles.h"

namespace pngfile {

struct Chunk {
    std::string type;
    std::string data;
    bool crcOk = false;
};

inline uint32_t BE32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint32_t(uint8_t(s[at + 3]));
}

inline std::string BE32Bytes(uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

inline const std::string& Signature() {
    static const std::string sig("\x89PNG\r\n\x1A\n", 8);
    return sig;
}

// Empty when the file is not a well-formed chunk list.
inline std::vector<Chunk> Chunks(const std::string& file) {
    std::vector<Chunk> out;
    if (file.compare(0, 8, Signature()) != 0) return {};
    size_t at = 8;
    while (at + 12 <= file.size()) {
        const uint32_t len = BE32(file, at);
        if (at + 12 + len > file.size()) return {};
        Chunk c;
        c.type = file.substr(at + 4, 4);
        c.data = file.substr(at + 8, len);
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(file.data() + at + 4), uInt(4 + len));
        c.crcOk = crc == BE32(file, at + 8 + len);
        out.push_back(c);
        at += 12 + len;
    }
    return at == file.size() ? out : std::vector<Chunk>{};
}

inline std::string MakeChunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    return BE32Bytes(uint32_t(data.size())) + body + BE32Bytes(uint32_t(crc));
}

inline std::string Inflate(const std::string& z) {
    std::string out(1 << 16, '\0');
    z_stream s{};
    inflateInit(&s);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
    s.avail_in = uInt(z.size());
    size_t have = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (have == out.size()) out.resize(out.size() * 2);
        s.next_out = reinterpret_cast<Bytef*>(&out[have]);
        s.avail_out = uInt(out.size() - have);
        rc = inflate(&s, Z_NO_FLUSH);
        have = out.size() - s.avail_out;
    }
    inflateEnd(&s);
    out.resize(rc == Z_STREAM_END ? have : 0);
    return out;
}

// 96 bytes of hostile PNG: the header of a 16-bit grey 1280 x 1024 image,
// then a tEXt chunk with the mark's keyword whose length field claims about
// 1.8 GB while only a few bytes follow.
inline std::string HostileTextPng() {
    const std::string ihdr = BE32Bytes(1280) + BE32Bytes(1024) + std::string("\x10\x00\x00\x00\x00", 5);
    std::string file = Signature() + MakeChunk("IHDR", ihdr) + BE32Bytes(0x6B49D200) + "tEXt";
    const std::string data = std::string("Marquell") + '\0' + "Depth: 16";
    file += data;
    file.resize(96, 'x');
    return file;
}

// pngcheck's verdict on a file: true when it reports no error.
inline bool PngcheckPasses(const std::string& path, std::string* report = nullptr) {
    const std::string cmd = "pngcheck -v '" + path + "' 2>&1";
    std::string text;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return false;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) text.append(buf, n);
    const int status = pclose(p);
    if (report) *report = text;
    return status == 0 && text.find("No errors detected") != std::string::npos;
}

}  // namespace pngfile
