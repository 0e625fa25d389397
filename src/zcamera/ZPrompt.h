// The library's message boxes. No window is shown from a library that a
// wx program may host: a box becomes a line in data/camera.log and a status
// message (kind 6) to the progress callback, and is answered No, unless a
// host or a test puts its own prompt in place.
#pragma once

#include <functional>
#include <string>

namespace zcam {

enum ZPromptAnswer { ZAnswerOk = 1, ZAnswerYes = 6, ZAnswerNo = 7 };

using PromptHandler = std::function<int(const std::string& text, const std::string& caption)>;
// Null puts back the default.
void SetPromptHandler(PromptHandler handler);
int Prompt(const std::string& text, const std::string& caption);

}  // namespace zcam
