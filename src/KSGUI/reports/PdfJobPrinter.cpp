#include "reports/PdfJobPrinter.h"

#include "reports/PageWriter.h"

namespace Reports {

PdfJobPrinter::PdfJobPrinter(std::string folder) : folder_(std::move(folder)) {
    if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

std::string PdfJobPrinter::PrintPage(const std::string& jobTitle, const Ports::PageDrawing& draw) {
    const std::string path = folder_ + "job-" + std::to_string(Files.size() + 1) + ".pdf";
    std::string error = WritePdfPage(path, draw);
    if (error.empty()) {
        Files.push_back(path);
        Titles.push_back(jobTitle);
    }
    return error;
}

}  // namespace Reports
