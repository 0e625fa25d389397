#include "reports/PdfJobPrinter.h"

#include <algorithm>
#include <filesystem>

#include "reports/PagePort.h"

namespace Reports {
namespace {

// The number of a job file's name ("job-12.pdf" gives 12), 0 for any other
// name.
long JobNumber(const std::string& name) {
    constexpr std::string_view kPrefix = "job-", kSuffix = ".pdf";
    if (name.size() <= kPrefix.size() + kSuffix.size() || name.rfind(kPrefix, 0) != 0 ||
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        return 0;
    const std::string digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) return 0;
    return std::stol(digits);
}

}  // namespace

PdfJobPrinter::PdfJobPrinter(std::string folder) : folder_(std::move(folder)) {
    if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

std::string PdfJobPrinter::PrintPage(const std::string& jobTitle, const Ports::PageDrawing& draw) {
    // Jobs of earlier runs, and of other programs printing into the same
    // folder, stay: numbering goes on after the highest job there, and a
    // number another program takes meanwhile is passed over.
    long next = 1;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.empty() ? "." : folder_, ec))
        next = std::max(next, JobNumber(entry.path().filename().string()) + 1);
    for (bool existed = true;; ++next) {
        const std::string path = folder_ + "job-" + std::to_string(next) + ".pdf";
        std::string error = WriteNewPdfPage(path, draw, existed);
        if (existed) continue;
        if (!error.empty()) return error;
        Files.push_back(path);
        Titles.push_back(jobTitle);
        return {};
    }
}

}  // namespace Reports
