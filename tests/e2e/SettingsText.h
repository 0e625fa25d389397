// The program's settings files as the end-to-end suites read them back.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace e2e {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The value of a key of a section of an INI text ("" when missing).
inline std::string IniValue(const std::string& text, const std::string& section, const std::string& key) {
    const size_t s = text.find("[" + section + "]\r\n");
    if (s == std::string::npos) return "";
    const size_t end = text.find("\r\n[", s + 1);
    const size_t k = text.find("\r\n" + key + "=", s);
    if (k == std::string::npos || (end != std::string::npos && k > end)) return "";
    const size_t v = k + 3 + key.size();
    return text.substr(v, text.find("\r\n", v) - v);
}

}  // namespace e2e
