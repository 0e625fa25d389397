// Writes a stand-in logic file of our own bytes for every logic file the
// model table names (cameras and frame-grabber boards) into
// <folder>/zcamsim/ttb, in the form the simulated camera accepts as a
// complete logic. Only the simulated cameras look there; the program
// folder's ttb/ is left to the operator's files for real cameras, and the
// stand-ins that earlier builds wrote there are taken away (a file with
// other content is the operator's and stays).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "LogicImage.h"
#include "zcamera/ZModelTable.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> StandIn(const std::string& name) {
    uint32_t seed = 2166136261u;
    for (char c : name) seed = (seed ^ static_cast<uint8_t>(c)) * 16777619u;
    return sim::zcam::MakeLogicImage(2048 + seed % 2048, seed);
}

bool Holds(const fs::path& file, const std::vector<uint8_t>& bytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    const std::vector<uint8_t> content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return content == bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkzcamlogic <program folder>\n");
        return 2;
    }
    const fs::path program = argv[1];
    const fs::path folder = program / "zcamsim" / "ttb";
    const fs::path operatorFolder = program / "ttb";
    fs::create_directories(folder);
    std::set<std::string> names;
    for (const zcam::ZModelRow& row : zcam::kModelTable) {
        names.insert(row.LogicFile);
        if (*row.BoardLogic) names.insert(row.BoardLogic);
    }
    for (const std::string& name : names) {
        const auto bytes = StandIn(name);
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "mkzcamlogic: cannot write %s\n", (folder / name).c_str());
            return 1;
        }
        std::error_code ec;
        if (Holds(operatorFolder / name, bytes) && !fs::remove(operatorFolder / name, ec)) {
            std::fprintf(stderr, "mkzcamlogic: cannot remove the stand-in %s\n", (operatorFolder / name).c_str());
            return 1;
        }
    }
    return 0;
}
