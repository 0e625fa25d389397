// Writes a stand-in logic file of our own bytes for every logic file the
// model table names (cameras and frame-grabber boards) into <folder>/ttb,
// in the form the simulated camera accepts as a complete logic.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "LogicImage.h"
#include "zcamera/ZModelTable.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkzcamlogic <program folder>\n");
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "ttb";
    std::filesystem::create_directories(folder);
    std::set<std::string> names;
    for (const zcam::ZModelRow& row : zcam::kModelTable) {
        names.insert(row.LogicFile);
        if (*row.BoardLogic) names.insert(row.BoardLogic);
    }
    for (const std::string& name : names) {
        uint32_t seed = 2166136261u;
        for (char c : name) seed = (seed ^ static_cast<uint8_t>(c)) * 16777619u;
        const auto bytes = sim::zcam::MakeLogicImage(2048 + seed % 2048, seed);
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "mkzcamlogic: cannot write %s\n", (folder / name).c_str());
            return 1;
        }
    }
    return 0;
}
