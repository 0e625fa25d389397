// The view commands as the capture pipeline reaches them: the pipeline's
// services with the plot, palette, toolbar and inclusion operations of the
// view. The program installs them at start.
#pragma once

namespace View {

void InstallViewServices();

}  // namespace View
