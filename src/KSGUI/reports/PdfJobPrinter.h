// A printer that writes each print job to a PDF file of its own in a
// folder: job-1.pdf, job-2.pdf, ..., each job numbered after the highest
// job file already there and put in place only where no file is, so that no
// earlier job, of this run or another, is ever written over. Tests and
// machines without a printer that still want the pages use it.
#pragma once

#include <string>
#include <vector>

#include "core/PicturePorts.h"

namespace Reports {

class PdfJobPrinter : public Ports::PrinterPort {
public:
    explicit PdfJobPrinter(std::string folder);
    bool Installed() override { return true; }
    std::string PrintPage(const std::string& jobTitle, const Ports::PageDrawing& draw) override;

    // Files written so far and the titles of their jobs.
    std::vector<std::string> Files;
    std::vector<std::string> Titles;

private:
    std::string folder_;
};

}  // namespace Reports
