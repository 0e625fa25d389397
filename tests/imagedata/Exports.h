// The dynamic symbols a built library exports, read with nm from the
// program folder, leaving out the vague-linkage symbols of the C++ runtime.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace exports {

inline std::set<std::string> Of(const std::string& library) {
    const char* bin = std::getenv("KS_BIN_DIR");
    std::set<std::string> names;
    if (bin == nullptr) return names;
    const std::string cmd = "nm -D --defined-only '" + std::string(bin) + "/lib" + library + ".so' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return names;
    char line[1024];
    while (std::fgets(line, sizeof(line), p)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        const size_t sp = s.find_last_of(' ');
        const std::string name = sp == std::string::npos ? s : s.substr(sp + 1);
        if (!name.empty() && name.rfind("_Z", 0) != 0) names.insert(name);
    }
    pclose(p);
    return names;
}

}  // namespace exports
